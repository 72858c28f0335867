#!/usr/bin/env bash
# Ports as a Linux user meets them: another program that has the instrument's
# port open (without a lock, as a cat or a terminal program) is named in red
# on the status line, which is plain again once it has let go; a device given
# with --port as a path is named by that path in the caption.
. "$(dirname "$0")/lib/e2e.sh"

echo "# another program has the port open: said on the status line"
start_sim 5
# Holds the port open and reads nothing, so the instrument's replies still
# reach the panel: only the warning can make the line red.
sleep 600 <"$E2E_PORTS/COM5" &
holder=$!
E2E_PIDS+=($holder)
start_app
wait_main || abort "the main window opens"
wait_wire 5 103
check "the status line warns in red while the other program has the port" \
    wait_until -t 10 status_red
if [ -n "${E2E_SHOTS:-}" ]; then import -window "$MAIN" "$E2E_SHOTS/shared-port.png"; fi
kill "$holder"
wait "$holder" 2>/dev/null
check "the warning goes once the other program has let go" wait_until -t 15 status_plain
close_app
stop_sims

echo "# --port with a path: the caption names the path, not a COM number"
start_sim 5
start_app --port "$E2E_PORTS/COM5"
wait_main || abort "the main window opens"
check_eq "the caption names the port by the path given" \
    "Vostrel Model K40  Serial Number: 40123 ComPort: $E2E_PORTS/COM5" "$(caption "$MAIN")"
close_app

e2e_finish
