#!/usr/bin/env bash
# Typing as an operator types, into the focused window: a whole value with its
# unit in a delay editor (sent once, exactly), one beyond the limit (nothing
# sent, the status line says why), a resolution typed into its list (at most
# one line), the terminal list following after a line wider than itself, and
# a 20,000-line paste that leaves the window answering and can be stopped.
. "$(dirname "$0")/lib/e2e.sh"

start_sim 5 --resolution 5
start_app --port 5
wait_main || abort "the main window opens"
wait_wire 5 103

DELAY=(120 435)      # channel A's delay editor
RESOLUTION=(240 150) # the System Resolution list
ADV_TERM=(200 600)   # "Advanced Terminal Entry"
SEND_EDIT=(200 641)  # the terminal's edit line
STATUS_STRIP=270x24+350+590
RESPONSE_LIST=430x66+28+658 # the terminal list, less its scroll bar
GREEN='(g>0.3&&r<0.2&&b<0.2)'
RED='(r>0.45&&g<0.3&&b<0.3)'

# count_pixels GEOMETRY FX: pixels of the main window's region that FX picks.
count_pixels() {
    import -window "$MAIN" "$E2E_WORK/win.png" 2>/dev/null || {
        echo 0
        return
    }
    convert "$E2E_WORK/win.png" -crop "$1" +repage -fx "$2?1:0" -format "%[fx:round(mean*w*h)]" info:
}
strip_sum() {
    import -window "$MAIN" "$E2E_WORK/strip.png" 2>/dev/null
    convert "$E2E_WORK/strip.png" -crop "$STATUS_STRIP" +repage -format '%#' info:
}

echo "# a whole value with its unit"
mark
click "$MAIN" "${DELAY[@]}"
keys "$MAIN" ctrl+a
type_text "$MAIN" "250n"
keys "$MAIN" Return
wait_until sent_since_mark 1
sleep 1 # a doubled line would show now
check_eq "250n Enter sends the delay once, exactly" ":PULS1:DEL 0.000000250" "$(since_mark)"

status_before=$(strip_sum)
mark
keys "$MAIN" ctrl+a
type_text "$MAIN" "5000s"
keys "$MAIN" Return
sleep 1
check_eq "5000s is refused: nothing sent" 0 "$(count_since_mark)"
check "the status line says why" test "$(strip_sum)" != "$status_before"
[ -n "${E2E_SHOTS:-}" ] && import -window root "$E2E_SHOTS/entry-refused.png"

echo "# a resolution typed into its list"
mark
click "$MAIN" "${RESOLUTION[@]}"
keys "$MAIN" ctrl+a
type_text "$MAIN" "4ns"
keys "$MAIN" Tab
sleep 1
check "typing 4ns sends at most one line" test "$(count_since_mark)" -le 1
check_eq "and that line is the 4 ns resolution" "" "$(since_mark | grep -vx ':PULS0:RES 4')"

echo "# the terminal list follows after a wide line"
click "$MAIN" "${ADV_TERM[@]}"
wait_until -t 10 bash -c "[ \"\$(xdotool getwindowgeometry --shell $MAIN | awk -F= '/^HEIGHT/{print \$2}')\" -gt 700 ]" ||
    abort "the terminal is shown"
printf '%01025d' 0 | xclip -selection clipboard >/dev/null 2>&1
click "$MAIN" "${SEND_EDIT[@]}"
keys "$MAIN" ctrl+a ctrl+v Return
sleep 0.5
mark
for _ in 1 2 3 4 5 6; do
    keys "$MAIN" ctrl+a
    type_text "$MAIN" "*IDN?"
    keys "$MAIN" Return
done
wait_until sent_since_mark 6
sleep 0.5
check "the newest replies are in view" test "$(count_pixels "$RESPONSE_LIST" "$GREEN")" -ge 20
check "the note on the wide line has scrolled away" test "$(count_pixels "$RESPONSE_LIST" "$RED")" -lt 10

echo "# a 20,000-line paste"
seq -f ':PULS1:WCO %g' 1 20000 | xclip -selection clipboard >/dev/null 2>&1
mark
keys "$MAIN" ctrl+a ctrl+v Return
wait_until -t 20 sent_since_mark 20 || fail "the paste is being sent"
clicked_at=$SECONDS
click "$MAIN" "${ADV_TERM[@]}" # unticking the terminal answers and stops the paste
terminal_hidden() { [ "$(window_size "$MAIN" | cut -d' ' -f2)" -lt 700 ]; }
check "the window answers the click" wait_until -t 15 terminal_hidden
sleep 1
# Each pasted setting is followed by its query; the settings are counted.
pasted() { since_mark | grep -v '?$'; }
sent=$(pasted | wc -l)
sleep 1
check "the paste stopped: $sent of 20000 lines sent" test "$(pasted | wc -l)" = "$sent" -a "$sent" -lt 20000
check_eq "the lines went out in order" "$(seq -f ':PULS1:WCO %g' 1 "$sent")" "$(pasted)"
echo "(answered after $((SECONDS - clicked_at)) s)"

close_app
check_eq "the program ends normally" 0 "$APP_STATUS"
e2e_finish
