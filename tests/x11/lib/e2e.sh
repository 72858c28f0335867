# Shared functions of the end-to-end scripts (sourced, never run): a private
# work folder, simulated instruments on a private port folder, the program as
# a process, its windows, the operator's keys and clicks, bounded waits and
# checks. Every wait polls a condition with a deadline; nothing sleeps long.
#
# Environment (set by ctest): VTLK40_BIN, VTLK40_SIM, DISPLAY.
set -uo pipefail

: "${VTLK40_BIN:?VTLK40_BIN names the built program}"
: "${VTLK40_SIM:?VTLK40_SIM names the built simulator}"
: "${DISPLAY:?the end-to-end tests need an X display}"
# Windows are activated and closed through the window manager: without one
# every step would wait out its deadline, so say so at once.
_wm=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | awk '/window id/{print $NF}')
if [ -z "$_wm" ] || ! xwininfo -id "$_wm" >/dev/null 2>&1; then
    echo "FAIL - no window manager runs on $DISPLAY" >&2
    exit 1
fi
unset _wm
VTLK40_BIN=$(realpath "$VTLK40_BIN")
VTLK40_SIM=$(realpath "$VTLK40_SIM")

# Generous on a slow machine; a passing run never waits for them.
E2E_TIMEOUT=${E2E_TIMEOUT:-30}

E2E_WORK=$(mktemp -d /tmp/vtlk40-e2e.XXXXXX)
E2E_PORTS=$E2E_WORK/ports # VTLK40_PORT_DIR of the program
E2E_RUN=$E2E_WORK/run     # the program's current folder: log, screen shot, settings files
mkdir -p "$E2E_PORTS" "$E2E_RUN"
E2E_FAILED=0
E2E_PIDS=()  # simulators and held-key clients, stopped at the end
APP_PID=""
APP_STATUS=""
declare -A SIM_PID=()

e2e_cleanup() {
    local pid
    # Never leave a key held down for the next script.
    xdotool keyup shift_L keyup space 2>/dev/null || true
    if [ -n "$APP_PID" ] && kill -0 "$APP_PID" 2>/dev/null; then
        kill "$APP_PID" 2>/dev/null || true
        wait "$APP_PID" 2>/dev/null || true
    fi
    for pid in "${E2E_PIDS[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    if [ "$E2E_FAILED" -ne 0 ]; then
        echo "--- program output:"
        cat "$E2E_WORK/app.log" 2>/dev/null | tail -40
        echo "--- work folder kept: $E2E_WORK"
    else
        rm -rf "$E2E_WORK"
    fi
}
trap e2e_cleanup EXIT

e2e_finish() {
    if [ "$E2E_FAILED" -ne 0 ]; then
        echo "FAILED: $E2E_FAILED check(s)"
        exit 1
    fi
    echo "all checks passed"
    exit 0
}

# ---- checks --------------------------------------------------------------

pass() { echo "ok   - $1  [${SECONDS}s]"; }
fail() {
    echo "FAIL - $1  [${SECONDS}s]"
    E2E_FAILED=$((E2E_FAILED + 1))
}

# check DESCRIPTION COMMAND...: the command succeeds.
check() {
    local what=$1
    shift
    if "$@"; then pass "$what"; else fail "$what"; fi
}

# check_eq DESCRIPTION EXPECTED ACTUAL
check_eq() {
    if [ "$2" = "$3" ]; then
        pass "$1"
    else
        fail "$1"
        echo "       expected: $(printf '%q' "$2")"
        echo "       actual:   $(printf '%q' "$3")"
    fi
}

# check_lines DESCRIPTION EXPECTED_FILE ACTUAL_FILE: equal line by line.
check_lines() {
    if diff -u "$2" "$3" >"$E2E_WORK/diff.txt"; then
        pass "$1"
    else
        fail "$1"
        head -30 "$E2E_WORK/diff.txt" | sed 's/^/       /'
    fi
}

# Stops the script at once: later steps make no sense after this failure.
abort() {
    fail "$1"
    e2e_finish
}

