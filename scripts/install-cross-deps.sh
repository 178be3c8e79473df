#!/usr/bin/env bash
# Installs what the aarch64 cross build needs on Debian 12 (x86-64): the cross compiler,
# user-mode QEMU to run its programs, and the arm64 forms of the libraries the build
# links, installed beside the native ones (multiarch). Packages already present are
# left alone, so a second run installs nothing.
set -euo pipefail

arch=arm64
native=(g++-aarch64-linux-gnu qemu-user)
foreign=(
    libc6-dev libstdc++6 libgtest-dev
    libfreetype-dev libfontconfig-dev libx11-dev libxext-dev libxrandr-dev
    libxinerama-dev libxcursor-dev libasound2-dev zlib1g-dev libpng-dev libjpeg-dev
    libsndfile1-dev libsleef-dev libbenchmark-dev
    # brings /usr/bin/aarch64-linux-gnu-pkg-config, which the toolchain file names
    pkgconf
)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

missing=()
for p in "${native[@]}"; do installed "$p" || missing+=("$p"); done
for p in "${foreign[@]}"; do installed "$p:$arch" || missing+=("$p:$arch"); done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null 2>&1; then
    echo "install-cross-deps: missing Debian packages: ${missing[*]}" >&2
    echo "install-cross-deps: install them (as root: dpkg --add-architecture $arch; apt-get update;" \
         "apt-get install ${missing[*]}), then run this again." >&2
    exit 1
fi

echo "install-cross-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
# apt keeps both architectures of a library at one version, so this may also upgrade
# some native libraries to the version the arm64 ones have.
dpkg --print-foreign-architectures | grep -qx "$arch" || dpkg --add-architecture "$arch"
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
