#!/usr/bin/env bash
# Tools > Timing Diagram against an instrument set up with a sync chain,
# burst, duty cycle, inversion, a multiplexer OR and a width past the period:
# the window opens without a query on the wire, and a click on channel A's
# delay up button in the main window moves A's first edge in the diagram.
# Also takes the diagram's picture for the README (beside $E2E_SCREENSHOT,
# as timing-diagram.png, when that is set).
. "$(dirname "$0")/lib/e2e.sh"

STATE=$E2E_WORK/state.json
cat >"$STATE" <<'EOF'
{"format": "vtlk40-sim state 1",
 "settings": {
  ":PULS0:RES": "5", ":PULS0:PER": "0.000001000",
  ":PULS1:STAT": "1", ":PULS1:DEL": "0.000000100", ":PULS1:WIDT": "0.000000200",
  ":PULS2:STAT": "1", ":PULS2:SYNC": "CHA", ":PULS2:DEL": "0.000000250",
  ":PULS2:WIDT": "0.000000040", ":PULS2:POL": "INV", ":PULS2:CMOD": "DCYC",
  ":PULS2:PCO": "1", ":PULS2:OCO": "2",
  ":PULS3:STAT": "1", ":PULS3:DEL": "0.000000600", ":PULS3:WIDT": "0.000000150",
  ":PULS3:CMOD": "BURS", ":PULS3:BCO": "3", ":PULS3:WCO": "1",
  ":PULS5:STAT": "1", ":PULS5:MUX": "5", ":PULS5:OUTP:AMPL": "3.30",
  ":PULS6:STAT": "1", ":PULS6:SYNC": "CHE", ":PULS6:DEL": "0.000000050",
  ":PULS6:WIDT": "0.000001200"
 }}
EOF

start_sim 5 --state "$STATE"
start_app
wait_main || abort "the main window opens"
wait_wire 5 103
base=$(wire_count 5)
asked() { wire_after 5 "$base" | not_poll; }

menu "$MENU_TOOLS_X" Down Down Down Down Return # Tools > Timing Diagram
wait_window DIAGRAM '^Timing Diagram$' || abort "Tools > Timing Diagram opens its window"
pass "Tools > Timing Diagram opens its window"
check "the main window stays open beside it" test -n "$(windows "$MAIN_CAPTION")"

# shot FILE: the diagram window with its frame, cut from the screen.
shot() {
    local x y w h
    activate "$DIAGRAM"
    sleep 0.5 # let it finish drawing after it came to the front
    read -r x y w h < <(frame_geometry "$DIAGRAM")
    import -window root -crop "${w}x${h}+${x}+${y}" +repage "$1"
}

# first_edge FILE: the first pixel column where channel A's colour runs at
# least 12 pixels down, that is A's first rising edge (levels are 2 pixels).
first_edge() {
    convert "$1" -fill black +opaque '#1565C0' -fill white -opaque '#1565C0' \
        -colorspace Gray -scale "$(identify -format '%w' "$1")x1!" -depth 16 txt:- |
        awk -v need="$(identify -format '%[fx:12/h*65535]' "$1")" -F'[,:() ]+' \
            'NR > 1 && $3 >= need { print $1; exit }'
}

shot "$E2E_WORK/diagram.png"
check_eq "the diagram window is 1100 pixels wide inside" "1100" "$(window_size "$DIAGRAM" | cut -d' ' -f1)"
before=$(first_edge "$E2E_WORK/diagram.png")
check "channel A's first edge is drawn" test -n "$before"
if [ -n "${E2E_SCREENSHOT:-}" ]; then
    cp "$E2E_WORK/diagram.png" "$(dirname "$E2E_SCREENSHOT")/timing-diagram.png"
    echo "picture written to $(dirname "$E2E_SCREENSHOT")/timing-diagram.png"
fi
check_eq "opening the diagram asks the instrument nothing" "" "$(asked)"

# Five clicks on A's delay up button: 100 ns + 5 x 5 ns = 125 ns, which on
# the 5 us default span of 776 plot pixels is about 4 pixels further right.
for _ in 1 2 3 4 5; do click "$MAIN" "${DELAY_UP[@]}"; done
sent_five() { [ "$(asked | wc -l)" -ge 5 ]; }
wait_until -t 10 sent_five || fail "five delay steps sent"
check_eq "the last step sent 125 ns" ":PULS1:DEL 0.000000125" "$(asked | tail -1)"
check_eq "only the edits went on the wire" 0 "$(asked | grep -vc '^:PULS1:DEL ')"
moved() {
    shot "$E2E_WORK/after.png"
    after=$(first_edge "$E2E_WORK/after.png")
    [ -n "$after" ] && [ "$after" -ge $((before + 3)) ] && [ "$after" -le $((before + 5)) ]
}
wait_until -t 10 moved
check_eq "the diagram follows the edit: A's first edge 3 to 5 pixels right" "yes" \
    "$([ -n "$after" ] && [ "$after" -ge $((before + 3)) ] && [ "$after" -le $((before + 5)) ] &&
        echo yes || echo "no: $before -> $after")"

keys "$DIAGRAM" alt+F4
wait_window_gone "$DIAGRAM" || fail "the diagram window closes"
check "the program runs on" app_running
menu "$MENU_TOOLS_X" Down Down Down Down Return
wait_window DIAGRAM '^Timing Diagram$' || fail "the diagram opens again"
close_app
check_eq "closing the main window ends the program, the diagram open beside it" 0 "$APP_STATUS"

e2e_finish
