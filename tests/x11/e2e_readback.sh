#!/usr/bin/env bash
# The plain start: the port scan passes unrelated devices, stops at the first
# K40, reads every setting back and names the instrument in the caption; then
# the status poll runs. Also takes the picture of the front panel for the
# README (copied to $E2E_SCREENSHOT when that is set).
. "$(dirname "$0")/lib/e2e.sh"

start_sim 2 --silent     # opens, never answers
start_sim 3 --model K30  # answers with another model
start_sim 5              # the instrument
start_sim 7 --serial 777 # a second K40, after the first
start_app
wait_main || abort "the main window opens"
check_eq "caption names maker, model, serial number and port" \
    "Vostrel Model K40  Serial Number: 40123 ComPort: 5" "$(caption "$MAIN")"

scan_lines >"$E2E_WORK/expected.txt"
wire 2 >"$E2E_WORK/actual.txt"
check_lines "the silent port gets the scan's three lines" "$E2E_WORK/expected.txt" "$E2E_WORK/actual.txt"
{ scan_lines; echo "*IDN?"; } >"$E2E_WORK/expected.txt"
wire 3 >"$E2E_WORK/actual.txt"
check_lines "the other model is identified, then left" "$E2E_WORK/expected.txt" "$E2E_WORK/actual.txt"

wait_wire 5 103
{ scan_lines; echo "*IDN?"; readback_lines; } >"$E2E_WORK/expected.txt"
wire 5 | head -103 >"$E2E_WORK/actual.txt"
check_lines "the instrument gets the scan, then the 99 read-back queries in order" \
    "$E2E_WORK/expected.txt" "$E2E_WORK/actual.txt"
check_eq "the K40 after the first hears nothing" 0 "$(wire_count 7)"

poll_started() { wire_after 5 103 | grep -qx ':PULS0:STAT?'; }
check "the status poll asks for the run state" wait_until -t 5 poll_started
check_eq "the poll only asks" "" "$(wire_after 5 103 | not_poll)"

# The picture: the window with its frame, cut from the screen.
read -r fx fy fw fh < <(frame_geometry "$MAIN")
activate "$MAIN"
sleep 0.5 # let the window finish drawing after it came to the front
import -window root -crop "${fw}x${fh}+${fx}+${fy}" +repage "$E2E_WORK/screenshot.png"
check_eq "picture of the front panel" "$fw $fh" "$(identify -format '%w %h' "$E2E_WORK/screenshot.png")"
if [ -n "${E2E_SCREENSHOT:-}" ]; then
    cp "$E2E_WORK/screenshot.png" "$E2E_SCREENSHOT"
    echo "picture written to $E2E_SCREENSHOT"
fi

menu "$MENU_FILE_X" Down Return # File > Exit
check "File > Exit ends the program" wait_app_exit
check_eq "the program ends normally" 0 "$APP_STATUS"

e2e_finish
