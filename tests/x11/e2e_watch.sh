#!/usr/bin/env bash
# Tools > Counters and Tools > Change Journal against an instrument whose
# trigger input sees a 250 us period: while Counters is open the poll reads
# the period on the System page too (and not once it is closed again), and
# the plot's CSV holds the instrument's period; Run and a delay edit appear
# in the journal as the operator's, confirmed by the poll and a Refresh. Also takes
# both windows' pictures for the README (beside $E2E_SCREENSHOT, as
# counters.png and change-journal.png, when that is set).
. "$(dirname "$0")/lib/e2e.sh"

TRIGGER=0.00025
STATE=$E2E_WORK/state.json
cat >"$STATE" <<'EOF2'
{"format": "vtlk40-sim state 1",
 "settings": {
  ":PULS0:RES": "5", ":PULS0:PER": "0.000100000", ":PULS0:EXTP:STAT": "1", ":PULS0:EXTP:AUT": "1",
  ":PULS0:EXTP:NCOU": "4", ":PULS0:COUN:STAT": "1", ":PULS0:EXT:MODE": "TRIG",
  ":PULS1:STAT": "1", ":PULS1:WIDT": "0.000000200"
 }}
EOF2

start_sim 5 --state "$STATE" --trigger-period "$TRIGGER"
start_app
wait_main || abort "the main window opens"
wait_wire 5 103
RUN_BUTTON=(570 50)

# shot ID FILE: a window with its frame, cut from the screen.
shot() {
    local x y w h
    activate "$1"
    sleep 0.5
    read -r x y w h < <(frame_geometry "$1")
    import -window root -crop "${w}x${h}+${x}+${y}" +repage "$2"
}
period_polls() { wire 5 | grep -c '^:PULS0:EXTP:PER?$'; }

sleep 2.5
check_eq "on the System page the poll leaves the period alone" 0 "$(period_polls)"

click "$MAIN" "${RUN_BUTTON[@]}"
menu "$MENU_TOOLS_X" Down Down Down Down Down Down Down Return # Tools > Counters
wait_window COUNTERS '^Counters$' || abort "Tools > Counters opens its window"
pass "Tools > Counters opens its window"
some_samples() { [ "$(period_polls)" -ge 8 ]; }
wait_until -t 20 some_samples && pass "with Counters open the poll reads the period on any page" ||
    fail "with Counters open the poll reads the period on any page"
check "and the shot count" test "$(wire 5 | grep -c '^:PULS0:COUN:COUN?$')" -ge 8

CSV=$E2E_RUN/counters.csv
keys "$COUNTERS" ctrl+e
wait_window DIALOG '^Save Counters$' || abort "Export CSV asks where"
type_text "$DIALOG" "${CSV%.csv}" # the dialog adds .csv
keys "$DIALOG" Return
wait_until test -s "$CSV" || abort "the counters' CSV is written"
check_eq "the CSV's columns" "time,seconds,shot_count,rate_per_s,period_s,fault" "$(head -1 "$CSV")"
# The simulator's period wanders by at most 1e-4 of itself (less when
# averaged) and is told with 7 digits: every reading within 1e-4 of it.
check_eq "every period in the CSV is the simulator's, within its resolution" "ok" \
    "$(awk -F, -v p="$TRIGGER" 'NR > 1 && $5 != "" { n++; d = $5 - p; if (d < 0) d = -d;
        if (d > p * 1e-4) bad++ } END { print (n >= 5 && !bad) ? "ok" : "n=" n " off=" bad }' "$CSV")"
check "the shot rate is counted while it runs" \
    awk -F, 'NR > 2 && $4 > 0 { found = 1 } END { exit !found }' "$CSV"
if [ -n "${E2E_SCREENSHOT:-}" ]; then
    shot "$COUNTERS" "$(dirname "$E2E_SCREENSHOT")/counters.png"
    echo "picture written to $(dirname "$E2E_SCREENSHOT")/counters.png"
fi

keys "$COUNTERS" alt+F4
wait_window_gone "$COUNTERS" || fail "the Counters window closes"
sleep 1.5
before=$(period_polls)
sleep 3
check_eq "once it is closed the poll reads the period no more" "$before" "$(period_polls)"

# Three delay steps from the panel, a Refresh that reads the last one back,
# then the journal.
for _ in 1 2 3; do click "$MAIN" "${DELAY_UP[@]}"; done
three_sent() { [ "$(wire 5 | grep -c '^:PULS1:DEL ')" -ge 3 ]; }
wait_until -t 10 three_sent || fail "three delay steps sent"
base=$(wire 5 | grep -c '^:PULS1:DEL?$')
menu "$MENU_TOOLS_X" Down Return # Tools > Refresh
read_again() { [ "$(wire 5 | grep -c '^:PULS1:DEL?$')" -gt "$base" ]; }
wait_until -t 20 read_again || fail "Refresh reads the delay again"
sleep 1.5
menu "$MENU_TOOLS_X" Down Down Down Down Down Down Return # Tools > Change Journal
wait_window JOURNAL '^Change Journal$' || abort "Tools > Change Journal opens its window"
pass "Tools > Change Journal opens its window"
JCSV=$E2E_RUN/journal.csv
keys "$JOURNAL" ctrl+e
wait_window DIALOG '^Export Change Journal$' || abort "Export CSV asks where"
type_text "$DIALOG" "${JCSV%.csv}"
keys "$DIALOG" Return
wait_until test -s "$JCSV" || abort "the journal's CSV is written"
check_eq "Run is the operator's, confirmed by the poll" "operator,System,Run state,stopped,running,yes" \
    "$(grep ',Run state,' "$JCSV" | head -1 | cut -d, -f2-)"
# The instrument's reply to a setting line says nothing of its value: only
# the read-back confirms, and it saw the last step.
check_eq "each delay step is a line of the operator's, the last confirmed by Refresh" \
    "operator,A,Ch A Delay,0 s,5 ns,no|operator,A,Ch A Delay,5 ns,10 ns,no|operator,A,Ch A Delay,10 ns,15 ns,yes" \
    "$(grep ',Ch A Delay,' "$JCSV" | cut -d, -f2- | paste -sd'|')"
if [ -n "${E2E_SCREENSHOT:-}" ]; then
    shot "$JOURNAL" "$(dirname "$E2E_SCREENSHOT")/change-journal.png"
    echo "picture written to $(dirname "$E2E_SCREENSHOT")/change-journal.png"
fi
close_app
check_eq "the program ends with its windows open beside it" 0 "$APP_STATUS"

e2e_finish
