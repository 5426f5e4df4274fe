#!/usr/bin/env bash
# Installs the Debian packages Calvanta needs to build, test and run, when any is missing.
set -euo pipefail
packages=(cmake ninja-build g++ pkg-config qt6-base-dev libcurl4-openssl-dev libgtest-dev googletest
          python3 python3-pyftpdlib python3-openssl openssl vsftpd curl fonts-liberation xvfb xauth
          clang-14
          libclang-rt-14-dev "$@")
# The SFTP test server: ssh-keygen, and the one library its sshd (unpacked, not installed) needs
# beyond those above and the base system.
packages+=(openssh-client libwrap0)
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
