#!/usr/bin/env bash
# Scripts and the panel on one instrument: PyVISA (Debian's, as users have
# it) and a plain socket through --listen on a free port; a setting a script
# makes shows on the panel (the operator's next step starts from it); 200
# queries of a script interleaved with the operator's clicks all get their
# own replies; Tools > Remote Control stops and starts the socket; a script
# gets an error line at once when the instrument is gone; another user's
# PyVISA is refused and sends nothing; socat's half-close gets every line
# sent; a socket open to the network is shown in the window, and Tools >
# Remote Control asks before it opens one.
. "$(dirname "$0")/lib/e2e.sh"

PYTHON=${VTLK40_PYTHON:-/usr/bin/python3} # Debian's, with python3-pyvisa-py
EXAMPLES=${VTLK40_SOURCE_DIR:-$(dirname "$0")/../..}/examples
"$PYTHON" -c 'import pyvisa, pyvisa_py' || abort "PyVISA is installed (python3-pyvisa-py)"

start_sim 5
start_app --port 5 --listen 0 # any free port: several test runs share the machine
wait_main || abort "the main window opens"
wait_wire 5 99
listening() { grep -q 'remote control listening on 127.0.0.1:' "$E2E_WORK/app.log"; }
wait_until -t 10 listening || abort "the command socket listens"
# The port it found (printed anew at every start).
port() { grep -o 'listening on 127.0.0.1:[0-9]*' "$E2E_WORK/app.log" | tail -1 | cut -d: -f2; }
PORT=$(port)
echo "# port $PORT"

visa() {
    "$PYTHON" - "$PORT" "$@" <<'PY'
import sys, pyvisa
k40 = pyvisa.ResourceManager("@py").open_resource(
    f"TCPIP::127.0.0.1::{sys.argv[1]}::SOCKET",
    read_termination="\n", write_termination="\n", timeout=5000)
for line in sys.argv[2:]:
    print(k40.query(line))
PY
}

echo "# PyVISA"
mark
check_eq "*IDN? returns the simulator's identity" "VTL,K40,40123,2.1.0-1.3.2" "$(visa '*IDN?')"
check_eq "a setting is answered as the instrument answers it" "ok" "$(visa ':PULS1:DEL 0.000001')"
check "the setting reached the instrument" wait_until -t 10 bash -c "grep -q ':PULS1:DEL 0.000001$' '$(transcript_file 5)'"
followed() { since_mark | grep -qx ':PULS1:DEL?'; }
check "the panel reads the delay back after it" wait_until -t 10 followed
check_eq "with one query of that setting, not of its channel" \
    ":PULS1:DEL 0.000001 :PULS1:DEL?" "$(since_mark | grep -v '^\*IDN?$' | tr '\n' ' ' | sed 's/ $//')"
# The panel shows 1 us: the operator's step on Ch A's delay starts from it.
mark
click "$MAIN" "${DELAY_UP[@]}"
wait_until -t 10 sent_since_mark 1
check_eq "the panel shows 1 us on Ch A: a step up sends 1.004 us" ":PULS1:DEL 0.000001004" \
    "$(since_mark | grep '^:PULS1:DEL ' | head -1)"

echo "# the examples"
out=$("$PYTHON" "$EXAMPLES/pyvisa_step_delay.py" "$PORT" 0.000002 0.000003)
check_eq "the PyVISA example steps the delay" \
    "VTL,K40,40123,2.1.0-1.3.2|channel A delay 0.000002000 s|channel A delay 0.000003000 s" \
    "$(echo "$out" | paste -sd'|')"
out=$("$PYTHON" "$EXAMPLES/socket_query.py" "$PORT" '*IDN?' ':PULS0:RES?' "$(printf 'bad\tline')")
check_eq "the plain-socket example gets one reply a line" \
    "VTL,K40,40123,2.1.0-1.3.2|4|?remote control character in line" "$(echo "$out" | paste -sd'|')"

echo "# another user of this computer"
if [ "$(id -u)" = 0 ] && command -v runuser >/dev/null; then
    mark
    # From a folder and with a home that user may read, as its own session has.
    out=$(cd / && HOME=/tmp runuser -u nobody -- "$PYTHON" - "$PORT" 2>&1 <<'PY'
import sys, pyvisa
k40 = pyvisa.ResourceManager("@py").open_resource(
    f"TCPIP::127.0.0.1::{sys.argv[1]}::SOCKET",
    read_termination="\n", write_termination="\n", timeout=5000)
try:
    print(k40.query(":PULS0:STAT ON"))
except Exception as error:  # the connection closed under it
    print("closed:", type(error).__name__)
PY
)
    check_eq "another user's PyVISA is refused" \
        "?remote refused: only the panel's own user may connect" "$(echo "$out" | tail -1)"
    check_eq "the operator's own script is still answered" "4" "$(visa ':PULS0:RES?')"
    check_eq "nothing of the other user's reached the instrument" "" \
        "$(since_mark | grep -v '^:PULS0:RES?$')"
