#!/usr/bin/env bash
# The command line as a launcher or a script uses it: --port skips the scan,
# File > Restart App starts the new copy with the same options, and the
# window stays on a screen made small by a large scale factor.
. "$(dirname "$0")/lib/e2e.sh"

echo "# --port 5: the read-back goes to COM5, the K40 on COM3 hears nothing"
start_sim 3             # a K40 the scan would find first
start_sim 5 --model K41 # another model
start_app --port 5
wait_main || abort "the main window opens"
check_eq "caption names port 5" "Vostrel Model K41  Serial Number: 40123 ComPort: 5" "$(caption "$MAIN")"
wait_wire 5 99
check_eq "COM3 hears nothing" 0 "$(wire_count 3)"

echo "# File > Restart App: the new copy is started with --port 5 again"
first=$APP_PID
menu "$MENU_FILE_X" Down Down Return
wait_app_exit || abort "the first copy ends"
new_copy() {
    local id
    id=$(xdotool search --onlyvisible --name "$MAIN_CAPTION" 2>/dev/null | head -1)
    [ -n "$id" ] && APP_PID=$(xdotool getwindowpid "$id" 2>/dev/null) && [ "$APP_PID" != "$first" ]
}
wait_until new_copy || abort "a new copy opens its window"
check_eq "the new copy has the same options" "--port 5" \
    "$(tr '\0' ' ' <"/proc/$APP_PID/cmdline" | cut -d' ' -f2-3)"
wait_main || abort "the new copy reads back"
wait_wire 5 198
check_eq "COM3 still hears nothing" 0 "$(wire_count 3)"
# Not a child of this script: closed without waiting for its status.
activate "$MAIN"
xdotool key --clearmodifiers alt+F4
check "closing the new copy ends it" wait_until bash -c "! kill -0 $APP_PID 2>/dev/null"
APP_PID=""
stop_sims

echo "# --demo at scale 1.5 on 1280 x 1024: the whole window on the screen"
QT_SCALE_FACTOR=1.5 start_app --demo
wait_window BOX '^vtlk40$' || abort "the demonstration notice shows"
keys "$BOX" Return
wait_window MAIN "Demo" || abort "the main window opens in demonstration mode"
read -r sw sh < <(xdpyinfo | awk '/dimensions:/{split($2, d, "x"); print d[1], d[2]}')
on_screen() {
    read -r x y w h < <(frame_geometry "$MAIN")
    [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le "$sw" ] && [ $((y + h)) -le "$sh" ]
}
check "the frame lies within ${sw}x$sh" wait_until -t 10 on_screen
echo "       frame: $(frame_geometry "$MAIN")"
[ -n "${E2E_SHOT_DIR:-}" ] && import -window root "$E2E_SHOT_DIR/scaled.png"
close_app

e2e_finish
