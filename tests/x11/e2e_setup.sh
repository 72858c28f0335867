#!/usr/bin/env bash
# The setup kept with the data, through the real window: File > Export
# Snapshot... writes the JSON a script reads (every setting, read, named
# once), and Ctrl+Z after a step of channel B's delay sends the value before
# it once and reads it back.
. "$(dirname "$0")/lib/e2e.sh"

SNAPSHOT=$E2E_RUN/run-17.json

start_sim 5
start_app
wait_main || abort "the main window opens"
wait_wire 5 103

echo "# File > Export Snapshot..."
menu "$MENU_FILE_X" Down Down Down Return
wait_window DIALOG '^Export Snapshot$' || abort "the snapshot's save dialog opens"
keys "$DIALOG" ctrl+a
type_text "$DIALOG" "$SNAPSHOT"
keys "$DIALOG" Return
wait_until test -s "$SNAPSHOT" || abort "the snapshot is written"
check "the snapshot holds every setting once, read, with the instrument's identity" \
    python3 - "$SNAPSHOT" <<'PY'
import json, sys
snap = json.load(open(sys.argv[1]))
names = [s["name"] for s in snap["settings"]]
assert len(names) == 98 and len(set(names)) == 98, names
assert all(s["state"] == "read" for s in snap["settings"])
assert snap["instrument"]["serial"] == "40123" and snap["port"] == "COM5"
delay = next(s for s in snap["settings"] if s["name"] == "Ch B Delay")
assert delay["header"] == ":PULS2:DEL" and delay["value"] == 0 and delay["unit"] == "s"
PY

echo "# a step of channel B's delay, then Ctrl+Z"
base=$(wire_count 5)
edits() { wire_after 5 "$base" | not_poll; }
edits_sent() { [ "$(edits | wc -l)" -ge "$1" ]; }
click "$MAIN" "${TAB_CH_B[@]}"
click "$MAIN" "${DELAY_UP[@]}"
wait_until -t 10 edits_sent 1
check_eq "the up button steps the delay" ":PULS2:DEL 0.000000004" "$(edits | sed -n 1p)"
keys "$MAIN" ctrl+z
wait_until -t 10 edits_sent 3
check_eq "undo sends the delay before the step, then reads it back" \
    "$(printf ':PULS2:DEL 0\n:PULS2:DEL?')" "$(edits | sed -n 2,3p)"
sleep 0.5
check_eq "nothing else was sent" 3 "$(edits | wc -l)"
close_app

e2e_finish
