#!/usr/bin/env bash
# Installs what is missing, builds, starts the instrument simulator on a
# private port folder as COM5 and opens the front panel against it; closing
# the window stops the simulator.
#   ./run.sh                     front panel + simulator
#   ./run.sh --resolution 5 ...  the same, with these options for the simulator
#                                (build/vtlk40-sim --help lists them)
#   ./run.sh --hardware          front panel alone, for a real instrument
set -euo pipefail
cd "$(dirname "$0")"

case "${1:-}" in
-h | --help)
    sed -n '2,8s/^# \{0,1\}//p' "$0"
    exit 0
    ;;
esac

# Before minutes of building: the window needs an X display or a Wayland
# compositor.
no_display() {
    echo "No display${DISPLAY:+ (cannot open X display $DISPLAY)}: the front panel needs an X display or a Wayland session." >&2
    echo "To run it on a virtual X server instead:" >&2
    echo "    xvfb-run -a -s '-screen 0 1280x1024x24' ./run.sh${*:+ $*}" >&2
    exit 1
}
if [ -z "${WAYLAND_DISPLAY:-}" ]; then
    [ -n "${DISPLAY:-}" ] || no_display "$@"
    if command -v xdpyinfo >/dev/null; then
        xdpyinfo >/dev/null 2>&1 || no_display "$@"
    fi
fi

. scripts/deps.sh
vtlk40_install_deps
# A build folder configured for another copy of the tree (copied or moved)
# is configured again; CMake would refuse it.
if [ -f build/CMakeCache.txt ] &&
    ! grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$PWD" build/CMakeCache.txt; then
    echo "build/ belongs to another copy of the tree: configuring it again" >&2
    rm -rf build/CMakeCache.txt build/CMakeFiles
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target vtlk40 vtlk40-sim

if [ "${1:-}" = "--hardware" ]; then
    # The program's log and screen shot files land in the current directory.
    exec build/vtlk40
fi

portdir=$(mktemp -d /tmp/vtlk40-ports.XXXXXX)
transcript=$(mktemp /tmp/vtlk40-transcript.XXXXXX.txt)
sim=""
cleanup() {
    if [ -n "$sim" ]; then
        kill "$sim" 2>/dev/null || true
        wait "$sim" 2>/dev/null || true
    fi
    rm -rf "$portdir"
    echo "Transcript of what the front panel sent: $transcript"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The simulator prints its pseudo-terminal on its first line once it listens.
exec 3< <(exec build/vtlk40-sim --port-dir "$portdir" --com 5 --transcript "$transcript" "$@")
sim=$!
if ! IFS= read -r -t 10 device <&3; then
    echo "The simulator did not start." >&2
    exit 1
fi
echo "Simulator: $portdir/COM5 -> $device"
echo "Transcript of what the front panel sends: $transcript"

VTLK40_PORT_DIR="$portdir" build/vtlk40 || true

# File > Restart App starts a new copy and ends this one: the simulator stays
# up for as long as a copy started on this port folder runs.
copies_running() {
    local env
    for env in /proc/[0-9]*/environ; do
        [ -r "$env" ] || continue
        { tr '\0' '\n' <"$env"; } 2>/dev/null | grep -qxF "VTLK40_PORT_DIR=$portdir" || continue
        [ "$(readlink "${env%/environ}/exe" 2>/dev/null)" = "$PWD/build/vtlk40" ] && return 0
    done
    return 1
}
while copies_running; do sleep 0.5; done
