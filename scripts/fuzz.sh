#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each for
# SECONDS (default 30) from its seed corpus in fuzz/corpus/<target>/. New
# inputs go to build-fuzz/corpus/<target>/; a crash leaves its input in
# build-fuzz/artifacts/ and fails the script.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
shift || true
builddir=build-fuzz
CC=${FUZZ_CC:-clang} CXX=${FUZZ_CXX:-clang++} cmake -S . -B "$builddir" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVTLK40_FUZZ=ON -DVTLK40_TESTS=OFF >/dev/null
cmake --build "$builddir" -j"$(nproc)" --target fuzzers

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for src in fuzz/fuzz_*.cpp; do
        targets+=("$(basename "$src" .cpp)")
    done
fi

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:${LSAN_OPTIONS:-}"
mkdir -p "$builddir/artifacts"
status=0
for t in "${targets[@]}"; do
    seeds=fuzz/corpus/${t#fuzz_}
    work=$builddir/corpus/${t#fuzz_}
    mkdir -p "$work"
    [ -d "$seeds" ] || seeds=
    echo "== $t for ${seconds}s"
    if ! "$builddir/fuzz/$t" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$builddir/artifacts/$t-" \
        "$work" $seeds 2>"$builddir/$t.log"; then
        echo "!! $t failed; see $builddir/$t.log and $builddir/artifacts/"
        tail -40 "$builddir/$t.log"
        status=1
    else
        grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb" "$builddir/$t.log" || true
    fi
done
exit $status
