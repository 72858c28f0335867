#!/usr/bin/env python3
"""Steps channel A's delay while the front panel stays open, with PyVISA.

Start the panel with its command socket (vtlk40 --listen 5025, or Tools >
Remote Control), then:

    python3 pyvisa_step_delay.py [PORT [DELAY_SECONDS ...]]

Every line is one query(): the panel answers each line with the instrument's
reply ("ok" to a setting), or with an error line beginning with "?".
"""
import sys
import time

import pyvisa

port = int(sys.argv[1]) if len(sys.argv) > 1 else 5025
delays = [float(d) for d in sys.argv[2:]] or [1e-6, 2e-6, 3e-6]

rm = pyvisa.ResourceManager("@py")
k40 = rm.open_resource(f"TCPIP::127.0.0.1::{port}::SOCKET",
                       read_termination="\n", write_termination="\n", timeout=5000)
print(k40.query("*IDN?"))
for delay in delays:
    reply = k40.query(f":PULS1:DEL {delay:.9f}")
    if reply.startswith("?"):
        sys.exit(f"refused: {reply}")
    time.sleep(0.2)  # the experiment runs here
    print(f"channel A delay {k40.query(':PULS1:DEL?')} s")
k40.close()
