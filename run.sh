#!/usr/bin/env bash
# Installs what is missing, builds, starts the instrument simulator on a
# private port folder as COM5 and opens the front panel against it.
#   ./run.sh --hardware   opens the front panel alone, for a real instrument
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh
vtlk40_install_deps
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"

if [ "${1:-}" = "--hardware" ]; then
    exec build/vtlk40
fi

portdir=$(mktemp -d /tmp/vtlk40-ports.XXXXXX)
transcript="$portdir/transcript.txt"
build/vtlk40-sim --port-dir "$portdir" --com 5 --transcript "$transcript" &
sim=$!
trap 'kill $sim 2>/dev/null || true; wait $sim 2>/dev/null || true; rm -rf "$portdir"' EXIT
for _ in $(seq 1 50); do [ -e "$portdir/COM5" ] && break; sleep 0.1; done
echo "Simulator on $portdir/COM5 -> $(readlink "$portdir/COM5" 2>/dev/null || echo '?')"
echo "Transcript of what the front panel sends: $transcript"
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "No display. To run under a virtual X server:  xvfb-run -a ./run.sh"
    exit 1
fi
VTLK40_PORT_DIR="$portdir" build/vtlk40
