#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing Plumora needs: the native
# ones and, on x86-64 (where scripts/test.sh cross-builds for aarch64), the cross
# compiler and the arm64 libraries beside them. Everything goes in one apt transaction,
# before any compiler starts: apt keeps both architectures of a library at one version,
# so installing the arm64 half later could upgrade native headers under a running build.
# Packages already present are left alone, so a second run only reads dpkg's database.
# Every apt and dpkg call waits for the package lock (another apt, an unattended
# upgrade) instead of failing; PLUMORA_APT_LOCK_TIMEOUT sets how long, in seconds.
#
# Usage: scripts/install-deps.sh [PACKAGE...]   (extra packages to install with the rest)
set -euo pipefail

lock_timeout=${PLUMORA_APT_LOCK_TIMEOUT:-600}

packages=(
    # toolchain and test frameworks; ccache spares each build folder compiling JUCE's helper
    # again, and a build compiling twice the JUCE modules the plug-in and host rig share
    build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev ccache
    libgtest-dev libbenchmark-dev valgrind
    # what JUCE's modules link against on Linux
    libfreetype-dev libfontconfig-dev libx11-dev libxext-dev libxrandr-dev
    libxinerama-dev libxcursor-dev libasound2-dev zlib1g-dev libpng-dev libjpeg-dev
    # the renderer reads FLAC, AIFF and WAV through libsndfile, and takes its spectra's FFTs
    # from FFTW (native only: the renderer is not cross-built)
    libsndfile1-dev libfftw3-dev
    # libsndfile's MP3 decoder, which the renderer sets quiet through its own API
    libmpg123-dev
    # the renderer's command line is read by CLI11 (header-only)
    libcli11-dev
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
    # Ardour run headless (ardour7-lua) for the test that loads a .vstpreset in a DAW
    ardour
    # archive keys for the verified JUCE download
    debian-archive-keyring
    # the packages: the renderer's manual page from its --help; Debian's package checker,
    # and file(1) for the binaries' CPU, in the package tests
    help2man lintian file
)

# The aarch64 cross build: the cross compiler, user-mode QEMU to run its programs, and
# the arm64 forms of the libraries the build links, installed beside the native ones
# (multiarch).
cross_arch=arm64
cross_packages=(g++-aarch64-linux-gnu qemu-user)
cross_foreign=(
    libc6-dev libstdc++6 libgtest-dev
    libfreetype-dev libfontconfig-dev libx11-dev libxext-dev libxrandr-dev
    libxinerama-dev libxcursor-dev libasound2-dev zlib1g-dev libpng-dev libjpeg-dev
    libsndfile1-dev libsleef-dev libbenchmark-dev
    # brings /usr/bin/aarch64-linux-gnu-pkg-config, which the toolchain file names
    pkgconf
)

say() { echo "install-deps: $*" >&2; }

native_arch=$(dpkg --print-architecture 2>/dev/null || echo unknown)
wanted=("${packages[@]}" "$@")
cross=false
if [ "$native_arch" = amd64 ]; then
    cross=true
    wanted+=("${cross_packages[@]}")
    for p in "${cross_foreign[@]}"; do wanted+=("$p:$cross_arch"); done
fi

# One read of dpkg's database for every package, rather than a dpkg-query each.
declare -A installed=()
while read -r name arch status; do
    [ "$status" = ii ] || continue
    installed["$name:$arch"]=1
done < <(dpkg-query -W -f='${Package} ${Architecture} ${db:Status-Abbrev}\n' 2>/dev/null || true)

missing=()
for p in "${wanted[@]}"; do
    case $p in
        *:*) [ -n "${installed[$p]:-}" ] || missing+=("$p") ;;
        *) [ -n "${installed[$p:$native_arch]:-}${installed[$p:all]:-}" ] || missing+=("$p") ;;
    esac
done
add_arch=false
if $cross && ! dpkg --print-foreign-architectures | grep -qx "$cross_arch"; then
    add_arch=true
fi
[ ${#missing[@]} -eq 0 ] && ! $add_arch && exit 0

if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null 2>&1; then
    say "missing Debian packages: ${missing[*]}"
    hint="apt-get update && apt-get install --no-install-recommends ${missing[*]}"
    $add_arch && hint="dpkg --add-architecture $cross_arch && $hint"
    say "install them (as root: $hint), then run this again."
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt_lock=(-o "DPkg::Lock::Timeout=$lock_timeout")

if $add_arch; then
    # dpkg itself has no lock timeout: retry while another package manager holds it.
    deadline=$(($(date +%s) + lock_timeout))
    until out=$(dpkg --add-architecture "$cross_arch" 2>&1); do
        if ! grep -qi lock <<< "$out" || [ "$(date +%s)" -ge "$deadline" ]; then
            say "could not add the $cross_arch architecture for the cross build: $out"
            exit 1
        fi
        sleep 1
    done
fi

# apt-get update takes the lists' lock, which DPkg::Lock::Timeout does not cover (apt
# 2.6): wait for it here, as the install below waits for dpkg's.
update_lists() {
    local deadline=$(($(date +%s) + lock_timeout)) out
    until out=$(apt-get "${apt_lock[@]}" update -qq 2>&1); do
        if ! grep -q 'Could not get lock' <<< "$out" || [ "$(date +%s)" -ge "$deadline" ]; then
            echo "$out" >&2
            return 1
        fi
        sleep 1
    done
    [ -z "$out" ] || echo "$out" >&2
}

say "installing ${missing[*]}"
if ! update_lists; then
    say "apt-get update failed, so these could not be installed: ${missing[*]}"
    exit 1
fi
if ! apt-get "${apt_lock[@]}" install -y -qq --no-install-recommends "${missing[@]}" >&2; then
    unknown=()
    for p in "${missing[@]}"; do
        candidate=$(apt-cache policy "$p" 2>/dev/null | sed -n 's/^ *Candidate: *//p')
        [ -n "$candidate" ] && [ "$candidate" != "(none)" ] || unknown+=("$p")
    done
    [ ${#unknown[@]} -eq 0 ] || say "not available from apt's sources: ${unknown[*]}"
    say "apt-get install failed for: ${missing[*]}"
    exit 1
fi
