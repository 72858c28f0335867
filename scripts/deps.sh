#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs, only those missing.
# Sourced by run.sh and test.sh.
vtlk40_install_deps() {
    local pkgs=(cmake g++ make pkg-config qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev
        libjpeg62-turbo-dev libx11-dev libgtest-dev libgmock-dev
        xvfb xauth xdotool xclip openbox x11-utils imagemagick libjpeg-turbo-progs
        fonts-dejavu-core fonts-wine socat
        dbus-daemon at-spi2-core dpkg-dev file appstream desktop-file-utils groff-base
        python3-pyvisa python3-pyvisa-py python3-serial qt6-wayland weston "$@")
    local missing=()
    for p in "${pkgs[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq || true
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
