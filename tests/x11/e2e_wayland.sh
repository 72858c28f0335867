#!/usr/bin/env bash
# The program as a Wayland client: a headless weston is the only display, the
# program runs on Qt's Wayland platform, finds the simulator by its scan and
# reads it back (the 99 queries reach the simulator). Run twice: with
# QT_QPA_PLATFORM=wayland, and with WAYLAND_DISPLAY alone, where the program
# must pick Wayland itself. Skipped (status 77) where weston cannot start.
. "$(dirname "$0")/lib/e2e.sh"

skip() {
    echo "skipped: $1"
    exit 77
}
command -v weston >/dev/null || skip "weston is not installed (Debian package weston)"

runtime=$E2E_WORK/xdg-runtime
mkdir -m 700 "$runtime"
socket=wayland-vtlk40
XDG_RUNTIME_DIR=$runtime weston --backend=headless-backend.so --socket=$socket \
    --idle-time=0 --no-config >"$E2E_WORK/weston.log" 2>&1 &
E2E_PIDS+=($!)
if ! wait_until -t 20 test -S "$runtime/$socket"; then
    tail -5 "$E2E_WORK/weston.log"
    skip "headless weston did not start in this environment"
fi

# wayland_app [ENV...]: the program with no X display, only the compositor.
wayland_app() {
    (cd "$E2E_RUN" && exec env -u DISPLAY "$@" XDG_RUNTIME_DIR="$runtime" \
        WAYLAND_DISPLAY=$socket VTLK40_PORT_DIR="$E2E_PORTS" "$VTLK40_BIN") >"$E2E_WORK/app.log" 2>&1 &
    APP_PID=$!
}

readback_reaches_simulator() {
    local what=$1
    start_sim 5
    shift
    wayland_app "$@"
    wait_wire 5 103
    { scan_lines; echo "*IDN?"; readback_lines; } >"$E2E_WORK/expected.txt"
    wire 5 | head -103 >"$E2E_WORK/actual.txt"
    check_lines "$what: the scan, then the 99 read-back queries reach the simulator" \
        "$E2E_WORK/expected.txt" "$E2E_WORK/actual.txt"
    check "$what: the program still runs (no abort)" app_running
    check "$what: a Wayland client (Qt's Wayland plugin loaded)" \
        grep -q libQt6WaylandClient "/proc/$APP_PID/maps"
    kill "$APP_PID" 2>/dev/null
    wait "$APP_PID" 2>/dev/null
    APP_PID=""
    stop_sims
}

readback_reaches_simulator "QT_QPA_PLATFORM=wayland" QT_QPA_PLATFORM=wayland
readback_reaches_simulator "WAYLAND_DISPLAY alone" -u QT_QPA_PLATFORM

e2e_finish
