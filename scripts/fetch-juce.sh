#!/usr/bin/env bash
# Obtains JUCE 8.0.6 from Debian's source package (suite trixie) through a private
# apt configuration, so the system's own apt lists and cache stay untouched. apt
# verifies the signed index and every file's hash before we unpack anything.
#
# Usage: scripts/fetch-juce.sh DEST_DIR
# Prints the path of the unpacked JUCE tree on success.
set -euo pipefail

readonly juce_version="8.0.6+ds-2"
readonly juce_upstream="8.0.6+ds"
readonly keyring="/usr/share/keyrings/debian-archive-keyring.gpg"

dest=${1:?usage: fetch-juce.sh DEST_DIR}
tree="$dest/JUCE-8.0.6"
patches_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/juce-patches"

# The tree is marked with the package version and the patches applied to it, so a
# changed patch re-unpacks the tarball already downloaded. Only the diffs count, from
# each patch's first "--- a/" line on: editing a patch's header leaves the tree alone.
patch_bodies() {
    local p
    for p in "$patches_dir"/*.patch; do
        [ -f "$p" ] && sed -n '/^--- a\//,$p' "$p"
    done
    return 0
}
marker="juce $juce_version; patches $(patch_bodies | sha256sum | cut -d' ' -f1)"

if [ -f "$tree/CMakeLists.txt" ] && [ "$(cat "$tree/.plumora-juce" 2>/dev/null)" = "$marker" ]; then
    echo "$tree"
    exit 0
fi

fail() {
    echo "fetch-juce: $*" >&2
    echo "fetch-juce: point the build at a JUCE 8.0.6 source tree instead:" >&2
    echo "fetch-juce:   cmake -B build -DPLUMORA_JUCE_DIR=/path/to/JUCE" >&2
    echo "fetch-juce: or let CMake fetch it from JUCE's own repository: -DPLUMORA_FETCH_JUCE=ON" >&2
    exit 1
}

command -v apt-get >/dev/null 2>&1 || fail "apt-get not found: this is not a Debian system."
[ -r "$keyring" ] || fail "Debian's archive keyring ($keyring) is missing; install debian-archive-keyring."

# The mirror this machine's apt already uses, read without naming it anywhere.
mirror=$(apt-get indextargets --format '$(REPO_URI)|$(RELEASE)|$(IDENTIFIER)' 2>/dev/null \
    | awk -F'|' '$2 == "bookworm" && $3 == "Packages" { print $1; exit }')
[ -n "$mirror" ] || fail "could not read the Debian mirror from apt's configuration (run apt-get update once)."

aptroot="$dest/apt"
mkdir -p "$aptroot/lists/partial" "$aptroot/cache/archives/partial" "$aptroot/sources.list.d" "$dest/download"
printf 'deb-src [signed-by=%s] %s trixie main\n' "$keyring" "$mirror" > "$aptroot/sources.list"

apt_opts=(
    -o "Dir::Etc::sourcelist=$aptroot/sources.list"
    -o "Dir::Etc::sourceparts=$aptroot/sources.list.d"
    -o "Dir::State::Lists=$aptroot/lists"
    -o "Dir::Cache=$aptroot/cache"
    -o "APT::Get::List-Cleanup=0"
    -o "APT::Sandbox::User=root"
)

# The upstream tarball inside the downloaded source package, if it is there.
find_orig() {
    local f
    for f in "$dest/download"/juce_"$juce_upstream".orig.tar.*; do
        [ -f "$f" ] && { echo "$f"; return 0; }
    done
    return 0
}

orig=$(find_orig)
if [ -z "$orig" ] || [ ! -f "$dest/download/.verified" ]; then
    echo "fetch-juce: updating a private apt index for trixie sources" >&2
    apt-get "${apt_opts[@]}" -qq update >&2 || fail "apt could not fetch or verify the trixie source index."

    echo "fetch-juce: downloading juce $juce_version (apt checks the hashes)" >&2
    (cd "$dest/download" && apt-get "${apt_opts[@]}" -qq --download-only source "juce=$juce_version" >&2) \
        || fail "apt could not download or verify the juce $juce_version source package."
    touch "$dest/download/.verified"
    orig=$(find_orig)
fi
[ -n "$orig" ] || fail "the downloaded package holds no original tarball."

# The original tarball as it is: Debian's patches break the LV2 client, and the
# bundled third-party code they remove is replaced by system libraries in CMake.
rm -rf "$tree.tmp"
mkdir -p "$tree.tmp"
tar -xf "$orig" -C "$tree.tmp" --strip-components=1
[ -f "$tree.tmp/CMakeLists.txt" ] || fail "the juce tarball does not hold a JUCE tree."
grep -q 'VERSION 8.0.6' "$tree.tmp/CMakeLists.txt" || fail "the juce tarball is not JUCE 8.0.6."
for p in "$patches_dir"/*.patch; do
    [ -f "$p" ] || continue
    patch -d "$tree.tmp" -p1 --forward --quiet < "$p" >&2 || fail "could not apply $(basename "$p") to JUCE."
done
rm -rf "$tree"
mv "$tree.tmp" "$tree"
printf '%s' "$marker" > "$tree/.plumora-juce"
echo "$tree"
