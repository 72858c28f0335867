#!/usr/bin/env bash
# The Tools and Storage menus as an operator uses them, through the real
# dialogs: Logging Enabled around a Refresh (the log file's lines), Save
# Settings To File and Restore Settings From File (the file and the wire),
# Restore From Bin > Default 0, Capture Screen Shot (the JPEG).
. "$(dirname "$0")/lib/e2e.sh"

LOG=$E2E_RUN/VTLK40LogFile.txt
SHOT=$E2E_RUN/VTLK40ScreenShot.jpg
SETTINGS=$E2E_RUN/bench-a.txt

start_sim 5
start_app
wait_main || abort "the main window opens"
wait_wire 5 103

readback_lines >"$E2E_WORK/readback.txt"

echo "# Tools > Logging Enabled, Tools > Refresh, Tools > Logging Enabled"
menu "$MENU_TOOLS_X" Down Down Down Return
wait_until test -s "$LOG" || abort "switching logging on creates the log file"
mark
menu "$MENU_TOOLS_X" Down Return
wait_until sent_since_mark 99 || fail "Refresh sends 99 queries"
since_mark >"$E2E_WORK/actual.txt"
check_lines "Refresh reads every setting back again" "$E2E_WORK/readback.txt" "$E2E_WORK/actual.txt"
menu "$MENU_TOOLS_X" Down Down Down Return
sleep 0.5 # the menu's choice is handled
logged=$(wc -c <"$LOG")
sleep 1.5 # a poll second: a log still on would grow
check_eq "switching logging off stops the log" "$logged" "$(wc -c <"$LOG")"
tr -d '\r' <"$LOG" >"$E2E_WORK/log.txt"
check "the log begins with its header line" \
    grep -qE '^K40 Communication Log File .+,.+$' <(head -1 "$E2E_WORK/log.txt")
check "every log line ends with CR LF" test "$(grep -c $'\r$' "$LOG")" = "$(wc -l <"$LOG")"
tail -n +2 "$E2E_WORK/log.txt" | awk '
    NR % 2 == 1 && !/^Sent    \([0-9][0-9]:[0-9][0-9]:[0-9][0-9]\.[0-9][0-9][0-9]\): / { bad = 1 }
    NR % 2 == 0 && !/^Received\([0-9][0-9]:[0-9][0-9]:[0-9][0-9]\.[0-9][0-9][0-9]\): / { bad = 1 }
    END { exit bad || NR % 2 }' &&
    pass "each line sent is logged with its reply" || fail "each line sent is logged with its reply"
grep '^Sent    (' "$E2E_WORK/log.txt" | sed 's/^Sent    ([^)]*): //' | not_poll >"$E2E_WORK/actual.txt"
check_lines "the log holds the read-back's 99 queries" "$E2E_WORK/readback.txt" "$E2E_WORK/actual.txt"
check "the log shows the instrument's identification" grep -q '^Received(.*): VTL,K40,40123,' "$E2E_WORK/log.txt"

echo "# Storage > Save Settings To File"
mark
menu "$MENU_STORAGE_X" Down Down Down Down Return
wait_window DIALOG '^Save system parameters$' || abort "the save dialog opens"
since_mark >"$E2E_WORK/actual.txt"
check_lines "the settings are read back before the dialog opens" "$E2E_WORK/readback.txt" "$E2E_WORK/actual.txt"
type_text "$DIALOG" "${SETTINGS%.txt}" # the dialog adds .txt
keys "$DIALOG" Return
wait_until test -s "$SETTINGS" || abort "the settings file is written"
wait_window_gone "$DIALOG"
tr -d '\r' <"$SETTINGS" >"$E2E_WORK/saved.txt"
check_eq "the file holds 5 comment lines and 98 commands" "5 98" \
    "$(grep -c // "$E2E_WORK/saved.txt") $(grep -vc // "$E2E_WORK/saved.txt")"
check_eq "the file names the instrument" "// Vostrel Model K40  Serial Number: 40123 ComPort: 5" \
    "$(sed -n 2p "$E2E_WORK/saved.txt")"
check "every line ends with CR LF" test "$(grep -c $'\r$' "$SETTINGS")" = 103
check_eq "the file's commands are in read-back order" \
    "$(sed -n '2,$s/^\(:[A-Z0-9:]*\).*/\1/p' "$E2E_WORK/readback.txt" | tr '\n' ' ')" \
    "$(grep -v // "$E2E_WORK/saved.txt" | sed 's/ .*//' | tr '\n' ' ')"

echo "# Storage > Restore Settings From File, with channel C's width changed in the file"
sed -i 's/^:PULS3:WIDT .*\r$/:PULS3:WIDT 0.000000400\r/' "$SETTINGS"
# Who answers is asked first, then the file's lines go out.
{ echo '*IDN?'; grep -v // "$SETTINGS" | tr -d '\r'; } >"$E2E_WORK/expected.txt"
check "the changed line is in the file" grep -qx ':PULS3:WIDT 0.000000400' "$E2E_WORK/expected.txt"
cat "$E2E_WORK/readback.txt" >>"$E2E_WORK/expected.txt"
mark
menu "$MENU_STORAGE_X" Down Down Down Down Down Return
wait_window DIALOG '^Open' || abort "the open dialog opens"
type_text "$DIALOG" "$SETTINGS"
keys "$DIALOG" Return
wait_window PREVIEW '^Restore Settings From File$' || abort "the restore shows what it will change"
keys "$PREVIEW" Return # Restore
wait_until -t 60 sent_since_mark 198 || fail "the file's 98 commands and the read-back are sent"
wait_window BOX '^vtlk40$' || abort "the restore ends with a message"
pass "the restore ends with a message"
keys "$BOX" Return
since_mark >"$E2E_WORK/actual.txt"
check_lines "the file's commands in file order, comments skipped, then the read-back" \
    "$E2E_WORK/expected.txt" "$E2E_WORK/actual.txt"

echo "# Storage > Restore From Bin > Default 0"
mark
menu "$MENU_STORAGE_X" Down Down Right Return
wait_until sent_since_mark 100 || fail "the recall and the read-back are sent"
{ echo "*RCL 0"; cat "$E2E_WORK/readback.txt"; } >"$E2E_WORK/expected.txt"
since_mark >"$E2E_WORK/actual.txt"
check_lines "the recall of slot 0, then the read-back" "$E2E_WORK/expected.txt" "$E2E_WORK/actual.txt"

echo "# Tools > Capture Screen Shot"
read -r _ _ fw fh < <(frame_geometry "$MAIN")
menu "$MENU_TOOLS_X" Down Down Return
wait_until test -s "$SHOT" || abort "the screen shot is written"
sleep 0.5 # the file is complete once its size holds
check_eq "the JPEG is the whole window with its frame, at quality 90" "$fw $fh 90" \
    "$(identify -format '%w %h %Q' "$SHOT" 2>&1)"
check_eq "it is a baseline colour JPEG" "JPEG sRGB None" \
    "$(identify -format '%m %[colorspace] %[interlace]' "$SHOT" 2>&1)"

close_app
check_eq "the program ends normally" 0 "$APP_STATUS"

e2e_finish
