#!/usr/bin/env bash
# The long storage operations as an operator sees and ends them, against a
# slow instrument (60 ms a reply): Sanitize shows "Clearing. Please wait..."
# drawn while it works; Restore Settings From File finds "slow.txt" when
# "slow" is typed, and closing the main window in the middle of it sends no
# further line, reads nothing back and ends the program at once.
. "$(dirname "$0")/lib/e2e.sh"

start_sim 5 --delay-ms 60
start_app --port 5 # a slow instrument would miss the scan's short response time
wait_main || abort "the main window opens"
wait_wire 5 103

echo "# Storage > Sanitize"
mark
menu "$MENU_STORAGE_X" Down Down Down Return
wait_window BOX '^vtlk40$' || abort "the question is asked"
keys "$BOX" Return # Yes
wait_window NOTICE '^Message$' || abort "the message window opens"
wait_until -t 10 sent_since_mark 2 || fail "the reset has begun"
sleep 1 # well into the reset and its read-back, which serve no events
import -window "$NOTICE" "$E2E_WORK/notice.png"
# Drawn: the label's area holds dark text on the window's light background.
dark=$(convert "$E2E_WORK/notice.png" -crop 289x35+20+30 -colorspace Gray -threshold 50% \
    -format "%[fx:1-mean]" info:)
corner=$(convert "$E2E_WORK/notice.png" -crop 5x5+2+2 -colorspace Gray -format "%[fx:mean]" info:)
check "the notice is drawn while the reset runs (text $dark, background $corner)" \
    awk -v d="$dark" -v c="$corner" 'BEGIN { exit !(d > 0.03 && d < 0.5 && c > 0.7) }'
wait_window BOX '^vtlk40$' || abort "the reset ends with a message"
keys "$BOX" Return
check_eq "the defaults are stored into every slot, then read back" \
    "*RCL 0 *SAV 1 *SAV 2 *SAV 3 *SAV 4 *SAV 5 *SAV 6 *IDN?" \
    "$(since_mark | head -8 | tr '\n' ' ' | sed 's/ $//')"

echo "# Storage > Restore Settings From File, the main window closed in the middle"
for n in $(seq 1 60); do printf ':PULS1:WCO %d\r\n' "$n"; done >"$E2E_RUN/slow.txt"
mark
menu "$MENU_STORAGE_X" Down Down Down Down Down Return
wait_window DIALOG '^Open' || abort "the open dialog opens"
type_text "$DIALOG" "$E2E_RUN/slow" # the dialog adds .txt
keys "$DIALOG" Return
wait_window PREVIEW '^Restore Settings From File$' || abort "the restore shows what it will change"
keys "$PREVIEW" Return # Restore
wait_until -t 20 sent_since_mark 3 || abort "the file's lines are being sent"
closed_at=$SECONDS
close_app
check "the program ends within 5 s of the close" test $((SECONDS - closed_at)) -le 5
check_eq "the program ends normally" 0 "$APP_STATUS"
sent=$(since_mark | wc -l)
check "no further line after the close: $sent of 60" test "$sent" -lt 30
# Asked who answers first, then the file's lines.
check_eq "the lines went out in file order" \
    "$(echo '*IDN?'; for n in $(seq 1 $((sent - 1))); do echo ":PULS1:WCO $n"; done)" "$(since_mark)"

e2e_finish
