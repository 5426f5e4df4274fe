#!/usr/bin/env bash
# Installs the Debian packages Calvanta needs, when any is missing.
# Usage: scripts/install-deps.sh [--tests] [PACKAGE...]
#   without --tests: what building and running the program (and ./run's demo server) need;
#   --tests: also what only the tests, the formatting check and the fuzz targets need.
# Further package names are installed as well (the benchmark's and the packaging scripts' own).
set -euo pipefail
packages=(cmake ninja-build g++ pkg-config qt6-base-dev libcurl4-openssl-dev libfontconfig-dev
          python3 python3-pyftpdlib fonts-liberation xvfb xauth)
# googletest, the test servers (pyftpdlib with TLS, vsftpd) and the certificates they make,
# clang-format for the formatting check, clang with its runtime for the fuzz targets; the SFTP
# test server's ssh-keygen and the one library its sshd (unpacked, not installed) needs beyond the
# base system; curl, which the fixtures' own test compares with.
test_packages=(libgtest-dev googletest python3-openssl openssl vsftpd clang-format
               clang-14 libclang-rt-14-dev openssh-client libwrap0 curl)
if [ "${1:-}" = "--tests" ]; then
    shift
    packages+=("${test_packages[@]}")
fi
packages+=("$@")
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
