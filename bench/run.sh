#!/usr/bin/env bash
# Builds and runs the benchmarks; every figure is printed as min / median /
# max of several runs beside its goal. Without a display a private Xvfb (with
# openbox) is started for the figures of the real program.
#   bench/run.sh [BUILD_DIR] [--idle-seconds N] [--soak-minutes N] [--soak-edit-ms MS]
# The soak's goal is an hour at one edit a second (--soak-minutes 60); a
# shorter soak prints the growth per edit carried over to the hour.
set -euo pipefail
cd "$(dirname "$0")/.."
builddir=build
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then
    builddir=$1
    shift
fi
idle=10 soak=5 soak_edit_ms=1000
while [ $# -gt 0 ]; do
    case $1 in
    --idle-seconds) idle=$2 ;;
    --soak-minutes) soak=$2 ;;
    --soak-edit-ms) soak_edit_ms=$2 ;;
    *) echo "unknown option $1" >&2 && exit 2 ;;
    esac
    shift 2
done
cmake -S . -B "$builddir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$builddir" -j"$(nproc)" --target bench_link bench_panel bench_diagram bench_stall \
    bench_soak vtlk40 vtlk40-sim
cmake --build "$builddir" -j"$(nproc)" --target bench_remote
cmake --build "$builddir" -j"$(nproc)" --target bench_scan bench_terminal
cmake --build "$builddir" -j"$(nproc)" --target bench_preview bench_counters
started=0
if [ -z "${DISPLAY:-}" ]; then
    . scripts/xvfb.sh
    vtlk40_start_xvfb
    started=1
fi
echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
status=0
"$builddir/bench/bench_link" || status=1
QT_QPA_PLATFORM=offscreen "$builddir/bench/bench_panel" --idle-seconds "$idle" || status=1
QT_QPA_PLATFORM=offscreen "$builddir/bench/bench_terminal" || status=1
for scale in 1 2; do
    QT_QPA_PLATFORM=offscreen QT_SCALE_FACTOR=$scale "$builddir/bench/bench_diagram" || status=1
    QT_QPA_PLATFORM=offscreen QT_SCALE_FACTOR=$scale "$builddir/bench/bench_counters" || status=1
done
QT_QPA_PLATFORM=offscreen "$builddir/bench/bench_stall" || status=1
QT_QPA_PLATFORM=offscreen "$builddir/bench/bench_soak" --minutes "$soak" --edit-ms "$soak_edit_ms" ||
    status=1
QT_QPA_PLATFORM=offscreen "$builddir/bench/bench_remote" || status=1
"$builddir/bench/bench_scan" || status=1
"$builddir/bench/bench_preview" || status=1
[ $started = 1 ] && vtlk40_stop_xvfb
exit $status
