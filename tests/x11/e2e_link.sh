#!/usr/bin/env bash
# The link as the operator sees it: the status line turns red when the
# instrument is unplugged or silent and plain again when it is back; the
# instrument found again is read back in full before anything else is sent;
# a silent instrument leaves the window answering; a keyboard-stepped value
# is marked until Enter sends it; a port picked at start that never answers
# is said so within seconds, without a panel of invented values.
. "$(dirname "$0")/lib/e2e.sh"

DELAY_EDIT=200x34+8+418 # the shown channel's delay editor with its frame
AMBER='(r>0.75&&g>0.45&&g<0.65&&b<0.15)'

delay_marked() { [ "$(count_pixels "$DELAY_EDIT" "$AMBER")" -ge 100 ]; }
delay_plain() { [ "$(count_pixels "$DELAY_EDIT" "$AMBER")" -lt 10 ]; }
popup_gone() { ! popup_shown; }
caption_has() { caption "$MAIN" | grep -q "$1"; }
wire_has_line() { wire 5 | grep -qx "$1"; }
# delays_sent BASE N: at least N delay settings of channel A after line BASE.
delays_sent() { [ "$(wire_after 5 "$1" | grep -c '^:PULS1:DEL ')" -ge "$2" ]; }

echo "# unplugged and plugged back: the instrument is read back before anything else"
start_sim 5
start_app
wait_main || abort "the main window opens"
wait_wire 5 103
check "the status line is plain while connected" status_plain
stop_sims # the link goes away with the simulator
check "the status line turns red when the instrument is unplugged" wait_until -t 10 status_red
click "$MAIN" "${DELAY_UP[@]}" # an edit while it is away
start_sim 5 --serial 777 --resolution 5
wait_wire 5 99
readback_lines >"$E2E_WORK/expected.txt"
wire 5 | head -99 >"$E2E_WORK/actual.txt"
check_lines "the instrument plugged back gets the 99 read-back queries first" \
    "$E2E_WORK/expected.txt" "$E2E_WORK/actual.txt"
check "the caption names the instrument now attached" wait_until -t 10 caption_has "Serial Number: 777 "
check "the status line is plain again" wait_until -t 10 status_plain
check_eq "the edit made while it was away is not replayed" "" "$(wire 5 | not_poll | grep -v '?$')"

echo "# a silent instrument: the window answers, the poll only probes, then reads back"
kill -STOP "${SIM_PID[5]}"
check "the status line turns red when the instrument is silent" wait_until -t 15 status_red
# Opening a menu took seconds while every poll waited 2 s for its reply. The
# time is shown, not judged (a loaded machine adds its own); bench_stall
# measures the window's longest stall against its goal.
longest=0
opened=0
for _ in 1 2 3; do
    start=$(date +%s%N)
    click "$MAIN" "$MENU_FILE_X" "$MENU_Y"
    wait_popup || break
    opened=$((opened + 1))
    took=$((($(date +%s%N) - start) / 1000000))
    [ "$took" -gt "$longest" ] && longest=$took
    xdotool key --clearmodifiers Escape
    wait_until -t 10 popup_gone
done
echo "       longest menu opening: $longest ms"
check_eq "the window answers clicks while the instrument is silent" 3 "$opened"
before=$(wire_count 5)
kill -CONT "${SIM_PID[5]}"
check "answering again, the instrument is read back" wait_until wire_has_line ":PULS6:MUX?"
held=$(wire_after 5 "$before" | sed '/^:PULS0:RES?$/,$d')
check_eq "while silent only identifications went out" "" "$(echo "$held" | grep -vxE '\*IDN\?|:PULS0:STAT\?|\*ERS\?')"
check "the status line is plain again" wait_until -t 10 status_plain

echo "# a keyboard-stepped delay is marked until Enter sends it"
base=$(wire_count 5)
click "$MAIN" "${DELAY_UP[@]}" # sent at once; the editor keeps the focus
wait_until -t 10 delays_sent "$base" 1
keys "$MAIN" Up
check "the stepped value is marked as not sent" wait_until -t 10 delay_marked
check_eq "nothing is sent before Enter" 1 "$(wire_after 5 "$base" | grep -c '^:PULS1:DEL ')"
keys "$MAIN" Return
check "Enter sends it" wait_until -t 10 delays_sent "$base" 2
check "and the mark is gone" wait_until -t 10 delay_plain
close_app
stop_sims

echo "# a port picked at start that never answers"
start_sim 2 --silent
hold_key space
start_app
wait_window PICKER '^Select Serial Port$' || abort "the port picker shows while space is held"
release_key
sleep 0.5 # a key release that chose OK or Cancel would end the program now
keys "$PICKER" shift+Tab Home Return
SECONDS=0
wait_window BOX '^vtlk40$' || abort "a message says that the port does not answer"
echo "       message after ${SECONDS} s"
check "the message comes within seconds" test "$SECONDS" -le 10
check_eq "only the identification was asked" "*IDN?" "$(wire 2)"
keys "$BOX" Return
wait_window MAIN '^VTL K40 Pulse Generator$' || abort "the window opens with its own caption"
pass "the window opens with its own caption, not an invented identity"
check "the status line says the instrument does not answer" wait_until -t 10 status_red
close_app

e2e_finish