# ---- waiting -------------------------------------------------------------

# wait_until [-t SECONDS] COMMAND...: polls every 0.1 s until the command
# succeeds; false when the deadline passes.
wait_until() {
    local timeout=$E2E_TIMEOUT
    if [ "$1" = "-t" ]; then
        timeout=$2
        shift 2
    fi
    local deadline=$((SECONDS + timeout))
    while ! "$@"; do
        [ "$SECONDS" -ge "$deadline" ] && return 1
        sleep 0.1
    done
    return 0
}

# ---- simulated instruments -------------------------------------------------

# start_sim COM [SIMULATOR OPTIONS...]: a simulator linked as COM<COM> in the
# port folder, recording what it receives in transcript_file COM.
start_sim() {
    local com=$1
    shift
    local out="$E2E_WORK/sim$com.out"
    : >"$out"
    "$VTLK40_SIM" --port-dir "$E2E_PORTS" --com "$com" --transcript "$(transcript_file "$com")" \
        "$@" >"$out" 2>&1 &
    SIM_PID[$com]=$!
    E2E_PIDS+=($!)
    # Its first output line, the pseudo-terminal, means it listens.
    wait_until -t 10 test -s "$out" && [ -e "$E2E_PORTS/COM$com" ] ||
        abort "simulator on COM$com started"
}

# stop_sims: stops every simulator and forgets their transcripts.
stop_sims() {
    local com
    for com in "${!SIM_PID[@]}"; do
        kill "${SIM_PID[$com]}" 2>/dev/null || true
        wait "${SIM_PID[$com]}" 2>/dev/null || true
        rm -f "$(transcript_file "$com")"
    done
    SIM_PID=()
}

transcript_file() { echo "$E2E_WORK/com$1.txt"; }

# wire COM: the lines the simulator on COM<COM> received, without time stamps.
wire() {
    local f
    f=$(transcript_file "$1")
    [ -e "$f" ] || return 0
    sed -E 's/^[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} //' "$f"
}

wire_count() { wire "$1" | wc -l; }

# wire_after COM N: the lines received after the first N.
wire_after() { wire "$1" | tail -n +"$(($2 + 1))"; }

# wait_wire COM N: until at least N lines arrived.
wait_wire() { wait_until wire_has "$1" "$2"; }
wire_has() { [ "$(wire_count "$1")" -ge "$2" ]; }

# The lines the read-back sends to a K40 with six channels, in order.
readback_lines() {
    local n h
    echo "*IDN?"
    for h in ":PULS0:RES" ":PULS0:EXTP:STAT" ":PULS0:EXTP:AUT" ":PULS0:EXTP:NCOU" \
        ":PULS0:COUN:STAT" ":PULS0:COUN:SOUR" ":SYST:UPD:AUTO" ":PULS0:CCO" ":PULS0:PER" \
        ":PULS0:BCO" ":PULS0:MOD" ":PULS0:PCO" ":PULS0:OCO" ":PULS0:EXT:MODE" \
        ":PULS0:EXT:LEV" ":PULS0:EXT:EDG" ":PULS0:EXT:POL" ":SYST:AUT" ":PULS0:ICL" \
        ":PULS0:OCL"; do
        echo "$h?"
    done
    for n in 1 2 3 4 5 6; do
        for h in STAT DEL WIDT OUTP:AMPL CMOD BCO PCO OCO SYNC POL WCO CGAT MUX; do
            echo ":PULS$n:$h?"
        done
    done
}

# The lines of the port scan on a port that opens.
scan_lines() {
    printf '%s\n' ":SYST:COMM:USB:ECH OFF" ":SYST:COMM:BLUE:ECH OFF" "*IDN?"
}

# Lines of the status poll, which the checks of edits leave out.
not_poll() { grep -vE '^(:PULS0:STAT\?|:PULS0:COUN:COUN\?|:PULS0:EXTP:PER\?|\*ERS\?)$' || true; }

