#!/usr/bin/env bash
# Starts a private Xvfb display with openbox; sourced by test.sh and bench/run.sh.
#
# The end-to-end scripts close windows and activate them through the window
# manager, so a display without one fails every script slowly. The start
# therefore waits for both, says why when either does not come, and a keeper
# starts openbox again should it end while the tests run.

# vtlk40_wm_up: a window manager names itself on the root window, and the
# window it names exists (the property outlives a window manager that ended).
vtlk40_wm_up() {
    local id
    id=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | awk '/window id/{print $NF}')
    [ -n "$id" ] && xwininfo -id "$id" >/dev/null 2>&1
}

vtlk40_start_wm() {
    openbox >>"$VTLK40_X_LOG" 2>&1 &
    VTLK40_WM_PID=$!
    local i
    for i in $(seq 1 300); do
        kill -0 "$VTLK40_WM_PID" 2>/dev/null || return 1
        vtlk40_wm_up && return 0
        sleep 0.1
    done
    return 1
}

vtlk40_start_xvfb() {
    VTLK40_X_LOG=$(mktemp /tmp/vtlk40-x.XXXXXX.log)
    local fdfile i n=""
    fdfile=$(mktemp /tmp/vtlk40-xdisplay.XXXXXX)
    # Xvfb picks a free display itself and writes its number once it accepts
    # clients: no race with another server starting beside it.
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fdfile" >>"$VTLK40_X_LOG" 2>&1 &
    VTLK40_XVFB_PID=$!
    for i in $(seq 1 600); do
        n=$(tr -dc 0-9 <"$fdfile")
        [ -n "$n" ] && break
        kill -0 "$VTLK40_XVFB_PID" 2>/dev/null || break
        sleep 0.1
    done
    rm -f "$fdfile"
    if [ -z "$n" ]; then
        echo "Xvfb did not start; its output:" >&2
        cat "$VTLK40_X_LOG" >&2
        return 1
    fi
    export DISPLAY=":$n"
    unset QT_QPA_PLATFORM
    local try
    for try in 1 2 3; do
        vtlk40_start_wm && break
        echo "openbox is not up on $DISPLAY (try $try); its output:" >&2
        cat "$VTLK40_X_LOG" >&2
        kill "$VTLK40_WM_PID" 2>/dev/null || true
        wait "$VTLK40_WM_PID" 2>/dev/null || true
    done
    vtlk40_wm_up || {
        echo "no window manager on $DISPLAY" >&2
        return 1
    }
    # The keeper: should openbox end, say so where the test output is read and
    # start it again, so one lost window manager fails one script, not all.
    (
        while kill -0 "$VTLK40_XVFB_PID" 2>/dev/null; do
            # Asked of the display, not of a process id: an openbox that ended
            # stays a process until its parent waits for it.
            if ! vtlk40_wm_up; then
                echo "openbox ended on $DISPLAY; starting it again" >&2
                vtlk40_start_wm || echo "openbox did not come back on $DISPLAY" >&2
            fi
            sleep 1
        done
    ) &
    VTLK40_KEEPER_PID=$!
    return 0
}

vtlk40_stop_xvfb() {
    kill "${VTLK40_KEEPER_PID:-}" 2>/dev/null || true
    wait "${VTLK40_KEEPER_PID:-}" 2>/dev/null || true
    # An openbox the keeper started ends with its display.
    kill "${VTLK40_WM_PID:-}" "${VTLK40_XVFB_PID:-}" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -f "${VTLK40_X_LOG:-}"
}
