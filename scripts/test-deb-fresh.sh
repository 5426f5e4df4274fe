#!/usr/bin/env bash
# Installs a Calvanta .deb on a fresh, minimal Debian 12 and starts it there: proof that the
# package's declared dependencies bring everything the program needs. The Debian root comes from
# `debootstrap --variant=minbase` against the archive this machine's apt sources name; it is kept
# as a tarball in ~/.cache/calvanta-deb-fresh (CALVANTA_DEB_FRESH_CACHE), together with the
# packages apt downloads, and each run unpacks a new copy of it. In a chroot with /proc and /dev
# mounted, `apt-get install` takes the .deb, then scripts/check-installed.sh checks the files and
# starts the installed program headless. The copy is unmounted and deleted on exit.
# Delete the cache folder to bootstrap again. With --no-recommends apt installs the declared
# dependencies only, which shows that the program needs nothing that merely comes recommended.
# Usage: scripts/test-deb-fresh.sh [--no-recommends] [dist/calvanta_VERSION_ARCH.deb]
#        (default: the only one in dist/)
set -euo pipefail
[ "$(id -u)" -eq 0 ] || exec sudo "$0" "$@"
root="$(cd "$(dirname "$0")/.." && pwd)"
install=(apt-get install -y -q)
if [ "${1:-}" = --no-recommends ]; then
    install+=(--no-install-recommends)
    shift
