#!/usr/bin/env bash
# Installs a Calvanta .deb on this machine with apt-get, lets scripts/check-installed.sh check the
# installed files and start the program headless, and purges the package again (also on failure).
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

ours=0
cleanup() {
    if [ "$ours" -eq 1 ]; then
        echo "== removing the package"
        "${apt[@]}" purge calvanta >/dev/null || echo "could not remove calvanta" >&2
        if installed; then echo "calvanta is still installed" >&2; fi
    fi
}
trap cleanup EXIT

echo "== installing $deb"
ours=1
"${apt[@]}" install "$deb" >/dev/null

"$root/scripts/check-installed.sh" "$root/assets/Samples"

trap - EXIT
cleanup
[ -e "$prefix" ] || [ -e /usr/bin/calvanta ] && fail "files remain after removing the package"
echo "PASS"
