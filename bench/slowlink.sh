#!/usr/bin/env bash
# How live the window stays on a slow link: each command of the window against the tests' slow
# pyftpdlib server (data at 256 KiB a second), with the probe of bench/liveness_main.cpp under
# Xvfb. Prints one line per command: its time, the longest gap between passes through the event
# loop, the longest a key press waited for the window, and for the upload how far the row's
# percentage ran ahead of what the server had written.
# Usage: bench/slowlink.sh [BUILD_DIR]   (default build/, configured with -DCALVANTA_BENCH=ON)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
probe=${CALVANTA_LIVENESS_PROBE:-$build/bench/calvanta_liveness}
if [ ! -x "$probe" ]; then
    echo "build it first: cmake -S . -B $build -DCALVANTA_BENCH=ON && cmake --build $build --target calvanta_liveness (needs libxcb-xtest0-dev)" >&2
    exit 2
fi
work=$(mktemp -d)
trap 'kill "$server" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/root" "$work/down"
head -c $((4 * 1024 * 1024)) /dev/urandom > "$work/up.xls"
cp "$work/up.xls" "$work/root/down.xls"
for i in $(seq 1 200); do : > "$work/root/book$i.xls"; done
/usr/bin/python3 tests/support/servers/ftpserver.py --root "$work/root" --user calvanta \
    --password secret --variant slow --portfile "$work/port" >"$work/server.log" 2>&1 &
server=$!
for _ in $(seq 1 100); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(cat "$work/port")
run() {
    printf '%-9s ' "$1"
    XDG_RUNTIME_DIR=$work QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" "$probe" "$port" "$work/root" "$@" 2>/dev/null
}
run test
run upload "$work/up.xls"
rm -f "$work/root/up.xls"
run refresh
run download down.xls "$work/down/"
# Closing the window two seconds into a transfer: how long the program takes to end.
close_after() {
    local start end closed
    start=$(mktemp)
    XDG_RUNTIME_DIR=$work QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" "$probe" \
        "$port" "$work/root" "$@" >"$start" 2>/dev/null || true
    end=$(date +%s%3N)
    closed=$(sed -n 's/^closed_at_ms=//p' "$start")
    if [ -n "$closed" ] && ! grep -q '^seconds=' "$start"; then
        printf '%-15s ended %d ms after the close\n' "$1" $((end - closed))
    else
        printf '%-15s did not end at the close: %s\n' "$1" "$(tr '\n' ' ' <"$start")"
    fi
    rm -f "$start"
}
close_after close-upload "$work/up.xls"
rm -rf "$work/down" && mkdir -p "$work/down"
close_after close-download down.xls "$work/down/"
ls -A "$work/down" | sed 's/^/left in the download folder: /'
grep -c '' "$work/root/up.xls" >/dev/null 2>&1 && echo "server holds up.xls: $(stat -c %s "$work/root/up.xls") of 4194304 bytes"
