#!/usr/bin/env bash
# The window picture on a real X server: run the on-screen capture tests
# (DISPLAY and the window manager are provided by test.sh).
set -euo pipefail
bin="$(dirname "$VTLK40_BIN")/tests/test_capture_x11"
[ -x "$bin" ] || { echo "missing $bin" >&2; exit 1; }
[ -n "${DISPLAY:-}" ] || { echo "no DISPLAY" >&2; exit 1; }
QT_QPA_PLATFORM=xcb exec "$bin"
