#!/usr/bin/env bash
# Installs what is missing, builds into build/ and runs every test.
#   SANITIZE=1 ./test.sh   AddressSanitizer + UBSan + LeakSanitizer build in build-asan/
#   FUZZ=1 ./test.sh       also builds the fuzzers with clang and runs each for FUZZ_SECONDS (30)
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh
extra=()
[ "${FUZZ:-0}" = 1 ] && extra+=(clang libclang-rt-14-dev)
vtlk40_install_deps "${extra[@]}"

builddir=build
cmake_args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [ "${SANITIZE:-0}" = 1 ]; then
    builddir=build-asan
    cmake_args+=(-DVTLK40_SANITIZE=ON)
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp"
fi
jobs=$(nproc)
cmake -S . -B "$builddir" "${cmake_args[@]}" >/dev/null
cmake --build "$builddir" -j"$jobs"

status=0
# Tests that run offscreen.
(cd "$builddir" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs" -LE x11) || status=1

# Tests that need a real X server: a private Xvfb with a window manager.
if (cd "$builddir" && ctest -N -L x11 | grep -q "Total Tests: [1-9]"); then
    . scripts/xvfb.sh
    if vtlk40_start_xvfb; then
        (cd "$builddir" && ctest --output-on-failure -L x11) || status=1
    else
        echo "the X11 tests did not run: no display with a window manager" >&2
        status=1
    fi
    vtlk40_stop_xvfb
fi

if [ "${FUZZ:-0}" = 1 ]; then
    scripts/fuzz.sh "${FUZZ_SECONDS:-30}" || status=1
fi
exit $status
