#!/usr/bin/env bash
# Makes the Windows installer of a packed program folder with wixl (Debian's msitools).
#
# Usage: scripts/windows/make-msi.sh FOLDER VERSION OUTPUT.msi
#   FOLDER   the packed program as scripts/windows/build.sh packs it: calvanta.exe, its DLLs and
#            plugins, and the files it keeps beside itself
#   VERSION  the installer's product version, three numbers (the project's version)
#
# The installer's own parts (product, upgrade code, shortcut, installed-programs entry) are in
# scripts/windows/calvanta.wxs; every file of FOLDER but the program itself is listed for it here
# with wixl-heat, so that a new DLL or sample file is installed without an edit.
set -euo pipefail

[ $# -eq 3 ] || { echo "usage: $0 FOLDER VERSION OUTPUT.msi" >&2; exit 2; }
repo=$(cd "$(dirname "$0")/../.." && pwd)
folder=$(cd "$1" && pwd)
version=$2
output=$(realpath -m "$3")
[ -f "$folder/calvanta.exe" ] || { echo "no calvanta.exe in $folder" >&2; exit 1; }
# Windows Installer compares versions of three numbers of at most 255, 255 and 65535.
if ! [[ $version =~ ^([0-9]+)\.([0-9]+)\.([0-9]+)$ ]] || [ "${BASH_REMATCH[1]}" -gt 255 ] ||
    [ "${BASH_REMATCH[2]}" -gt 255 ] || [ "${BASH_REMATCH[3]}" -gt 65535 ]; then
    echo "not an installer version (three numbers up to 255.255.65535): $version" >&2
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# wixl takes the files' source paths relative to the folder it runs in.
ln -s "$folder" "$work/Calvanta"
cp "$repo/app/windows/calvanta.ico" "$work/calvanta.ico"
cd "$work"
find -L Calvanta -type f ! -path Calvanta/calvanta.exe | LC_ALL=C sort |
    wixl-heat -p Calvanta/ --component-group Payload --var var.PayloadDir --directory-ref INSTALLDIR \
        --win64 >payload.wxs
mkdir -p "$(dirname "$output")"
wixl --arch x64 -D Version="$version" -D PayloadDir=Calvanta -D IconFile=calvanta.ico -D Win64=yes \
    -o "$output" "$repo/scripts/windows/calvanta.wxs" payload.wxs
