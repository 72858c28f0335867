#!/usr/bin/env bash
# Demonstration mode as an operator meets it: with no COM1, ticking Enabled
# shows the port's open error once, and the terminal says the line was not
# sent instead of showing it sent and answered; Retry once COM1 is there
# sends it. Before a resolution is picked, timing edits are refused and
# nothing goes out; after "5ns" is picked they are sent.
. "$(dirname "$0")/lib/e2e.sh"

ADV_TERM=(200 600)       # "Advanced Terminal Entry"
RESPONSE_LIST=(200 690)  # the terminal's reply list
ENABLED_A=(16 396)       # channel A's "Enabled"
RESOLUTION_ARROW=(294 151)

# terminal_text: the reply list's lines.
terminal_text() {
    click "$MAIN" "${RESPONSE_LIST[@]}"
    keys "$MAIN" ctrl+a ctrl+c
    sleep 0.3
    xclip -o -selection clipboard -t UTF8_STRING 2>/dev/null
}
boxes() { windows '^vtlk40$' | wc -l; }

start_app --demo
wait_window BOX '^vtlk40$' || abort "the demonstration notice shows"
keys "$BOX" Return
wait_window MAIN "Demo" || abort "the main window opens"
click "$MAIN" "${ADV_TERM[@]}"
terminal_shown() { [ "$(window_size "$MAIN" | cut -d' ' -f2)" -gt 700 ]; }
wait_until -t 10 terminal_shown || abort "the terminal is shown"

echo "# no COM1: the open error, once, and the line marked as not sent"
click "$MAIN" "${ENABLED_A[@]}"
wait_window BOX '^vtlk40$' || abort "a box shows when COM1 does not open"
pass "a box shows when COM1 does not open"
keys "$BOX" Return # Abort, its default
wait_window_gone "$BOX"
sleep 1
check_eq "Abort ends the attempt: no second box" 0 "$(boxes)"
text=$(terminal_text)
check "the terminal says the line was not sent" \
    grep -q ':PULS1:STAT 0 — not sent: COM1 did not open' <<<"$text"
check_eq "and shows no reply" 1 "$(grep -c . <<<"$text")"

echo "# Retry once COM1 is there: the line goes out"
click "$MAIN" "${ENABLED_A[@]}"
wait_window BOX '^vtlk40$' || abort "the box shows again"
start_sim 1
keys "$BOX" shift+Tab space # Retry
wait_wire 1 1
check_eq "Retry opens COM1 and the line reaches it" ":PULS1:STAT 1" "$(wire 1 | head -1)"

echo "# no resolution known: timing edits are refused"
DELAY_UP=(191 428)
click "$MAIN" "${DELAY_UP[@]}"
keys "$MAIN" Return
sleep 1
check_eq "neither the up button nor Enter sends a delay" 1 "$(wire_count 1)"
check_eq "no box for the refusal" 0 "$(boxes)"
click "$MAIN" "${RESOLUTION_ARROW[@]}"
wait_popup || fail "the resolution list opens"
xdotool key --clearmodifiers --delay 80 Down Return # to 5ns (the list sends each item it passes)
wire_line() { wire 1 | grep -qx "$1"; }
check "picking 5ns sends the resolution" wait_until -t 10 wire_line ':PULS0:RES 5'
click "$MAIN" "${DELAY_UP[@]}"
check "then the up button sends the delay" wait_until -t 10 wire_line ':PULS1:DEL 0.000000005'
[ -n "${E2E_SHOT:-}" ] && import -window root "$E2E_SHOT"
close_app

e2e_finish