else
    echo "# skipped: connecting as another user needs root for runuser -u nobody"
fi

echo "# three lines and a half-close"
mark
out=$(printf ':PULS2:DEL 0.000000100\n:PULS3:DEL 0.000000200\n:PULS4:DEL 0.000000300\n' |
    socat -t 2 - "TCP:127.0.0.1:$PORT")
check_eq "socat gets a reply for each line" "ok|ok|ok" "$(echo "$out" | paste -sd'|')"
three() { [ "$(since_mark | grep -cE '^:PULS[234]:DEL 0\.000000[123]00$')" -eq 3 ]; }
check "all three lines are on the wire" wait_until -t 10 three

echo "# a script's 200 queries while the operator edits"
"$PYTHON" - "$PORT" >"$E2E_WORK/script.out" 2>&1 <<'PY' &
import re, sys, pyvisa
k40 = pyvisa.ResourceManager("@py").open_resource(
    f"TCPIP::127.0.0.1::{sys.argv[1]}::SOCKET",
    read_termination="\n", write_termination="\n", timeout=10000)
# Each question has an answer no other question gets.
asks = [("*IDN?", r"VTL,K40,40123,.*"), (":PULS0:RES?", r"4"), (":PULS0:MOD?", r"NORM"),
        (":PULS3:WIDT 0.000000100", r"ok"), (":PULS3:WIDT?", r"0\.000000100"),
        (":PULS2:POL?", r"(NORM|INV)")]
wrong = 0
for i in range(200):
    line, want = asks[i % len(asks)]
    reply = k40.query(line)
    if not re.fullmatch(want, reply):
        wrong += 1
        print(f"{line!r} got {reply!r}")
print(f"200 replies, {wrong} wrong")
PY
SCRIPT=$!
mark
for _ in 1 2 3 4 5 6 7 8; do click "$MAIN" "${DELAY_UP[@]}"; done
wait "$SCRIPT"
check_eq "every query got its own reply" "200 replies, 0 wrong" "$(tail -1 "$E2E_WORK/script.out")"
steps() { [ "$(since_mark | grep -c '^:PULS1:DEL ')" -ge 8 ]; }
check "the operator's eight steps reached the instrument meanwhile" wait_until -t 10 steps
check_eq "the steps start from what the example set last (3 us)" ":PULS1:DEL 0.000003032" \
    "$(since_mark | grep '^:PULS1:DEL ' | tail -1)"

echo "# Tools > Remote Control"
menu "$MENU_TOOLS_X" Down Down Down Down Down Return # Remote Control: off
closed() { ! "$PYTHON" "$EXAMPLES/socket_query.py" "$PORT" '*IDN?' >/dev/null 2>&1; }
check "switched off, the socket is closed" wait_until -t 10 closed
menu "$MENU_TOOLS_X" Down Down Down Down Down Return # on again, as --listen asked
twice() { [ "$(grep -c 'listening on' "$E2E_WORK/app.log")" -ge 2 ]; }
wait_until -t 10 twice || fail "switched on, it says where it listens"
PORT=$(port)
opened() { [ "$("$PYTHON" "$EXAMPLES/socket_query.py" "$PORT" '*IDN?' 2>/dev/null)" = "VTL,K40,40123,2.1.0-1.3.2" ]; }
check "switched on, it listens again" wait_until -t 10 opened
[ -n "${E2E_SHOT:-}" ] && import -window root "$E2E_SHOT"

echo "# the instrument gone"
stop_sims
out=$(visa '*IDN?' '*IDN?' 2>&1)
echo "$out" | sed 's/^/       /'
check_eq "a script gets an error line at once, not a hang" "?link unplugged" "$(echo "$out" | tail -1)"
check "the window still answers" app_running

close_app
check_eq "the program ends normally" 0 "$APP_STATUS"

echo "# a socket open to the network"
start_sim 5
start_app --port 5 --listen 0.0.0.0:0
wait_main || abort "the main window opens"
open_wide() { grep -q 'remote control listening on 0.0.0.0:' "$E2E_WORK/app.log"; }
wait_until -t 10 open_wide || abort "it listens on 0.0.0.0"
check "the status line shows it in the warning colour" wait_until -t 10 status_red
menu "$MENU_TOOLS_X" Down Down Down Down Down Return # off
check "switched off, the status line is plain" wait_until -t 10 status_plain
menu "$MENU_TOOLS_X" Down Down Down Down Down Return # on again: asked first
wait_window BOX '^vtlk40$' || abort "it asks before it listens on 0.0.0.0"
keys "$BOX" Escape # No
wait_window_gone "$BOX"
sleep 1
check_eq "declined, it does not listen" 1 "$(grep -c 'listening on' "$E2E_WORK/app.log")"
check "and the status line stays plain" status_plain
close_app
check_eq "the program ends normally" 0 "$APP_STATUS"
e2e_finish
