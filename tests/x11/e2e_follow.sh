#!/usr/bin/env bash
# The panel follows what reaches the instrument, from wherever it came: a
# setting typed in the command terminal is read back with one query of that
# setting and shown (":PULS1:POL INV" shows Inverted within a second), and a
# garbled word in a read-back hatches its list "not read" instead of leaving
# the old item standing as if it were the instrument's; a script's line that
# would turn the instrument's echo on is refused and every later reply stays
# the instrument's; a spin button held down as the line goes is let go, so
# the still-held button sends nothing once the panel takes edits again; an
# instrument unplugged from COM5 and back as COM7 is followed there and read
# back.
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
start_app --port 5 --listen 127.0.0.1:0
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
sleep 1

echo "# a script's echo line"
port=$(sed -n 's/.*remote control listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$E2E_WORK/app.log" | head -1)
[ -n "$port" ] || fail "the command socket listens"
mark
replies=$(python3 - "$port" <<'PY'
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=20)
f = s.makefile("rw", newline="\n")
out = []
for line in [":SYST:COMM:USB:ECH ON", "*IDN?", ":PULS1:POL?", ":PULS1:WIDT 0.000000300",
             ":PULS1:WIDT?"]:
    f.write(line + "\n")
    f.flush()
    out.append(f.readline().strip())
print(out[0][:1], out[1].split(",")[1], out[2], out[3], "%.0e" % float(out[4]))
PY
)
check_eq "the echo line is refused; every later reply is the instrument's" \
    "? K40 INV ok 3e-07" "$replies"
no_echo_on() { ! wire_after 5 "$MARK" | grep -qi ':SYST:COMM:USB:ECH ON'; }
check "the echo line never reached the instrument" no_echo_on

echo "# a spin button held down as the line goes"
delay_sent() { wire_after 5 "$MARK" | grep -q '^:PULS1:DEL '; }
read_back() { wire_after 5 "$MARK" | grep -q ':PULS6:MUX?'; }
no_delay_sent() { ! delay_sent; }
mark
activate "$MAIN"
xdotool mousemove --window "$MAIN" "${DELAY_UP[@]}" sleep 0.1 mousedown 1
wait_until -t 5 delay_sent || fail "the pressed button sends a delay"
sleep 0.7 # repeating now
echo "hangup 700" >"$FAULT"
mark
wait_until -t 20 read_back || fail "the instrument is back and read back"
mark
sleep 1.5 # the button still held: its repeat would step every 150 ms
check "the still-held button sends nothing after the lock" no_delay_sent
xdotool mouseup 1

echo "# unplugged from COM5, back as COM7"
mark
echo "move 7 800" >"$FAULT"
check "the panel follows it to COM7 and names the port" \
    wait_until -t 15 bash -c "xdotool getwindowname $MAIN | grep -q 'ComPort: 7'"
mark7() { [ "$(wire_after 5 "$MARK" | grep -c ':PULS6:MUX?')" -ge 1 ]; }
check "and reads it back there" wait_until -t 15 mark7

close_app
e2e_finish
