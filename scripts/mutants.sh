#!/usr/bin/env bash
# Does the fault campaign catch what it claims to? Each planted fault under
# tests/chaos/mutants/ (NAME.patch, a small change of the panel) is applied
# to a scratch copy of this tree, the campaign is built with it and run on
# fixed seeds until a check fires. For each mutant it prints caught or
# missed, the seed, the time to catch (the seconds of the seeds run before
# it included) and the check that fired. A patch that no longer applies (the
# code it changes moved) or no longer builds is said so, not counted.
#
#   scripts/mutants.sh [--seconds N] [--seeds "S ..."] [--only NAME,...]
#                      [--scratch DIR] [--no-baseline] [-j N]
#                      [-- more vtlk40-chaos options]
#
# Before the mutants the unchanged tree runs on the same seeds (the
# baseline): a mutant caught where the baseline also fails proves nothing.
# A mutant's patch may name campaign options it needs in a line
# "# chaos: --with terminal-set". Stalls and memory are not judged here
# (--gate stall,flat): the planted faults are about truth, and a loaded
# machine would make timing fire on its own.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$(pwd)
seconds=120
seeds="1 2 3"
only=""
scratch=$src/build-mutants
baseline=1
jobs=2
extra=()
while [ $# -gt 0 ]; do
    case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --seeds) seeds=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    --scratch) scratch=$2; shift 2 ;;
    --no-baseline) baseline=0; shift ;;
    -j) jobs=$2; shift 2 ;;
    --) shift; extra=("$@"); break ;;
    -h | --help) sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "mutants.sh: unknown option $1" >&2; exit 2 ;;
    esac
done
case "$seconds$jobs${seeds// /}" in
*[!0-9]*) echo "mutants.sh: --seconds, -j and --seeds take whole numbers" >&2; exit 2 ;;
esac

tree=$scratch/tree
# Laid out as this tree is (build/ beside src/), so the compiler cache
# shared across trees serves the unchanged files.
build=$tree/build
out=$scratch/runs/$(date +%Y%m%d-%H%M%S)
mkdir -p "$tree" "$out"

# The tracked files as they are now, uncommitted edits included; times are
# kept, so an unchanged file is not built again.
git ls-files -z | tar --null -T - -cf - | tar -xf - -C "$tree"
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$tree" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
        >"$out/configure.log" 2>&1 || { echo "mutants.sh: configure failed, see $out/configure.log" >&2; exit 2; }
fi
chaos=$build/tests/chaos/vtlk40-chaos
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

applied=""
revert() {
    if [ -n "$applied" ]; then
        patch -s -p1 -R -d "$tree" --no-backup-if-mismatch <"$applied" >/dev/null || true
        applied=""
    fi
}
trap revert EXIT

# Runs the seeds in turn until one finds a violation. Sets result, seed_hit,
# catch_s and check_hit.
campaign() {
    local name=$1
    shift
    local before=0 s log rc
    result=missed seed_hit=- catch_s=- check_hit=-
    for s in $seeds; do
        log=$out/$name-seed$s.log
        rc=0
        timeout $((seconds + 600)) "$chaos" --seed "$s" --seconds "$seconds" --out "$out" \
            --sim "$build/vtlk40-sim" --gate stall,flat "$@" "${extra[@]}" >"$log" 2>&1 || rc=$?
        if [ "$rc" -eq 1 ] && grep -q '^VIOLATION' "$log"; then
            local first t
            first=$(grep -m1 '^VIOLATION' "$log")
            t=$(sed -n 's/^VIOLATION seed [0-9]* after step [0-9]* (\([0-9.]*\) s).*/\1/p' <<<"$first")
            check_hit=$(sed -n 's/^VIOLATION seed [0-9]* after step [0-9]* ([0-9.]* s): \([a-z-]*\):.*/\1/p' <<<"$first")
            result=caught seed_hit=$s
            catch_s=$(awk -v b="$before" -v t="${t:-0}" 'BEGIN { printf "%.1f", b + t }')
            return
        elif [ "$rc" -ne 0 ]; then
            result="error($rc)" seed_hit=$s
            return
        fi
        before=$((before + seconds))
    done
}

row() { printf '%-28s %-14s %-5s %-10s %s\n' "$@" | tee -a "$out/summary.txt"; }

build_chaos() {
    cmake --build "$build" -j"$jobs" --target vtlk40-chaos >"$out/$1-build.log" 2>&1
}

echo "mutants: seeds $seeds, $seconds s each; logs in $out"
row mutant result seed time check
if [ "$baseline" = 1 ]; then
    if ! build_chaos baseline; then
        echo "mutants.sh: the unchanged tree does not build, see $out/baseline-build.log" >&2
        exit 2
    fi
    campaign baseline
    row "(baseline)" "$([ "$result" = missed ] && echo clean || echo "$result")" "$seed_hit" \
        "$catch_s" "$check_hit"
    if [ "$result" != missed ]; then
        echo "the unchanged tree fails too: a catch by $check_hit proves nothing; mend it or" \
            "gate it (-- --gate stall,flat,$check_hit)" | tee -a "$out/summary.txt"
    fi
fi

caught=0 total=0 stale=0
for patchfile in "$src"/tests/chaos/mutants/*.patch; do
    name=$(basename "$patchfile" .patch)
    if [ -n "$only" ] && [[ ",$only," != *",$name,"* ]]; then
        continue
    fi
    if ! patch -s -p1 -d "$tree" --dry-run --forward --no-backup-if-mismatch <"$patchfile" \
        >"$out/$name-patch.log" 2>&1; then
        row "$name" "NO-LONGER-APPLIES" - - "(see $out/$name-patch.log)"
        stale=$((stale + 1))
        continue
    fi
    patch -s -p1 -d "$tree" --forward --no-backup-if-mismatch <"$patchfile" >/dev/null
    applied=$patchfile
    # Options the mutant needs, from its "# chaos:" line.
    read -r -a opts <<<"$(sed -n 's/^# chaos: //p' "$patchfile" | head -n1)"
    if ! build_chaos "$name"; then
        row "$name" "DOES-NOT-BUILD" - - "(see $out/$name-build.log)"
        stale=$((stale + 1))
        revert
        continue
    fi
    campaign "$name" "${opts[@]}"
    revert
    total=$((total + 1))
    [ "$result" = caught ] && caught=$((caught + 1))
    row "$name" "$result" "$seed_hit" "$([ "$catch_s" = - ] && echo - || echo "$catch_s s")" \
        "$check_hit"
done
# The tree as it was, for the next run's incremental build.
build_chaos restore || true
echo "caught $caught of $total; $stale no longer apply or build" | tee -a "$out/summary.txt"
