#!/usr/bin/env bash
# Draws the front panel's pictures with ImageMagick: the banner, the six-frame
# running-pulse animation and the window icon. Run at development time; the
# results are committed under assets/.
set -euo pipefail
out="$(cd "$(dirname "$0")/.." && pwd)/assets"
bold=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
book=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# A square pulse train as a polyline: low at y_lo, high at y_hi, each pulse
# given as "start width" in pixels.
pulse_path() { # x0 x1 y_lo y_hi pulses...
    local x0=$1 x1=$2 lo=$3 hi=$4
    shift 4
    local p="polyline $x0,$lo"
    while [ $# -gt 1 ]; do
        local s=$1 w=$2
        shift 2
        p+=" $s,$lo $s,$hi $((s + w)),$hi $((s + w)),$lo"
    done
    echo "$p $x1,$lo"
}

# Banner, 524 x 67: product name on the left, a pulse train and its delayed
# copy in the middle. The window puts the animation and the Run button over
# the right part, so nothing there needs to be seen.
train=$(pulse_path 248 412 53 17 258 10 288 10 318 10 348 10 378 10)
delayed=$(pulse_path 248 412 53 30 270 18 330 18 390 18)
grid=""
for x in 248 278 308 338 368 398; do grid+="line $x,10 $x,60 "; done
convert -size 524x67 gradient:'#0d2b52'-'#061428' \
    -fill none -stroke '#1f4d80' -strokewidth 1 -draw "$grid" \
    -stroke '#f7b538' -strokewidth 2 -draw "$delayed" \
    -stroke '#5ad2f4' -strokewidth 2 -draw "$train" \
    -stroke none -fill white -font "$bold" -pointsize 27 -annotate +12+34 'VTL K40' \
    -fill '#9cc9f0' -font "$book" -pointsize 13 -annotate +14+55 'Pulse & Delay Generator' \
    -fill none -stroke '#5ad2f4' -strokewidth 1 -draw 'line 14,41 232,41' \
    -depth 8 "$out/banner.png"

# Running pulse, six frames of 65 x 46; the train moves one sixth of its
# period per frame, so the loop is seamless.
frames=()
for i in 0 1 2 3 4 5; do
    off=$((i * 4))
    pulses=()
    for s in -24 0 24 48 72; do pulses+=($((s + 6 - off)) 10); done
    path=$(pulse_path -2 67 36 10 "${pulses[@]}")
    convert -size 65x46 xc:'#04121f' \
        -fill none -stroke '#103a2a' -strokewidth 1 \
        -draw 'line 0,23 65,23 line 16,0 16,46 line 32,0 32,46 line 48,0 48,46' \
        -stroke '#39ff88' -strokewidth 2 -draw "$path" \
        "$tmp/f$i.png"
    frames+=("$tmp/f$i.png")
done
convert -delay 10 -loop 0 "${frames[@]}" -layers Optimize "$out/pulse.gif"

# Window icon: a single pulse on a rounded tile.
icon_path=$(pulse_path 10 54 44 18 22 18)
convert -size 64x64 xc:none \
    -fill '#0d2b52' -stroke '#5ad2f4' -strokewidth 2 -draw 'roundrectangle 2,2 61,61 10,10' \
    -fill none -stroke white -strokewidth 5 -draw "stroke-linejoin round $icon_path" \
    -depth 8 "$out/vtlk40.png"
