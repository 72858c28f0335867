#!/usr/bin/env bash
# Builds and runs the benchmarks; without a display a private Xvfb (with
# openbox) is started for the start-up figure.
#   bench/run.sh [BUILD_DIR] [--idle-seconds N]
set -euo pipefail
cd "$(dirname "$0")/.."
builddir=${1:-build}
shift || true
cmake -S . -B "$builddir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$builddir" -j"$(nproc)" --target bench_link bench_panel bench_diagram bench_stall vtlk40 vtlk40-sim
cmake --build "$builddir" -j"$(nproc)" --target bench_scan
started=0
if [ -z "${DISPLAY:-}" ]; then
    . scripts/xvfb.sh
    vtlk40_start_xvfb
    started=1
fi
status=0
"$builddir/bench/bench_link" || status=1
QT_QPA_PLATFORM=offscreen "$builddir/bench/bench_panel" "$@" || status=1
QT_QPA_PLATFORM=offscreen "$builddir/bench/bench_diagram" || status=1
QT_QPA_PLATFORM=offscreen "$builddir/bench/bench_stall" || status=1
"$builddir/bench/bench_scan" || status=1
[ $started = 1 ] && vtlk40_stop_xvfb
exit $status
