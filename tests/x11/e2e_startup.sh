#!/usr/bin/env bash
# The three start-up paths as an operator takes them: left Shift held (demo
# mode), space held (port picker), nothing held with no instrument attached.
. "$(dirname "$0")/lib/e2e.sh"

DEMO_CAPTION="Vostrel  Model K40  Serial Number: 1234 ComPort: Demo"

echo "# left Shift held at start: demonstration mode, nothing on any port"
start_sim 2 --model X99 # an unrelated device
start_sim 5             # the instrument
hold_key Shift_L
start_app
wait_window BOX '^vtlk40$' || abort "a notice shows while left Shift is held"
pass "a notice shows while left Shift is held"
release_key
check "the main window waits for the notice" test -z "$(windows "$MAIN_CAPTION|^VTL K40")"
keys "$BOX" Return
wait_window MAIN "Demo" || abort "the main window opens after the notice"
check_eq "demonstration caption" "$DEMO_CAPTION" "$(caption "$MAIN")"
# The status poll would have asked within its first second.
sleep 1.5
check_eq "no line reached the instrument" 0 "$(wire_count 5)"
check_eq "no line reached the other device" 0 "$(wire_count 2)"
close_app
check_eq "closing the window ends the program" 0 "$APP_STATUS"
stop_sims

echo "# space held at start: the port picker; OK on COM5 reads back COM5, whatever its model"
start_sim 3             # a K40 the scan would have found first
start_sim 5 --model K41 # another model
hold_key space
start_app
wait_window PICKER '^Select Serial Port$' || abort "the port picker shows while space is held"
pass "the port picker shows while space is held"
release_key
sleep 0.5 # a key release that chose OK or Cancel would end the program now
check "the picker stays open after space is released" test -n "$(windows '^Select Serial Port$')"
# A title and no buttons: the window manager is offered moving and resizing only.
check_eq "the picker asks for a frame without buttons" "0x1, 0x6, 0x0, 0x0, 0x0" \
    "$(xprop -id "$PICKER" _MOTIF_WM_HINTS | sed 's/.*= //')"
# The list holds the ports that open, in order: its last entry is COM5.
keys "$PICKER" shift+Tab End Return
wait_main || abort "the main window opens after OK"
check_eq "caption names the picked port and its model" \
    "Vostrel Model K41  Serial Number: 40123 ComPort: 5" "$(caption "$MAIN")"
wait_wire 5 99
readback_lines >"$E2E_WORK/expected.txt"
wire 5 | head -99 >"$E2E_WORK/actual.txt"
check_lines "the read-back goes to COM5, with no scan before it" "$E2E_WORK/expected.txt" "$E2E_WORK/actual.txt"
check_eq "the listed K40 on COM3 hears nothing" 0 "$(wire_count 3)"
close_app
stop_sims

echo "# nothing held, no instrument: \"No device found\", No ends the program"
# What "echo x > /dev/ttyACM0" leaves with no adapter plugged in: no port.
printf 'stray text\n' >"$E2E_WORK/ttyACM0"
ln -s "$E2E_WORK/ttyACM0" "$E2E_PORTS/COM1"
start_sim 2 --model X99 # answers, but is not a K40
start_sim 4 --silent    # opens, never answers
start_app
wait_window BOX '^vtlk40$' || abort "the no-device question shows"
pass "the no-device question shows"
scan_lines >"$E2E_WORK/expected.txt"
wire 4 >"$E2E_WORK/actual.txt"
check_lines "a silent port gets the scan's three lines" "$E2E_WORK/expected.txt" "$E2E_WORK/actual.txt"
{ scan_lines; echo "*IDN?"; } >"$E2E_WORK/expected.txt"
wire 2 >"$E2E_WORK/actual.txt"
check_lines "another model is identified, then left" "$E2E_WORK/expected.txt" "$E2E_WORK/actual.txt"
check_eq "a plain file under a port's name is not written to" "stray text" "$(cat "$E2E_WORK/ttyACM0")"
keys "$BOX" alt+n
main_seen=0
ended() {
    [ -n "$(windows "$MAIN_CAPTION|^VTL K40")" ] && main_seen=1
    ! app_running
}
check "No ends the program" wait_until ended
wait_app_exit
check_eq "the program ends with status 3, so that a script can tell" 3 "$APP_STATUS"
check_eq "no main window was shown" 0 "$main_seen"
check_eq "nothing more was sent" 4 "$(wire_count 2)"

e2e_finish
