#!/usr/bin/env bash
# Edits as an operator makes them on channel B, and the exact lines they put
# on the wire: a click on the delay editor's up button, digits typed into the
# delay editor with Enter (on and off the 4 ns grid), a channel mode picked
# from its list.
. "$(dirname "$0")/lib/e2e.sh"

start_sim 5
start_app
wait_main || abort "the main window opens"
wait_wire 5 103
base=$(wire_count 5)

# edits_sent N: the N-th line after the read-back, leaving out the poll.
edits() { wire_after 5 "$base" | not_poll; }
edits_sent() { [ "$(edits | wc -l)" -ge "$1" ]; }

click "$MAIN" "${TAB_CH_B[@]}"
click "$MAIN" "${DELAY_UP[@]}"
wait_until -t 10 edits_sent 1
check_eq "the up button steps channel B's delay by 4 ns" ":PULS2:DEL 0.000000004" "$(edits | sed -n 1p)"

# The editor keeps the focus after the click, on its nanosecond digit: two
# places left, then 1, 0, 8 give 108 ns, a whole number of 4 ns steps.
keys "$MAIN" Left Left 1 0 8 Return
wait_until -t 10 edits_sent 2
check_eq "typed digits are sent on Enter" ":PULS2:DEL 0.000000108" "$(edits | sed -n 2p)"

# 103 ns is off the grid: Enter puts the stored value back and sends nothing.
keys "$MAIN" Left Left 1 0 3 Return

click "$MAIN" "${CHMODE_ARROW[@]}"
wait_popup || fail "the mode list opens"
xdotool key --clearmodifiers --delay 80 Down Down Return # Normal -> Single Shot -> Burst
wait_until -t 10 edits_sent 3
check_eq "an off-grid delay is not sent; the picked mode is" ":PULS2:CMOD BURS" "$(edits | sed -n 3p)"

sleep 0.5
check_eq "nothing else was sent" 3 "$(edits | wc -l)"
close_app

e2e_finish
