#!/usr/bin/env bash
# A long fault campaign: vtlk40-chaos with seed S, S+1, ... (each for at most
# PER minutes, or until its first violation) until N minutes have passed.
# Every run's output, its replay files and a summary of the figures (steps,
# actions and faults by kind, violations) go to OUT.
#   scripts/chaos.sh --minutes N --seed S [--per-seed-minutes PER] [--out OUT]
#                    [--build DIR] [-- more vtlk40-chaos options]
# Replay a violation: build/tests/chaos/vtlk40-chaos --replay OUT/chaos-replay-S-1.txt
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=10
seed=1
per=5
out=chaos-runs/$(date +%Y%m%d-%H%M%S)
build=build
extra=()
while [ $# -gt 0 ]; do
    case "$1" in
    --minutes) minutes=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --per-seed-minutes) per=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --) shift; extra=("$@"); break ;;
    *) echo "chaos.sh: unknown option $1" >&2; exit 2 ;;
    esac
done
case "$minutes$seed$per" in
*[!0-9]*) echo "chaos.sh: --minutes, --seed and --per-seed-minutes take whole numbers" >&2; exit 2 ;;
esac
chaos=$build/tests/chaos/vtlk40-chaos
if [ ! -x "$chaos" ]; then
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$build" -j"$(nproc)" --target vtlk40-chaos
fi
mkdir -p "$out/bin"
out=$(cd "$out" && pwd)
# Run copies: a rebuild during a long campaign must not replace them under it.
cp "$chaos" "$build/vtlk40-sim" "$out/bin/"
chaos=$out/bin/vtlk40-chaos
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
end=$(($(date +%s) + minutes * 60))
status=0
while [ "$(date +%s)" -lt "$end" ]; do
    left=$((end - $(date +%s)))
    seconds=$((per * 60 < left ? per * 60 : left))
    [ "$seconds" -ge 20 ] || break
    echo "seed $seed: $seconds s"
    if ! "$chaos" --seed "$seed" --seconds "$seconds" --out "$out" --sim "$out/bin/vtlk40-sim" \
        "${extra[@]}" \
        >"$out/seed-$seed.log" 2>&1; then
        status=1
        grep -h '^VIOLATION' "$out/seed-$seed.log" | cut -c1-400 || true
    fi
    seed=$((seed + 1))
done
scripts/chaos_summary.sh "$out" | tee "$out/summary.txt"
exit $status
