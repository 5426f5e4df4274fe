#!/usr/bin/env bash
# Prints the program's version. It is kept in one place, the project() line of CMakeLists.txt,
# from which the build, the Debian package and the Windows installer all take it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
version="$(sed -n 's/^project(Calvanta VERSION \([0-9][0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
[ -n "$version" ] || { echo "no project version found in CMakeLists.txt" >&2; exit 1; }
echo "$version"
