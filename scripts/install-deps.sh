#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing Plumora needs.
# Packages already present are left alone, so a second run installs nothing.
set -euo pipefail

packages=(
    # toolchain and test frameworks; ccache spares each build folder compiling JUCE's helper
    # again, and a build compiling twice the JUCE modules the plug-in and host rig share
    build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev ccache
    libgtest-dev libbenchmark-dev valgrind
    # what JUCE's modules link against on Linux
    libfreetype-dev libfontconfig-dev libx11-dev libxext-dev libxrandr-dev
    libxinerama-dev libxcursor-dev libasound2-dev zlib1g-dev libpng-dev libjpeg-dev
    # the renderer reads FLAC, AIFF and WAV through libsndfile
    libsndfile1-dev
    # vectorised single-precision maths for the engine
    libsleef-dev
    # the house style: formatting, static analysis, and git for the JUCE patch check
    clang-format-14 clang-tidy-14 git
    # faces: DejaVu Sans, compiled into plumora-render for its pictures and the default
    # sans-serif of the text tests, and a mathematical one the font-fallback test reaches for
    fonts-dejavu-core fonts-dejavu-extra
    # a display for the test that opens the window in a VST3 host
    xvfb xauth
    # the LV2 host rig (lilv) and the check of the LV2 description against the schemas
    liblilv-dev lilv-utils lv2-dev sordi
    # archive keys for the verified JUCE download
    debian-archive-keyring
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null 2>&1; then
    echo "install-deps: missing Debian packages: ${missing[*]}" >&2
    echo "install-deps: install them (as root: apt-get install ${missing[*]}), then run this again." >&2
    exit 1
fi

echo "install-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
