#!/usr/bin/env bash
# Draws the program icon (assets/calvanta.png) and the start-up picture
# (assets/Splash/splash.png) with ImageMagick. Run from anywhere.
set -euo pipefail
assets="$(cd "$(dirname "$0")/.." && pwd)/assets"
mkdir -p "$assets/Splash"

# Icon: a green sheet with a grid and a white arrow, 64x64.
convert -size 64x64 xc:none \
    -fill '#1e7b45' -stroke '#0f4d2a' -strokewidth 2 -draw 'roundrectangle 4,4 59,59 8,8' \
    -stroke '#ffffff' -strokewidth 1 \
    -draw 'line 4,22 59,22' -draw 'line 4,38 59,38' -draw 'line 24,4 24,59' \
    -fill '#ffffff' -stroke none -draw 'polygon 32,27 52,27 52,20 62,31 52,42 52,35 32,35' \
    "$assets/calvanta.png"

# Splash: the name over a soft gradient, 400x240.
convert -size 400x240 gradient:'#e8f3ec'-'#1e7b45' \
    -font DejaVu-Sans-Bold -pointsize 52 -fill '#ffffff' -stroke '#0f4d2a' -strokewidth 2 \
    -gravity center -annotate +0-20 'Calvanta' \
    -font DejaVu-Sans -pointsize 16 -stroke none -fill '#0f4d2a' \
    -annotate +0+36 'Spreadsheets to and from your FTP server' \
    "$assets/Splash/splash.png"