# mark: remember where the wire of COM5 stands; since_mark: what came after
# it, the poll left out; sent_since_mark N: at least N such lines came.
mark() { MARK=$(wire_count 5); }
since_mark() { wire_after 5 "$MARK" | not_poll; }
sent_since_mark() { [ "$(since_mark | wc -l)" -ge "$1" ]; }
count_since_mark() { since_mark | wc -l; }

# ---- the program -----------------------------------------------------------

# start_app [OPTIONS...]: the program, in the work folder's run folder, on the port folder.
start_app() {
    # Presets and the memory between runs in the work folder, never the real home.
    (cd "$E2E_RUN" && exec env VTLK40_PORT_DIR="$E2E_PORTS" XDG_DATA_HOME="$E2E_WORK/xdg/data" \
        XDG_STATE_HOME="$E2E_WORK/xdg/state" "$VTLK40_BIN" "$@") >"$E2E_WORK/app.log" 2>&1 &
    APP_PID=$!
    APP_STATUS=""
}

app_running() { kill -0 "$APP_PID" 2>/dev/null; }

# wait_app_exit: until the program ended; its exit status in APP_STATUS.
wait_app_exit() {
    wait_until bash -c "! kill -0 $APP_PID 2>/dev/null" || return 1
    wait "$APP_PID"
    APP_STATUS=$?
    APP_PID=""
    return 0
}

# windows [NAME_REGEX]: the program's visible top-level windows.
windows() { xdotool search --all --onlyvisible --pid "$APP_PID" --name "${1:-.*}" 2>/dev/null; }

# wait_window VARIABLE NAME_REGEX: until a visible window of the program is
# named so; its id goes into VARIABLE.
wait_window() {
    local var=$1 regex=$2 id=""
    # A program that ended shows no more windows: stop waiting at once.
    _find() { id=$(windows "$regex" | head -1) && [ -n "$id" ] || ! app_running; }
    wait_until _find && [ -n "$id" ] || return 1
    printf -v "$var" '%s' "$id"
}

# wait_window_gone ID
wait_window_gone() { wait_until bash -c "! xdotool search --all --onlyvisible --pid $APP_PID --name . 2>/dev/null | grep -qx $1"; }

caption() { xdotool getwindowname "$1" 2>/dev/null; }

# The main window's caption after a read-back names the maker.
MAIN_CAPTION='^(Vostrel|Unknown) +Model '

# wait_main: until the main window shows its read-back caption; id in MAIN.
wait_main() { wait_window MAIN "$MAIN_CAPTION"; }

# ---- the operator ------------------------------------------------------------

# hold_key KEY: holds KEY down (the holding client stays connected) until
# release_key; start it just before the program.
hold_key() {
    xdotool keydown "$1" sleep "$E2E_TIMEOUT" keyup "$1" &
    HELD_PID=$!
    HELD_KEY=$1
    E2E_PIDS+=($!)
}
release_key() {
    kill "$HELD_PID" 2>/dev/null || true
    wait "$HELD_PID" 2>/dev/null || true
    xdotool keyup "$HELD_KEY" 2>/dev/null || true
}

# activate ID: raise and focus a window before keys go to it.
activate() {
    xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1" 2>/dev/null
    wait_until -t 5 bash -c "[ \"\$(xdotool getactivewindow 2>/dev/null)\" = $1 ]"
}

# keys ID KEY...: keys typed into window ID.
keys() {
    local id=$1
    shift
    activate "$id"
    xdotool key --clearmodifiers --delay 60 "$@"
}

# type_text ID TEXT
type_text() {
    activate "$1"
    xdotool type --clearmodifiers --delay 40 "$2"
}

# click ID X Y: a left click at client position X, Y of window ID.
click() {
    activate "$1"
    # No --sync: it waits in vain when the pointer is already there.
    xdotool mousemove --window "$1" "$2" "$3" sleep 0.1 click 1
}

# window_size ID: "WIDTH HEIGHT" of the client area.
window_size() {
    xdotool getwindowgeometry --shell "$1" | awk -F= '/^WIDTH/{w=$2} /^HEIGHT/{h=$2} END{print w, h}'
}

