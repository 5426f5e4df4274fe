#!/usr/bin/env bash
# Takes a screenshot of the main window under a virtual X server and writes docs/screenshot.png.
# Builds the program first when needed; uses a private settings folder (splash hidden).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
out="${1:-$root/docs/screenshot.png}"

if [ ! -f "$build/build.ninja" ] && [ ! -f "$build/Makefile" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target calvanta >/dev/null

config="$(mktemp -d)"
trap 'rm -rf "$config"' EXIT
mkdir -p "$config/Marrowick"
printf '[Calvanta]\nShowAgain=1\n' >"$config/Marrowick/Marrowick.ini"
# A stand-in spreadsheet program on PATH, so the "not installed" message does not cover the window.
mkdir -p "$config/bin"
printf '#!/bin/sh\n' >"$config/bin/localc"
chmod +x "$config/bin/localc"
mkdir -p "$(dirname "$out")"

PATH="$config/bin:$PATH" XDG_CONFIG_HOME="$config" xvfb-run -a -s "-screen 0 1024x900x24" bash -c '
    "$1" &
    pid=$!
    sleep "${SCREENSHOT_DELAY:-4}"
    import -window root "$2"
    kill -TERM "$pid"
    wait "$pid" || true
' _ "$build/bin/calvanta" "$out"
# Keep the window only: the screen around it is plain black.
convert "$out" -trim +repage "$out"
echo "wrote $out"
