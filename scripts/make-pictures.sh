#!/usr/bin/env bash
# Draws the program icon (assets/calvanta.png and, for the Windows build, app/windows/calvanta.ico)
# and the start-up picture (assets/Splash/splash.png) with ImageMagick. Run from anywhere.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
assets="$root/assets"
mkdir -p "$assets/Splash"

# Icon: a green sheet with a grid and a white arrow, drawn on a 64x64 grid and scaled to SIZE.
# Usage: draw_icon SIZE OUTPUT [convert options before OUTPUT]
draw_icon() {
    local size=$1 out=$2 scale
    shift 2
    scale=$(awk -v s="$size" 'BEGIN { print s / 64 }')
    convert -size "${size}x${size}" xc:none -affine "$scale,0,0,$scale,0,0" \
        -fill '#1e7b45' -stroke '#0f4d2a' -strokewidth 2 -draw 'roundrectangle 4,4 59,59 8,8' \
        -stroke '#ffffff' -strokewidth 1 \
        -draw 'line 4,22 59,22' -draw 'line 4,38 59,38' -draw 'line 24,4 24,59' \
        -fill '#ffffff' -stroke none -draw 'polygon 32,27 52,27 52,20 62,31 52,42 52,35 32,35' \
        "$@" "$out"
}
draw_icon 64 "$assets/calvanta.png"

# The Windows icon (app/windows/calvanta.ico): the same drawing at each size Windows asks for,
# from the 16-pixel title bar to the 256-pixel tiles, each drawn at its size rather than scaled.
ico_sizes=(16 24 32 48 64 256)
ico_work=$(mktemp -d)
trap 'rm -rf "$ico_work"' EXIT
ico_pictures=()
for size in "${ico_sizes[@]}"; do
    draw_icon "$size" "PNG32:$ico_work/$size.png" -depth 8
    ico_pictures+=("$ico_work/$size.png")
done
mkdir -p "$root/app/windows"
convert "${ico_pictures[@]}" -strip "$root/app/windows/calvanta.ico"

# Splash: the name over a soft gradient, 400x240.
convert -size 400x240 gradient:'#e8f3ec'-'#1e7b45' \
    -font DejaVu-Sans-Bold -pointsize 52 -fill '#ffffff' -stroke '#0f4d2a' -strokewidth 2 \
    -gravity center -annotate +0-20 'Calvanta' \
    -font DejaVu-Sans -pointsize 16 -stroke none -fill '#0f4d2a' \
    -annotate +0+36 'Spreadsheets to and from your FTP server' \
    "$assets/Splash/splash.png"