fi
deb="${1:-}"
if [ -z "$deb" ]; then
    shopt -s nullglob
    debs=("$root"/dist/calvanta_*.deb)
    [ ${#debs[@]} -eq 1 ] || { echo "give the .deb to test: dist/ holds no single calvanta_*.deb" >&2; exit 2; }
    deb="${debs[0]}"
fi
deb="$(realpath "$deb")"
suite=bookworm
cache="${CALVANTA_DEB_FRESH_CACHE:-$HOME/.cache/calvanta-deb-fresh}"
tarball="$cache/$suite-minbase.tar.gz"
begun=$(date +%s)

fail() { echo "FAIL: $*" >&2; exit 1; }

# "URI SUITE" for every enabled deb entry of this machine's apt sources, in either format.
apt_entries() {
    local f
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] && awk '
            BEGIN { RS = "" }
            {
                n = split($0, lines, "\n"); deb = 0; on = 1; uris = ""; suites = ""
                for (i = 1; i <= n; i++) {
                    line = lines[i]
                    if (line ~ /^[ \t]*#/) continue
                    if (line ~ /^Types:/ && (" " substr(line, 7) " ") ~ /[ \t]deb[ \t]/) deb = 1
                    if (line ~ /^Enabled:[ \t]*no/) on = 0
                    if (line ~ /^URIs:/) uris = substr(line, 6)
                    if (line ~ /^Suites:/) suites = substr(line, 8)
                }
                if (!deb || !on) next
                nu = split(uris, u, " "); ns = split(suites, s, " ")
                for (a = 1; a <= nu; a++) for (b = 1; b <= ns; b++) print u[a], s[b]
            }' "$f"
    done
    { cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null || true; } |
        sed -n 's/^[[:space:]]*deb[[:space:]]\+\(\[[^]]*\][[:space:]]\+\)\?\([^[:space:]]\+\)[[:space:]]\+\([^[:space:]]\+\).*/\2 \3/p'
}
# A fresh install's sources: the release, its updates and its security archive.
entries="$(apt_entries | awk -v s="$suite" '$2 == s || $2 == s "-updates" || $2 == s "-security"' | sort -u)"
mirror="$(awk -v s="$suite" '$2 == s { print $1; exit }' <<<"$entries")"
[ -n "$mirror" ] || fail "this machine's apt sources name no archive for $suite"

# Everything mounted below a folder, deepest first.
mounts_below() { awk -v d="$1" '$5 == d || index($5, d "/") == 1 { print $5 }' /proc/self/mountinfo | sort -r; }
# Ends what still runs inside a root, unmounts what is mounted in it and deletes it; a folder that
# something is still mounted in is kept, so that the host's /dev is never deleted through it.
scrap() {
    local dir="$1" p m
    for p in /proc/[0-9]*; do
        [ "$(readlink "$p/root" 2>/dev/null)" = "$dir" ] && kill -KILL "${p#/proc/}" 2>/dev/null
    done
    for m in $(mounts_below "$dir"); do umount "$m" || umount -l "$m" || true; done
    if [ -n "$(mounts_below "$dir")" ]; then
        echo "still mounted below $dir:" $(mounts_below "$dir") >&2
        return 1
    fi
    rm -rf --one-file-system "$dir"
}
work=""
cleanup() {
    local status=$?
    if [ -n "$work" ] && [ -d "$work" ]; then
        scrap "$work" || status=1
    fi
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
mkdir -p "$cache/archives/partial"

if [ ! -f "$tarball" ]; then
    echo "== bootstrapping a minimal Debian $suite from $mirror (once; kept in $cache)"
    command -v debootstrap >/dev/null || {
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap >/dev/null 2>&1
    }
    work="$(mktemp -d "$cache/bootstrap.XXXXXX")"
    nice debootstrap --variant=minbase "$suite" "$work/root" "$mirror" >"$cache/debootstrap.log" 2>&1 ||
        { tail -n 20 "$cache/debootstrap.log" >&2; fail "debootstrap failed (log: $cache/debootstrap.log)"; }
    # What debootstrap fetched stays in the packages cache, not in the root.
    rm -f "$work/root/var/cache/apt/archives/"*.deb
    tar -C "$work/root" --numeric-owner -czf "$work/root.tar.gz" .
    mv "$work/root.tar.gz" "$tarball"
    scrap "$work"
    work=""
fi

echo "== unpacking a fresh Debian $suite root"
work="$(mktemp -d "$cache/run.XXXXXX")"
sys="$work/root"
mkdir "$sys"
tar -C "$sys" --numeric-owner -xzf "$tarball"
sed 's/^\([^ ]*\) \(.*\)/deb \1 \2 main/' <<<"$entries" >"$sys/etc/apt/sources.list"
cp -L /etc/resolv.conf "$sys/etc/resolv.conf"
# No service of an installed package is started inside the chroot.
printf '#!/bin/sh\nexit 101\n' >"$sys/usr/sbin/policy-rc.d"
chmod 0755 "$sys/usr/sbin/policy-rc.d"
mount -t proc proc "$sys/proc"
mount --bind /dev "$sys/dev"
mount --bind "$cache/archives" "$sys/var/cache/apt/archives"
in_root() {
    chroot "$sys" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive "$@"
}
packages() { in_root dpkg-query -W -f='${binary:Package}\n' | LC_ALL=C sort; }

in_root apt-get update -q >"$work/update.log" 2>&1 || { cat "$work/update.log" >&2; fail "apt-get update failed"; }
before="$(packages)"
cp "$deb" "$sys/tmp/"
echo "== ${install[*]} ./$(basename "$deb") ($(wc -l <<<"$before") packages in the fresh root)"
started=$(date +%s)
in_root nice "${install[@]}" "/tmp/$(basename "$deb")" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log" >&2; fail "apt-get install failed"; }
took=$(($(date +%s) - started))
added="$(LC_ALL=C comm -13 <(echo "$before") <(packages) | wc -l)"
grep -E '^([0-9]+ upgraded|Need to get|After this operation)' "$work/install.log" || true
in_root apt-get autoclean -q >/dev/null

mkdir "$sys/tmp/check"
cp "$root/scripts/check-installed.sh" "$sys/tmp/check/"
cp -r "$root/assets/Samples" "$sys/tmp/check/Samples"
in_root bash /tmp/check/check-installed.sh /tmp/check/Samples

echo "apt installed $added packages (calvanta and $((added - 1)) dependencies) in ${took} s"
trap - EXIT
scrap "$work"
echo "PASS in $(($(date +%s) - begun)) s"
