#!/usr/bin/env bash
# Builds the two Debian packages from a finished build, unpacks them into a
# private folder (nothing is installed on the system) and checks what a user
# of them gets: the programs run, the desktop entry, the metainfo and the man
# pages pass their validators, and each package holds only its own files.
#   packaging/test_package.sh BUILD_DIR
set -uo pipefail
build=$(realpath "${1:?usage: test_package.sh BUILD_DIR}")
work=$(mktemp -d /tmp/vtlk40-package.XXXXXX)
trap 'rm -rf "$work"' EXIT
failed=0
pass() { echo "ok   - $1"; }
fail() {
    echo "FAIL - $1"
    failed=$((failed + 1))
}
check() {
    local what=$1
    shift
    if "$@" >"$work/out.txt" 2>&1; then pass "$what"; else
        fail "$what"
        sed 's/^/       /' "$work/out.txt" | head -20
    fi
}

(cd "$build" && cpack -G DEB -B "$work/debs") >"$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log"
    echo "FAIL - cpack -G DEB"
    exit 1
}
program_deb=$(ls "$work"/debs/vtlk40_*.deb 2>/dev/null)
sim_deb=$(ls "$work"/debs/vtlk40-sim_*.deb 2>/dev/null)
[ -f "$program_deb" ] && [ -f "$sim_deb" ] || {
    ls -l "$work/debs"
    echo "FAIL - two packages, vtlk40 and vtlk40-sim"
    exit 1
}
pass "two packages: $(basename "$program_deb") $(basename "$sim_deb")"

check "the program's package depends on Qt Widgets" \
    bash -c "dpkg-deb -f '$program_deb' Depends | grep -q libqt6widgets6"
check "the simulator's package depends on Qt Core" \
    bash -c "dpkg-deb -f '$sim_deb' Depends | grep -q libqt6core6"
check "the program's package recommends Qt's Wayland plugin" \
    bash -c "dpkg-deb -f '$program_deb' Recommends | grep -q qt6-wayland"
for deb in "$program_deb" "$sim_deb"; do
    check "$(basename "$deb"): the version carries a Debian revision" \
        bash -c "dpkg-deb -f '$deb' Version | grep -qE '^[0-9.]+-[0-9]+$'"
    check "$(basename "$deb"): no placeholder address in the control fields" \
        bash -c "! dpkg-deb -f '$deb' | grep -q example.org"
done

root=$work/root
dpkg-deb -x "$program_deb" "$root"
dpkg-deb -c "$program_deb" | awk '{print $6}' >"$work/program.txt"
dpkg-deb -c "$sim_deb" | awk '{print $6}' >"$work/sim.txt"
dpkg-deb -x "$sim_deb" "$root"

metainfo=$(ls "$root"/usr/share/metainfo/*.metainfo.xml 2>/dev/null | head -1)
for f in usr/bin/vtlk40 usr/share/applications/vtlk40.desktop \
    usr/share/icons/hicolor/64x64/apps/vtlk40.png usr/share/icons/hicolor/scalable/apps/vtlk40.svg \
    usr/share/man/man1/vtlk40.1.gz usr/share/doc/vtlk40/copyright \
    usr/share/doc/vtlk40/60-vtlk40.rules usr/share/doc/vtlk40/README.md.gz \
    usr/share/doc/vtlk40/changelog.Debian.gz; do
    check "the program's package holds /$f" grep -qx "./$f" "$work/program.txt"
done
check "the program's package holds the AppStream metainfo" \
    grep -qE '^\./usr/share/metainfo/.+\.metainfo\.xml$' "$work/program.txt"
for f in usr/bin/vtlk40-sim usr/share/man/man1/vtlk40-sim.1.gz usr/share/doc/vtlk40-sim/copyright \
    usr/share/doc/vtlk40-sim/changelog.Debian.gz; do
    check "the simulator's package holds /$f" grep -qx "./$f" "$work/sim.txt"
done
check "the simulator is not in the program's package" bash -c "! grep -q vtlk40-sim '$work/program.txt'"
check "the program is not in the simulator's package" bash -c "! grep -qx './usr/bin/vtlk40' '$work/sim.txt'"

for bin in vtlk40 vtlk40-sim; do
    check "$bin is stripped" bash -c "file -L '$root/usr/bin/$bin' | grep -q ', stripped'"
    echo "       $bin: $(stat -c %s "$root/usr/bin/$bin") bytes (build: $(stat -c %s "$build/$bin"))"
done

# Without a display, as a packager's build machine runs them.
check "the unpacked vtlk40 --version" bash -c \
    "env -u DISPLAY -u WAYLAND_DISPLAY '$root/usr/bin/vtlk40' --version | grep -qx 'vtlk40 [0-9.]*'"
check "the unpacked vtlk40-sim --help" bash -c \
    "'$root/usr/bin/vtlk40-sim' --help | grep -q '^Usage: vtlk40-sim'"

check "desktop-file-validate" desktop-file-validate "$root/usr/share/applications/vtlk40.desktop"
check "appstreamcli validate --no-net" appstreamcli validate --no-net "$metainfo"
# A screenshot only where a distributor gave its address; never a made-up one.
if grep -q '^VTLK40_SCREENSHOT_URL:STRING=.' "$build/CMakeCache.txt"; then
    check "the metainfo names a screenshot" grep -q '<image>https://' "$metainfo"
else
    check "the metainfo names no screenshot address" bash -c "! grep -q '<image>' '$metainfo'"
fi
check "the changelog names the package's version" bash -c \
    "zcat '$root/usr/share/doc/vtlk40/changelog.Debian.gz' | head -1 | grep -qF \"(\$(dpkg-deb -f '$program_deb' Version))\""
check "the metainfo launches the desktop entry" grep -q '>vtlk40.desktop</launchable>' "$metainfo"
for page in vtlk40 vtlk40-sim; do
    check "man page $page.1 formats without warnings" bash -c \
        "zcat '$root/usr/share/man/man1/$page.1.gz' | LC_ALL=C.UTF-8 groff -man -ww -z 2>&1 | (! grep .)"
done

if [ "$failed" -ne 0 ]; then
    echo "FAILED: $failed check(s)"
    exit 1
fi
echo "all checks passed"