# frame_geometry ID: "X Y WIDTH HEIGHT" of the window with its frame, on the screen.
frame_geometry() {
    local frame=$1 parent
    # Walk up to the child of the root: the window manager's frame.
    while parent=$(xwininfo -children -id "$frame" 2>/dev/null | awk '/Parent window id:/{print $4}') &&
        [ -n "$parent" ] && ! xwininfo -id "$parent" 2>/dev/null | grep -q '(the root window)'; do
        frame=$parent
    done
    xwininfo -id "$frame" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4}
        /^ *Width:/{w=$2} /^ *Height:/{h=$2} END{print x, y, w, h}'
}

# close_app: closes the main window as an operator does (the window manager's
# close) and waits until the program ended.
close_app() {
    # On a loaded machine the window manager may miss a key press that comes
    # right after the activation: ask again a few times before giving up.
    local try
    for try in 1 2 3; do
        activate "$MAIN"
        xdotool key --clearmodifiers alt+F4
        wait_until -t 10 bash -c "! kill -0 $APP_PID 2>/dev/null" && break
    done
    wait_app_exit
}

# ---- colours on the window ------------------------------------------------------

STATUS_STRIP=270x24+350+590 # the status line, right of "Advanced Terminal Entry"
RED='(r>0.45&&g<0.3&&b<0.3)'

# count_pixels GEOMETRY FX: pixels of the main window's region that FX picks.
count_pixels() {
    import -window "$MAIN" "$E2E_WORK/win.png" 2>/dev/null || {
        echo 0
        return
    }
    convert "$E2E_WORK/win.png" -crop "$1" +repage -fx "$2?1:0" -format "%[fx:round(mean*w*h)]" info:
}
status_red() { [ "$(count_pixels "$STATUS_STRIP" "$RED")" -ge 50 ]; }
status_plain() { [ "$(count_pixels "$STATUS_STRIP" "$RED")" -lt 10 ]; }

# ---- places on the front panel ------------------------------------------------
# Client positions in the main window (620 x 624 client area, menu bar on top,
# fonts from scripts/deps.sh), taken from the layout in
# src/panel/VTLK40_Main_Layout.cpp and the menu bar's drawn titles.
MENU_Y=8
MENU_FILE_X=20
MENU_STORAGE_X=64
MENU_TOOLS_X=114
TAB_CH_B=(90 363)            # "Ch B" of the channel pages
DELAY_UP=(191 428)           # up button of the shown channel's delay editor
CHMODE_ARROW=(309 435)       # drop-down arrow of the shown channel's mode list

# window_count: the program's visible windows, menus and drop-down lists included.
window_count() { xdotool search --onlyvisible --pid "$APP_PID" 2>/dev/null | wc -l; }

# wait_popup: until a menu or drop-down list opened over the main window.
# (A function, so that wait_until counts anew each time it polls.)
popup_shown() { [ "$(window_count)" -ge 2 ]; }
wait_popup() { wait_until -t 10 popup_shown; }

# menu TITLE_X KEY...: opens the menu whose title is at TITLE_X and walks it
# with keys (Down to the item, Right into a submenu, Return to choose).
menu() {
    local x=$1
    shift
    click "$MAIN" "$x" "$MENU_Y"
    wait_popup || {
        fail "menu opened at x=$x"
        return 1
    }
    xdotool key --clearmodifiers --delay 80 "$@"
}

# ---- keys held at start ----------------------------------------------------

# x_autorepeat on|off: the X server's key repeat, through Xlib.
x_autorepeat() {
    if command -v xset >/dev/null; then
        xset r "$1"
    elif command -v python3 >/dev/null; then
        python3 - "$1" <<'PY'
import ctypes, sys
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
d = ctypes.c_void_p(x.XOpenDisplay(None))
(x.XAutoRepeatOn if sys.argv[1] == "on" else x.XAutoRepeatOff)(d)
x.XCloseDisplay(d)
PY
    fi
}
