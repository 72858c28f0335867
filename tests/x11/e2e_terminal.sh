#!/usr/bin/env bash
# Keys and the wheel as an operator uses them, into the focused window of the
# program against a slow instrument (80 ms a reply): Enter, keypad Enter and
# Ctrl+Backspace in the command terminal (the wire, and the history as the
# Down key walks it; a line that would change the link is not sent), keypad Enter and quick Enter presses in the period
# editor (every press sent once), keyboard choices in a selection list (one
# line each), and the wheel turned over selection lists (nothing sent).
. "$(dirname "$0")/lib/e2e.sh"

start_sim 5 --delay-ms 80
start_app --port 5 # a slow instrument would miss the scan's short response time
wait_main || abort "the main window opens"
wait_wire 5 103
mark # the edits: what comes after the read-back
terminal_shown() { [ "$(window_size "$MAIN" | cut -d' ' -f2)" -gt 700 ]; }

ADV_TERM=(200 600)  # "Advanced Terminal Entry"
SEND_EDIT=(200 641) # the terminal's edit line
PERIOD=(100 226)    # digits of the period editor
PULSE_MODE=(75 150) # the Pulse Mode list
GATE_MODE=(530 555) # channel A's Gate Mode list

echo "# the command terminal"
click "$MAIN" "${ADV_TERM[@]}"
check "the terminal is shown" wait_until -t 10 terminal_shown
click "$MAIN" "${SEND_EDIT[@]}"
type_text "$MAIN" "*IDN?"
keys "$MAIN" Return
wait_until sent_since_mark 1
keys "$MAIN" ctrl+a
type_text "$MAIN" ":PULS1:WIDT?"
keys "$MAIN" KP_Enter
wait_until sent_since_mark 2
keys "$MAIN" ctrl+a
type_text "$MAIN" ":PULS2:WIDT?"
keys "$MAIN" Return
wait_until sent_since_mark 3
check_eq "Enter and keypad Enter send the typed lines" \
    "*IDN? :PULS1:WIDT? :PULS2:WIDT?" "$(since_mark | tr '\n' ' ' | sed 's/ $//')"

# History: *IDN?, :PULS1:WIDT?, :PULS2:WIDT?. Down twice picks the second
# entry, Ctrl+Backspace deletes it; Down twice then picks what was the third,
# and a send leaves no entry picked, so Down then picks the first.
keys "$MAIN" Down Down ctrl+BackSpace
sleep 0.5
check_eq "Ctrl+Backspace sends nothing" 3 "$(count_since_mark)"
keys "$MAIN" Down Down Return
wait_until sent_since_mark 4
keys "$MAIN" Down Return
wait_until sent_since_mark 5
check_eq "the deleted entry is gone from the history, the others are sent from it" \
    ":PULS2:WIDT? *IDN?" "$(since_mark | sed -n '4,5p' | tr '\n' ' ' | sed 's/ $//')"

keys "$MAIN" ctrl+a
type_text "$MAIN" ":SYST:COMM:USB:ECH ON"
keys "$MAIN" Return
sleep 0.5
check_eq "a line that would switch the instrument's echo on is not sent" 5 "$(count_since_mark)"

echo "# the period editor"
click "$MAIN" "${PERIOD[@]}"
keys "$MAIN" KP_Enter
wait_until sent_since_mark 6
check_eq "keypad Enter sends the period" ":PULS0:PER 0.001000000" "$(since_mark | sed -n 6p)"
activate "$MAIN"
xdotool key --clearmodifiers --delay 15 Return Return Return Return Return Return Return Return Return Return
wait_until sent_since_mark 16
sleep 1 # a lost or doubled press would show now
check_eq "ten quick Enter presses send ten lines" \
    "10 :PULS0:PER 0.001000000" "$(since_mark | tail -n +7 | sort | uniq -c | awk '{print $1, $2, $3}')"

echo "# keyboard choices in a selection list: one line each"
sent_before=$(count_since_mark)
click "$MAIN" "${PULSE_MODE[@]}"
keys "$MAIN" Down # Continuous -> Single Shot
wait_until sent_since_mark $((sent_before + 1))
keys "$MAIN" alt+Down
# On a loaded machine the first Alt+Down can be lost while the list is still
# busy with the line before; the list is closed then, so asking again is safe.
wait_popup || { keys "$MAIN" alt+Down && wait_popup; } || fail "the Pulse Mode list opens"
xdotool key --clearmodifiers --delay 80 Down Return # -> Burst
wait_until sent_since_mark $((sent_before + 2))
keys "$MAIN" Up # -> Single Shot
wait_until sent_since_mark $((sent_before + 3))
sleep 1 # a doubled line would show now
check_eq "each keyboard choice sends its mode once" ":PULS0:MOD SING :PULS0:MOD BURS :PULS0:MOD SING" \
    "$(since_mark | tail -n +$((sent_before + 1)) | tr '\n' ' ' | sed 's/ $//')"

echo "# the wheel over selection lists"
sent_before=$(count_since_mark)
for place in "${PULSE_MODE[*]}" "${GATE_MODE[*]}"; do
    # shellcheck disable=SC2086
    xdotool mousemove --window "$MAIN" $place sleep 0.2 click --repeat 3 --delay 100 5 \
        click --repeat 3 --delay 100 4 click --repeat 2 --delay 100 5
done
click "$MAIN" "${PULSE_MODE[@]}" # with the focus too
xdotool click --repeat 3 --delay 100 5
sleep 1.5
check_eq "the wheel changes no list and sends nothing" "$sent_before" "$(count_since_mark)"

close_app
check_eq "the program ends normally" 0 "$APP_STATUS"
e2e_finish
