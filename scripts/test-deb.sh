#!/usr/bin/env bash
# Installs a Calvanta .deb on this machine with apt-get, starts the installed program headless
# through the `calvanta` on PATH, checks that it reaches its main window with the extras of
# /usr/lib/calvanta, ends it with SIGTERM, and purges the package again (also on failure).
# Usage: scripts/test-deb.sh [dist/calvanta_VERSION_ARCH.deb]  (default: the only one in dist/)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ $# -ge 1 ]; then
    deb="$1"
else
    debs=("$root"/dist/calvanta_*.deb)
    if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
        echo "give the .deb to test: dist/ holds no single calvanta_*.deb" >&2
        exit 2
    fi
    deb="${debs[0]}"
fi
deb="$(realpath "$deb")"
prefix=/usr/lib/calvanta
apt=(env DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=300)
[ "$(id -u)" -ne 0 ] && apt=(sudo "${apt[@]}")

fail() { echo "FAIL: $*" >&2; exit 1; }
installed() { dpkg-query -W -f='${Status}' calvanta 2>/dev/null | grep -q "install ok installed"; }

# The machine is shared: an installation that is not ours is left alone.
installed && fail "calvanta is already installed here; this test would remove it"

home="$(mktemp -d)"
pid=""
ours=0
cleanup() {
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid"; fi
    if [ "$ours" -eq 1 ]; then
        echo "== removing the package"
        "${apt[@]}" purge calvanta >/dev/null || echo "could not remove calvanta" >&2
        installed && echo "calvanta is still installed" >&2
    fi
    rm -rf "$home"
}
trap cleanup EXIT

echo "== installing $deb"
ours=1
"${apt[@]}" install "$deb" >/dev/null

echo "== installed files"
[ "$(readlink -f /usr/bin/calvanta)" = "$prefix/calvanta" ] || fail "/usr/bin/calvanta is no link to $prefix/calvanta"
[ -x "$prefix/calvanta" ] || fail "$prefix/calvanta is not executable"
diff -r "$root/assets/Samples" "$prefix/Samples" || fail "$prefix/Samples differs from assets/Samples"
for f in Splash/splash.png HAND-M.CUR calvanta.png; do
    [ -f "$prefix/$f" ] || fail "$prefix/$f is missing"
done
[ -f /usr/share/applications/calvanta.desktop ] || fail "the menu entry is missing"
[ -f /usr/share/icons/hicolor/64x64/apps/calvanta.png ] || fail "the menu icon is missing"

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
PATH="$home/bin:/usr/bin:/bin" QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$home/config" \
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

trap - EXIT
cleanup
[ -e "$prefix" ] || [ -e /usr/bin/calvanta ] && fail "files remain after removing the package"
echo "PASS"
