#!/usr/bin/env bash
# The link down, slow or replaced, as the operator meets it: while the
# instrument does not answer the panel takes no edit and the Run button keeps
# the last known state; a slow instrument stopped and continued is found and
# read back again; another model plugged in is not used; a power-cycled
# instrument with other settings raises the bar, whose "Send the panel's
# settings back" asks first when another serial number answers, then sends
# the old settings; a read-back cut short leaves the
# controls not read hatched, and Refresh says why nothing is read.
. "$(dirname "$0")/lib/e2e.sh"

RUN_BUTTON=(571 54)       # the Run/Stop button
RUN_STRIP=90x60+526+24    # its face
DELAY_EDIT=200x34+8+418   # the shown channel's delay editor with its frame
BANNER_NOTE=440x30+6+24   # the reason or the bar over the banner
TAB_CH_A=(30 363)
TAB_CH_C=(150 363)
SEND_BACK=(140 50)        # "Send the panel's settings back" on the bar
LOCK_PINK='(r>0.97&&g>0.89&&g<0.95&&b>0.89&&b<0.95)'
BAR_CREAM='(r>0.97&&g>0.93&&g<0.99&&b>0.80&&b<0.88)'
HATCH='(abs(r-0.59)<0.03&&abs(g-0.59)<0.03&&abs(b-0.59)<0.03)'

# crop NAME GEOMETRY: that region of the main window, kept as NAME.png.
crop() {
    import -window "$MAIN" "$E2E_WORK/win.png" 2>/dev/null
    convert "$E2E_WORK/win.png" -crop "$2" +repage "$E2E_WORK/$1.png"
}
# same_as NAME GEOMETRY: the region looks as it did when cropped as NAME.
same_as() {
    crop now "$2"
    [ "$(compare -metric AE "$E2E_WORK/$1.png" "$E2E_WORK/now.png" null: 2>&1)" = 0 ]
}
locked() { [ "$(count_pixels "$BANNER_NOTE" "$LOCK_PINK")" -ge 2000 ]; }
unlocked() { ! locked; }
bar_shown() { [ "$(count_pixels "$BANNER_NOTE" "$BAR_CREAM")" -ge 2000 ]; }
bar_gone() { ! bar_shown; }
hatched() { [ "$(count_pixels "$DELAY_EDIT" "$HATCH")" -ge 100 ]; }
not_hatched() { ! hatched; }
caption_has() { caption "$MAIN" | grep -q "$1"; }
wire_has_line() { wire 5 | grep -qx -- "$1"; }
readbacks_since() { [ "$(wire_after 5 "$1" | grep -c '^:PULS6:MUX?$')" -ge "$2" ]; }

echo "# a slow instrument: silent, the panel is locked; continued, it is read back"
start_sim 5 --delay-ms 150
start_app --port 5 # a 150 ms reply misses the scan's 100 ms response time
wait_main || abort "the main window opens"
wait_until wire_has_line ":PULS6:MUX?" || abort "the slow instrument is read back"
click "$MAIN" "${RUN_BUTTON[@]}"
wait_until wire_has_line ":PULS0:STAT ON" || fail "Run starts the instrument"
sleep 1.5 # a poll confirms the run state
crop running "$RUN_STRIP"
crop delay "$DELAY_EDIT"
check "connected, the panel is not locked" unlocked
kill -STOP "${SIM_PID[5]}"
check "silent, the panel is locked with the reason shown" wait_until -t 15 locked
check "a poll that timed out leaves the Run button showing the last known state" same_as running "$RUN_STRIP"
click "$MAIN" "${DELAY_UP[@]}"
click "$MAIN" "${RUN_BUTTON[@]}"
sleep 0.5
check "a delay step while silent changes nothing on screen" same_as delay "$DELAY_EDIT"
check "Run while silent changes nothing on screen" same_as running "$RUN_STRIP"
sleep 2 # stopped for at least 3 s
base=$(wire_count 5)
kill -CONT "${SIM_PID[5]}"
start=$(date +%s%N)
readback_started() { wire_after 5 "$base" | grep -qx ':PULS0:RES?'; }
# Within about 3 s of answering; the check leaves room for a loaded machine.
check "answering again, it is read back within seconds" wait_until -t 10 readback_started
echo "       read-back on the wire $((($(date +%s%N) - start) / 1000000)) ms after it answered again"
check "the read-back completes" wait_until readbacks_since "$base" 1
first=$(wire_after 5 "$base" | grep -n '^:PULS0:RES?$' | head -1 | cut -d: -f1)
check_eq "before the read-back only questions of the poll and the probe went out" "" \
    "$(wire_after 5 "$base" | head -n "$((first - 1))" | grep -vxE '\*IDN\?|:PULS0:STAT\?|\*ERS\?')"
check_eq "the step and the Run click made while silent were never sent" "" \
    "$(wire_after 5 "$base" | grep -E '^:PULS1:DEL |^:PULS0:STAT OFF')"
check "the panel takes edits again" wait_until -t 10 unlocked
close_app
stop_sims

echo "# another model on the port is not used; a power-cycled instrument gets its settings back"
start_sim 5
start_app
wait_main || abort "the main window opens"
wait_until wire_has_line ":PULS6:MUX?" || abort "the instrument is read back"
click "$MAIN" "${DELAY_UP[@]}"
wait_until bash -c "grep -q ':PULS1:DEL ' '$(transcript_file 5)'" || fail "the step is sent"
sent=$(wire 5 | grep '^:PULS1:DEL ' | tail -1)
stop_sims
check "unplugged, the panel is locked" wait_until -t 10 locked
start_sim 5 --model X99
sleep 4 # it is plugged in, probed and found to be another model
check_eq "another model hears nothing but identification queries" "" "$(wire 5 | grep -vx '\*IDN?')"
check "the caption still names the instrument found at start" caption_has "Model K40  Serial Number: 40123 "
check "the panel stays locked" locked
stop_sims
start_sim 5 --serial 99999 # the instrument after a power cycle: its defaults
check "the instrument back is read back" wait_until readbacks_since 0 1
check "the caption names its serial number" wait_until -t 10 caption_has "Serial Number: 99999 "
check "the bar offers the panel's settings back" wait_until -t 10 bar_shown
check_eq "nothing is sent back before the click" "" "$(wire 5 | not_poll | grep -v '?$')"
base=$(wire_count 5)
click "$MAIN" "${SEND_BACK[@]}"
wait_window BOX '^vtlk40$' || fail "sending back to another serial number asks first"
check_eq "before the answer only who answers was asked" "" \
    "$(wire_after 5 "$base" | not_poll | grep -vx '\*IDN?')"
keys "$BOX" alt+y
check "the panel's delay goes back to the instrument" wait_until wire_has_line "$sent"
wait_window BOX '^vtlk40$' && keys "$BOX" Return
check "and it is read back after" wait_until readbacks_since "$base" 1
check "the bar is gone" wait_until -t 10 bar_gone
close_app
stop_sims

echo "# a first read-back cut short: the settings not read are hatched"
start_sim 5 --disconnect-after 40
start_app
wait_main || abort "the main window opens"
check "channel A, read in full, is not hatched" wait_until -t 10 not_hatched
click "$MAIN" "${TAB_CH_C[@]}"
check "channel C, never read, is hatched" wait_until -t 10 hatched
click "$MAIN" "${TAB_CH_A[@]}"
menu "$MENU_TOOLS_X" Down Return # Tools > Refresh
wait_window BOX '^vtlk40$' || fail "Refresh while unplugged says so"
keys "$BOX" Return
close_app

e2e_finish
