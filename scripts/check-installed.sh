#!/usr/bin/env bash
# Checks the Calvanta package installed on the system this runs on: the files are in place, and
# the `calvanta` on PATH, started headless with a private home, reaches its main window with the
# extras of /usr/lib/calvanta and ends cleanly on SIGTERM. Needs bash, coreutils, diffutils and
# grep only, so it also runs inside a bare Debian root.
# Usage: check-installed.sh SAMPLES  (the folder the installed samples must equal: assets/Samples)
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 SAMPLES" >&2; exit 2; }
samples="$1"
prefix=/usr/lib/calvanta

fail() { echo "FAIL: $*" >&2; exit 1; }

echo "== installed files"
[ "$(readlink -f /usr/bin/calvanta)" = "$prefix/calvanta" ] || fail "/usr/bin/calvanta is no link to $prefix/calvanta"
[ -x "$prefix/calvanta" ] || fail "$prefix/calvanta is not executable"
diff -r "$samples" "$prefix/Samples" || fail "$prefix/Samples differs from $samples"
for f in Splash/splash.png HAND-M.CUR calvanta.png; do
    [ -f "$prefix/$f" ] || fail "$prefix/$f is missing"
done
[ -f /usr/share/applications/calvanta.desktop ] || fail "the menu entry is missing"
[ -f /usr/share/icons/hicolor/64x64/apps/calvanta.png ] || fail "the menu icon is missing"

home="$(mktemp -d)"
pid=""
cleanup() {
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid"; fi
    rm -rf "$home"
}
trap cleanup EXIT

echo "== starting the installed program headless"
# A stand-in spreadsheet program keeps the "not installed" message from holding the start-up
# before the main window shows; a stand-in xdg-open keeps a drawn home page from opening.
mkdir -p "$home/bin" "$home/config" "$home/runtime"
chmod 0700 "$home/runtime"
printf '#!/bin/sh\n' >"$home/bin/localc"
printf '#!/bin/sh\n' >"$home/bin/xdg-open"
chmod +x "$home/bin/localc" "$home/bin/xdg-open"
ini="$home/config/Marrowick/Marrowick.ini"
started=$(date +%s%N)
HOME="$home" PATH="$home/bin:/usr/bin:/bin" QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$home/config" \
    XDG_RUNTIME_DIR="$home/runtime" calvanta 2>"$home/stderr" &
pid=$!

# The main window's load restores the remote folder, which stores it once; only the focus and
# show() follow it. Before it, the splash picture found in the program's own folder holds the
# start-up for four seconds: the program resolved that folder to $prefix through the link, and
# its sample command reads $prefix/Samples, checked above.
restored=0
for _ in $(seq 300); do
    kill -0 "$pid" 2>/dev/null || break
    if grep -qx 'Remote%20Folder=/' "$ini" 2>/dev/null; then restored=1; break; fi
    sleep 0.1
done
elapsed=$((($(date +%s%N) - started) / 1000000))
[ "$restored" -eq 1 ] || { cat "$home/stderr" >&2; fail "the main window's load did not run"; }
echo "main window loaded after $elapsed ms"
[ "$(readlink "/proc/$pid/exe")" = "$prefix/calvanta" ] || fail "the program started as calvanta is not $prefix/calvanta"
[ "$elapsed" -ge 3900 ] || fail "no splash hold ($elapsed ms): the program did not find $prefix/Splash"

sleep 1.5
kill -0 "$pid" 2>/dev/null || { cat "$home/stderr" >&2; fail "the program ended on its own"; }
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=""
[ "$status" -eq 0 ] || { cat "$home/stderr" >&2; fail "exit status $status after SIGTERM"; }
echo "ended cleanly on SIGTERM"
