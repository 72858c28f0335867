#!/usr/bin/env bash
# The spin editors through the AT-SPI bridge on a real X server: a private
# session bus with the accessibility bus, so that Qt's bridge is active and
# value changes are sent on as events (DISPLAY is provided by test.sh).
set -euo pipefail
bin="$(dirname "$VTLK40_BIN")/tests/test_accessibility"
launcher=/usr/libexec/at-spi-bus-launcher
[ -x "$bin" ] || { echo "missing $bin" >&2; exit 1; }
[ -x "$launcher" ] || { echo "missing $launcher (at-spi2-core)" >&2; exit 1; }
[ -n "${DISPLAY:-}" ] || { echo "no DISPLAY" >&2; exit 1; }
# The bridge speaks only while a screen reader is said to listen; none does here.
export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
exec dbus-run-session -- bash -c '
    "$1" & launcher=$!
    "$2"; status=$?
    kill $launcher 2>/dev/null; wait $launcher 2>/dev/null
    exit $status' bash "$launcher" "$bin" 2> >(grep -v "Failed to set fd limit" >&2)
