#!/usr/bin/env bash
# Starts a private Xvfb display with openbox; sourced by test.sh and run.sh.
vtlk40_start_xvfb() {
    local n
    for n in $(seq 90 130); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
    done
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    VTLK40_XVFB_PID=$!
    export DISPLAY=":$n"
    for _ in $(seq 1 100); do
        xdpyinfo >/dev/null 2>&1 && break
        sleep 0.1
    done
    openbox >/dev/null 2>&1 &
    VTLK40_WM_PID=$!
    # The window manager is up once it names itself on the root window.
    for _ in $(seq 1 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
        sleep 0.1
    done
    unset QT_QPA_PLATFORM
}
vtlk40_stop_xvfb() {
    kill "${VTLK40_WM_PID:-}" "${VTLK40_XVFB_PID:-}" 2>/dev/null || true
    wait 2>/dev/null || true
}
