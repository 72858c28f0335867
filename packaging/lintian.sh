#!/usr/bin/env bash
# Builds the Debian packages from a Release build and runs lintian on them, as
# a Debian reviewer would; lintian is installed when missing. Not part of
# ./test.sh: lintian is large and a Release build is a full compile.
#   packaging/lintian.sh [BUILD_DIR]    (default build-release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}

if ! command -v lintian >/dev/null; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    echo "Installing lintian"
    $sudo apt-get update -qq || true
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends lintian
fi

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVTLK40_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target vtlk40 vtlk40-sim vtlk40_man_pages vtlk40_docs

debs=$(mktemp -d /tmp/vtlk40-lintian.XXXXXX)
trap 'rm -rf "$debs"' EXIT
(cd "$build" && cpack -G DEB -B "$debs") >"$debs/cpack.log" 2>&1 || {
    cat "$debs/cpack.log"
    exit 1
}
for deb in "$debs"/*.deb; do
    echo "$(basename "$deb"): $(dpkg-deb -f "$deb" Version), Maintainer: $(dpkg-deb -f "$deb" Maintainer)"
done
# Errors and warnings fail; pedantic notes and information are shown, not counted.
if lintian --fail-on error,warning --info "$debs"/*.deb; then
    echo "lintian: no error or warning"
else
    echo "lintian: errors or warnings above" >&2
    exit 1
fi
