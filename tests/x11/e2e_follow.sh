#!/usr/bin/env bash
# The panel follows what reaches the instrument, from wherever it came: a
# setting typed in the command terminal is read back with one query of that
# setting and shown (":PULS1:POL INV" shows Inverted within a second), and a
# garbled word in a read-back hatches its list "not read" instead of leaving
# the old item standing as if it were the instrument's.
. "$(dirname "$0")/lib/e2e.sh"

ADV_TERM=(200 600)           # "Advanced Terminal Entry"
SEND_EDIT=(200 641)          # the terminal's edit line
POLARITY=124x22+345+485      # channel A's Polarity list
HATCH='(abs(r-0.59)<0.03&&abs(g-0.59)<0.03&&abs(b-0.59)<0.03)'
FAULT="$E2E_PORTS/fault"

crop() {
    import -window "$MAIN" "$E2E_WORK/win.png" 2>/dev/null
    convert "$E2E_WORK/win.png" -crop "$2" +repage "$E2E_WORK/$1.png"
}
differs_from() {
    crop now "$2"
    [ "$(compare -metric AE "$E2E_WORK/$1.png" "$E2E_WORK/now.png" null: 2>&1)" != 0 ]
}
terminal_shown() { [ "$(window_size "$MAIN" | cut -d' ' -f2)" -gt 700 ]; }
wire_since_has() { wire_after 5 "$MARK" | grep -qx -- "$1"; }
hatched() { [ "$(count_pixels "$POLARITY" "$HATCH")" -ge 100 ]; }
not_hatched() { ! hatched; }

start_sim 5 --control "$FAULT"
start_app --port 5
wait_main || abort "the main window opens"
wait_wire 5 103 || abort "the instrument is read back"
click "$MAIN" "${ADV_TERM[@]}"
check "the terminal is shown" wait_until -t 10 terminal_shown
sleep 0.5
crop normal "$POLARITY"

echo "# a setting typed in the terminal"
click "$MAIN" "${SEND_EDIT[@]}"
type_text "$MAIN" ":PULS1:POL INV"
mark
keys "$MAIN" Return
wait_until -t 5 wire_since_has ":PULS1:POL INV" || fail "the terminal sends the line"
check "channel A's Polarity shows the instrument's Inverted within 1 s" \
    wait_until -t 1 differs_from normal "$POLARITY"
check_eq "one query of exactly that setting follows the line" \
    ":PULS1:POL INV :PULS1:POL?" "$(since_mark | tr '\n' ' ' | sed 's/ $//')"
sleep 0.3
check "it is not hatched" not_hatched

echo "# a garbled word in a read-back"
echo "delay 300" >"$FAULT"
mark
menu "$MENU_TOOLS_X" Down Return # Tools > Refresh
wait_until -t 20 wire_since_has ":PULS1:SYNC?" || fail "the read-back reaches channel A's sync source"
echo "garble-once" >"$FAULT" # the next line is channel A's polarity
wait_until -t 30 wire_since_has ":PULS6:MUX?" || fail "the read-back ends"
sleep 1
check "the Polarity list whose reply was garbled is hatched not read" wait_until -t 5 hatched

echo "delay 0" >"$FAULT"
close_app
e2e_finish
