#!/usr/bin/env bash
# Builds dist/calvanta_VERSION_ARCH.deb from a Release build in build-deb/ (BUILD_DIR overrides).
# The program looks for its extras in its own folder, so it lives with them in /usr/lib/calvanta;
# /usr/bin/calvanta is a link to it (the program finds its folder through /proc/self/exe, which
# names the link's target). The menu entry and the icon go below /usr/share. The library
# dependencies come from dpkg-shlibdeps.
# With --test, scripts/test-deb.sh then installs the package, starts it and removes it again.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build-deb}"
run_test=0
case "${1:-}" in
    --test) run_test=1 ;;
    "") ;;
    *) echo "usage: $0 [--test]" >&2; exit 2 ;;
esac

"$root/scripts/install-deps.sh" dpkg-dev

version="$("$root/scripts/project-version.sh")"
arch="$(dpkg --print-architecture)"
deb="$root/dist/calvanta_${version}_${arch}.deb"

echo "== Release build in $build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCALVANTA_TESTS=OFF >/dev/null
cmake --build "$build" --target calvanta

echo "== package tree"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
tree="$work/calvanta"
lib="$tree/usr/lib/calvanta"
install -d -m 0755 "$lib" "$tree/usr/bin" "$tree/usr/share/applications" \
    "$tree/usr/share/icons/hicolor/64x64/apps" "$tree/DEBIAN"
install -m 0755 -s "$build/bin/calvanta" "$lib/calvanta"
# Everything the build copies beside the program except the menu entry, which belongs in /usr/share.
(cd "$root/assets" && find . -type d -exec install -d -m 0755 "$lib/{}" \; \
    && find . -type f ! -name calvanta.desktop -exec install -m 0644 {} "$lib/{}" \;)
ln -s ../lib/calvanta/calvanta "$tree/usr/bin/calvanta"
install -m 0644 "$root/assets/calvanta.desktop" "$tree/usr/share/applications/calvanta.desktop"
install -m 0644 "$root/assets/calvanta.png" "$tree/usr/share/icons/hicolor/64x64/apps/calvanta.png"

# dpkg-shlibdeps reads the source package's control file; a minimal one is enough.
mkdir -p "$work/debian"
printf 'Source: calvanta\n\nPackage: calvanta\nArchitecture: any\n' >"$work/debian/control"
shlibs="$(cd "$work" && dpkg-shlibdeps -O -e"$lib/calvanta" | sed -n 's/^shlibs:Depends=//p')"
[ -n "$shlibs" ] || { echo "dpkg-shlibdeps found no dependencies" >&2; exit 1; }
rm -rf "$work/debian"
# libcurl is loaded when the first server command runs, not linked, so dpkg-shlibdeps cannot see
# it: the package the program was built against is named here, no older than that build's.
curl_version=$(dpkg-query -W -f='${Version}' libcurl4)
shlibs="$shlibs, libcurl4 (>= ${curl_version%%-*})"

# Arial, which the windows ask for, resolves to Liberation Sans through fontconfig. xdg-open shows
# the samples folder and the home page.
cat >"$tree/DEBIAN/control" <<EOF
Package: calvanta
Version: $version
Architecture: $arch
Maintainer: Calvanta developers <dev@calvanta.example>
Installed-Size: $(du -sk --exclude=DEBIAN "$tree/usr" | cut -f1)
Depends: $shlibs, fonts-liberation
Recommends: xdg-utils
Section: net
Priority: optional
Description: moves spreadsheet files between this computer and an FTP folder
 Calvanta uploads spreadsheet files from a local list (file dialog, drag and
 drop, a folder tree or the bundled samples) to one folder on an FTP server,
 lists that folder's spreadsheet files and downloads the ticked ones.
EOF
(cd "$tree" && find usr -type f -exec md5sum {} + | sort -k2) >"$tree/DEBIAN/md5sums"
chmod 0644 "$tree/DEBIAN/control" "$tree/DEBIAN/md5sums"

mkdir -p "$root/dist"
dpkg-deb --root-owner-group -Zxz --build "$tree" "$deb" >/dev/null
echo "wrote $deb ($(du -k "$deb" | cut -f1) KiB)"
dpkg-deb --field "$deb" Depends

if [ "$run_test" -eq 1 ]; then
    "$root/scripts/test-deb.sh" "$deb"
fi
