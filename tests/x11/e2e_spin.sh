#!/usr/bin/env bash
# The spin editor's own gestures keep their meaning beside whole-value entry,
# checked by the lines channel A's editors put on the wire: a double click
# followed at once by a click, and a triple click, each send the one zeroed
# value; Escape after a digit and "." puts the accepted value back; Ctrl+A
# Enter sends an unchanged value again; "-" then a digit types the digit;
# digits followed by a unit letter are one value, sent once, and when that
# value is refused nothing of the digits is left waiting.
. "$(dirname "$0")/lib/e2e.sh"

start_sim 5 # 4 ns resolution
start_app --port 5
wait_main || abort "the main window opens"
wait_wire 5 103

DELAY_Y=435     # channel A's editors, one row each
WIDTH_Y=495
AMPLITUDE_Y=555
TEXT_X=(24 178) # where the digits stand, left of the spin buttons

# glyphs Y: "LEFT RIGHT", the first and last x of the digits drawn in the
# editor whose middle is at Y (dark pixels, the blue focus cell included).
glyphs() {
    import -window "$MAIN" "$E2E_WORK/win.png" 2>/dev/null
    convert "$E2E_WORK/win.png" -crop "$((TEXT_X[1] - TEXT_X[0]))x10+${TEXT_X[0]}+$(($1 - 5))" \
        +repage -colorspace gray -threshold 55% -negate -format '%@' info: |
        awk -F'[x+]' '{print $3 + '"${TEXT_X[0]}"', $3 + $1 - 1 + '"${TEXT_X[0]}"'}'
}
# enter_value Y TEXT: a whole value typed into the editor at Y and entered
# (sent, unless the editor held it already).
enter_value() {
    mark
    click "$MAIN" 100 "$1"
    keys "$MAIN" ctrl+a
    type_text "$MAIN" "$2"
    keys "$MAIN" Return
    wait_until -t 5 sent_since_mark 1
    sleep 0.5
}
# one_line WHAT LINE: exactly LINE went out since the mark, whatever else waits.
one_line() {
    sleep 1 # a second line would show now
    check_eq "$1" "$2" "$(since_mark)"
}

echo "# a double click, then at once a click on another digit"
enter_value "$AMPLITUDE_Y" "4.89"
read -r first last <<<"$(glyphs "$AMPLITUDE_Y")"
[ -n "$first" ] || abort "the amplitude's digits are found"
mark
activate "$MAIN"
xdotool mousemove --window "$MAIN" "$((first + 2))" "$AMPLITUDE_Y" sleep 0.1 \
    click --repeat 2 --delay 90 1 mousemove --window "$MAIN" "$((last - 2))" "$AMPLITUDE_Y" click 1
one_line "the double click zeros right of the units, the click only selects" ":PULS1:OUTP:AMPL 4.00"

echo "# a triple click"
enter_value "$DELAY_Y" "100n"
mark
read -r first last <<<"$(glyphs "$DELAY_Y")"
xdotool mousemove --window "$MAIN" "$((first + 2))" "$DELAY_Y" sleep 0.1 click --repeat 3 --delay 90 1
one_line "a triple click on the units sends the zeroed delay once" ":PULS1:DEL 0.000000000"

echo "# Escape after a digit and a point"
enter_value "$DELAY_Y" "100n"
read -r first last <<<"$(glyphs "$DELAY_Y")"
mark
click "$MAIN" "$((last - 2))" "$DELAY_Y" # the nanoseconds
keys "$MAIN" Left Left 3 period Escape Return
one_line "Escape puts 100 ns back and Enter sends it" ":PULS1:DEL 0.000000100"

mark
keys "$MAIN" ctrl+a Return
one_line "Ctrl+A Enter sends the unchanged value again" ":PULS1:DEL 0.000000100"

echo "# a minus sign, then a digit"
mark
click "$MAIN" "$((last - 2))" "$DELAY_Y"
keys "$MAIN" Left minus 2 Return
one_line "'-' is ignored and 2 is typed at the tens of nanoseconds" ":PULS1:DEL 0.000000120"

echo "# digits and a unit letter"
mark
click "$MAIN" 100 "$WIDTH_Y"
type_text "$MAIN" "248n"
keys "$MAIN" Return
one_line "248n Enter sends 248 ns once" ":PULS1:WIDT 0.000000248"

mark
click "$MAIN" 100 "$WIDTH_Y"
type_text "$MAIN" "250n" # off the 4 ns grid: refused
keys "$MAIN" Return
sleep 0.5
keys "$MAIN" Return
one_line "a refused 250n leaves 248 ns, which the next Enter sends" ":PULS1:WIDT 0.000000248"

close_app
check_eq "the program ends normally" 0 "$APP_STATUS"
e2e_finish
