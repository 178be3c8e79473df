#!/usr/bin/env bash
# The packages tested as a user installs them; the last part of scripts/test.sh before
# the style check, and runnable alone. It makes the packages with scripts/package.sh,
# reusing build/ and build-aarch64/ (which build only what the packages hold), then:
#  - lintian on each .deb: any error fails;
#  - the amd64 .deb installed into this machine as a user would (apt-get installs it
#    with dpkg, waiting for the package lock other apt runs may hold, once it has shown
#    that nothing else would be installed with it); lv2ls and lv2info find Plumora and
#    its presets in /usr/lib/lv2; the LV2 host rig (lilv) and the VST3 host rig load the
#    installed bundles and render a tone with the right pitch split; the .vstpreset
#    files are the build's, and Ardour run headless loads the installed module with one; /usr/bin/plumora-render renders through
#    /usr/lib/vst3/Plumora.vst3; purging it leaves every folder it touched as it was;
#  - each tarball's install.sh into a scratch HOME (and --system into a staging root)
#    gives bundles the rigs load and the factory presets, and uninstall.sh takes them
#    away, leaving other plug-ins and the user's own presets alone;
#  - the arm64 .deb and tarball hold aarch64 code only, and their VST3 module loads and
#    splits the tone in the aarch64 host rig under QEMU.
# Needs root (the .deb is installed for real), and the main suite's and the cross
# build's folders (scripts/test.sh builds them first).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

version=$(sed -n 's/^project(Plumora VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")
dist="$repo/dist"
native="$repo/build"
cross="$repo/build-aarch64"
lv2_uri=https://vardelplugins.example/plumora
scratch=$(mktemp -d)
lock=(-o "DPkg::Lock::Timeout=${PLUMORA_APT_LOCK_TIMEOUT:-600}")
installed_deb=false

fail() { echo "test-packages: $*" >&2; exit 1; }
step() { echo "test-packages: $*"; }
cleanup() {
    if $installed_deb; then
        DEBIAN_FRONTEND=noninteractive apt-get "${lock[@]}" purge -y -qq plumora > /dev/null || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT

[ "$(id -u)" -eq 0 ] || fail "needs root: it installs the .deb into this machine"
for suite in "$native/tests/packages/plumora_installed_bundle_tests" "$native/tests/lv2/plumora_lv2_tests" \
             "$cross/tests/packages/plumora_installed_bundle_tests"; do
    [ -x "$suite" ] || fail "$suite is missing: build the release and cross presets first (scripts/test.sh does)"
done

bash "$repo/scripts/package.sh"
deb_amd64="$dist/plumora_${version}_amd64.deb"
deb_arm64="$dist/plumora_${version}_arm64.deb"
tar_x86_64="$dist/Plumora-${version}-linux-x86_64.tar.gz"
tar_aarch64="$dist/Plumora-${version}-linux-aarch64.tar.gz"
for package in "$deb_amd64" "$deb_arm64" "$tar_x86_64" "$tar_aarch64"; do
    [ -s "$package" ] || fail "scripts/package.sh made no $package"
done

# The VST3 host rig on one bundle: its identity, the latency and the pitch split. The
# aarch64 suite runs under QEMU, through CTest, as the cross build's tests do.
vst3_rig() {
    local build=$1 bundle=$2
    PLUMORA_INSTALLED_VST3="$bundle" counted_ctest --test-dir "$build" -R '^InstalledBundle\.' \
        --output-on-failure --no-tests=error || fail "the VST3 host rig rejected $bundle"
}
# The LV2 host rig (lilv) on one bundle: latency, null, pitch split and bypass at three rates.
lv2_rig() {
    PLUMORA_INSTALLED_LV2="$1" counted_ctest --test-dir "$native" -R '^Rates/Lv2Audio\.' \
        --output-on-failure --no-tests=error || fail "the LV2 host rig rejected $1"
}
# What an LV2 host scanning only FOLDER finds.
lv2_listed_from() {
    local folder=$1
    LV2_PATH="$folder" lv2ls | grep -qx "$lv2_uri" || fail "lv2ls finds no Plumora in $folder"
    local info
    info=$(LV2_PATH="$folder" lv2info "$lv2_uri") || fail "lv2info cannot read Plumora in $folder"
    grep -q "Bundle: *file://$folder/Plumora.lv2/" <<< "$info" || fail "lv2info's Plumora is not the one in $folder"
    grep -q "Name: *Plumora$" <<< "$info" || fail "lv2info names the plug-in in $folder otherwise"
    grep -q "Author: *Vardel Plugins" <<< "$info" || fail "lv2info gives no author Vardel Plugins"
    # The factory presets by name, as the host's preset menu lists them.
    local listed expected
    listed=$(sed -n '/^\tPresets:/,/^$/{s/^\tPresets://;s/^[[:space:]]*//;/./p}' <<< "$info" | sort)
    expected=$(find "$presets_built" -name '*.vstpreset' -printf '%f\n' | sed 's/\.vstpreset$//' | sort)
    [ -n "$expected" ] && [ "$listed" = "$expected" ] \
        || fail "lv2info lists the presets [$(tr '\n' ',' <<< "$listed")] in $folder, not [$(tr '\n' ',' <<< "$expected")]"
}
# The factory .vstpreset files in FOLDER are the build's, every one of them.
presets_built="$native/factory-presets/vst3"
same_presets() {
    local folder=$1
    [ -n "$(find "$presets_built" -name '*.vstpreset')" ] || fail "the build wrote no .vstpreset files in $presets_built"
    diff -r "$presets_built" "$folder" > /dev/null || fail "the factory presets in $folder are not the build's"
}
# Every ELF file under FOLDER is for CPU (as file(1) names it), and there is at least one.
all_elf_for() {
    local folder=$1 cpu=$2 count=0 line
    while IFS= read -r line; do
        count=$((count + 1))
        grep -q "$cpu" <<< "$line" || fail "not $cpu code: $line"
    done < <(find "$folder" -type f -exec file {} + | grep ': *ELF')
    [ "$count" -gt 0 ] || fail "no binaries in $folder"
    step "$count binaries in $(basename "$folder") are $cpu"
}
# What FOLDERS hold, to compare before and after.
snapshot() { find "$@" 2>/dev/null | sort || true; }

step "lintian on each .deb"
for deb in "$deb_amd64" "$deb_arm64"; do
    status=0
    lintian --fail-on error "$deb" > "$scratch/lintian.log" 2>&1 || status=$?
    tags=$(grep -v 'running with root privileges' "$scratch/lintian.log" || true)
    echo "${tags:-no tags}" | sed "s|^|  $(basename "$deb"): |"
    [ "$status" -eq 0 ] || fail "lintian reports errors on $(basename "$deb")"
done

step "the amd64 .deb: installed, used and removed"
if dpkg-query -W -f='${db:Status-Abbrev}' plumora 2>/dev/null | grep -q '^ii'; then
    fail "a plumora package is installed already; remove it first (apt-get purge plumora)"
fi
watched=(/usr/lib/vst3 /usr/lib/lv2 /usr/bin/plumora-render /usr/share/doc/plumora /usr/share/man/man1/plumora-render.1.gz "/usr/share/vst3/presets/Vardel Plugins")
snapshot "${watched[@]}" > "$scratch/before"
installed_deb=true
# Everything it depends on is on this machine already (the build linked it): apt must
# want to install this one package and nothing else.
plan=$(apt-get "${lock[@]}" -s install --no-install-recommends "$deb_amd64" 2>&1) || { echo "$plan" >&2; fail "apt cannot install $(basename "$deb_amd64")"; }
grep -q '^0 upgraded, 1 newly installed, 0 to remove' <<< "$plan" || { echo "$plan" >&2; fail "apt wants more than plumora for $(basename "$deb_amd64")"; }
DEBIAN_FRONTEND=noninteractive apt-get "${lock[@]}" install -y -qq --no-install-recommends "$deb_amd64" \
    > "$scratch/apt.log" 2>&1 || { cat "$scratch/apt.log" >&2; fail "installing $(basename "$deb_amd64") failed"; }
[ "$(dpkg-query -W -f='${db:Status-Abbrev} ${Version}' plumora)" = "ii  $version" ] || fail "plumora $version is not installed"
dpkg -L plumora > "$scratch/files"

lv2_listed_from /usr/lib/lv2
lv2_rig /usr/lib/lv2/Plumora.lv2
same_presets "/usr/share/vst3/presets/Vardel Plugins/Plumora"
# A DAW: Debian's Ardour 7, headless, loads the installed module with one installed
# factory preset and bounces a tone through it, split by the preset's detune.
preset="Extreme Detune"
IFS=$'\t' read -r _ detune warmth mix output _ < <(grep "^$preset"$'\t' "$repo/resources/presets/factory-presets.tsv")
bash "$repo/tests/ardour/ardour-preset-test.sh" /usr/lib/vst3/Plumora.vst3 \
    "/usr/share/vst3/presets/Vardel Plugins/Plumora/$preset.vstpreset" "$detune" "$warmth" "$mix" "$output" \
    || fail "Ardour did not load the installed Plumora.vst3 with its preset '$preset'"
vst3_rig "$native" /usr/lib/vst3/Plumora.vst3

[ "$(command -v plumora-render)" = /usr/bin/plumora-render ] || fail "plumora-render is not found in /usr/bin"
# Without --plugin it must load the installed module; the dynamic loader's log says which.
(cd "$scratch" && LD_DEBUG=files plumora-render --detune 5 --mix 100 --warmth 0 -o "$scratch/demo.wav" \
    > "$scratch/render.log" 2>&1) || { cat "$scratch/render.log" >&2; fail "/usr/bin/plumora-render failed"; }
grep -q 'file=/usr/lib/vst3/Plumora.vst3/Contents/x86_64-linux/Plumora.so' "$scratch/render.log" \
    || fail "/usr/bin/plumora-render did not load /usr/lib/vst3/Plumora.vst3"
readout=$(grep -o 'left -\?[0-9.]* c, right -\?[0-9.]* c' "$scratch/render.log") || fail "plumora-render printed no close-up"
read -r _ left _ _ right _ <<< "${readout//,/}"
# Detune 5 is 19 cents each way; the close-up reads peaks to its bins' width.
awk -v l="$left" -v r="$right" 'BEGIN { exit !(l < -15 && l > -23 && r > 15 && r < 23) }' \
    || fail "plumora-render's close-up shows $readout, not about 19 cents each way"
[ -s "$scratch/demo.wav" ] && [ -s "$scratch/demo.png" ] || fail "plumora-render wrote no WAV and PNG"
zgrep -q 'detune.*VALUE' /usr/share/man/man1/plumora-render.1.gz || fail "plumora-render's manual page does not describe its options"
step "/usr/bin/plumora-render loaded /usr/lib/vst3/Plumora.vst3: $readout"

DEBIAN_FRONTEND=noninteractive apt-get "${lock[@]}" purge -y -qq plumora > "$scratch/apt.log" 2>&1 \
    || { cat "$scratch/apt.log" >&2; fail "removing plumora failed"; }
installed_deb=false
dpkg-query -W -f='${db:Status-Abbrev}' plumora 2>/dev/null | grep -q '^ii' && fail "plumora is still installed"
snapshot "${watched[@]}" > "$scratch/after"
diff "$scratch/before" "$scratch/after" || fail "removing plumora left the folders above changed"
while IFS= read -r path; do
    case "$path" in /. | /usr | /usr/bin | /usr/lib | /usr/share | /usr/share/doc | /usr/share/man | /usr/share/man/man1) continue ;; esac
    if [ -e "$path" ] && ! grep -Fqx "$path" "$scratch/before"; then
        fail "removing plumora left $path behind"
    fi
done < "$scratch/files"
step "purged: nothing of plumora is left"

# A tarball unpacked and installed into a scratch HOME, used, and uninstalled.
tarball_round_trip() {
    local tarball=$1 cpu=$2 build=$3
    local top home stage
    top="$scratch/$(basename "$tarball" .tar.gz)"
    home="$top-home" stage="$top-stage"
    tar -xzf "$tarball" -C "$scratch"
    for file in install.sh uninstall.sh Plumora Plumora.vst3 Plumora.lv2 vst3-presets README LICENSE; do
        [ -e "$top/$file" ] || fail "$(basename "$tarball") has no $file"
    done
    all_elf_for "$top" "$cpu"

    # Another plug-in and a preset the user saved, which uninstall.sh must leave alone.
    local user_presets="$home/.vst3/presets/Vardel Plugins/Plumora"
    mkdir -p "$home/.vst3/Other.vst3" "$home/.lv2" "$user_presets"
    echo mine > "$user_presets/Mine.vstpreset"
    HOME="$home" "$top/install.sh" > /dev/null || fail "install.sh failed"
    HOME="$home" "$top/install.sh" > /dev/null || fail "install.sh failed over an earlier install"
    for bundle in Plumora.vst3:.vst3 Plumora.lv2:.lv2; do
        diff -r "$top/${bundle%%:*}" "$home/${bundle#*:}/${bundle%%:*}" > /dev/null \
            || fail "install.sh's ~/${bundle#*:}/${bundle%%:*} differs from the tarball's"
    done
    [ -z "$(find "$home" -name '.Plumora*')" ] || fail "install.sh left a temporary copy behind"
    rm "$user_presets/Mine.vstpreset"
    same_presets "$user_presets"
    echo mine > "$user_presets/Mine.vstpreset"
    vst3_rig "$build" "$home/.vst3/Plumora.vst3"
    if [ "$build" = "$native" ]; then
        # Every library the binaries link is found on a Debian system like this one.
        for binary in "$top/Plumora" "$top/Plumora.vst3/Contents/x86_64-linux/Plumora.so" "$top/Plumora.lv2/libPlumora.so"; do
            ! ldd "$binary" | grep 'not found' || fail "$binary needs a library this system lacks"
        done
        lv2_listed_from "$home/.lv2"
        lv2_rig "$home/.lv2/Plumora.lv2"
    fi
    HOME="$home" "$top/uninstall.sh" > /dev/null || fail "uninstall.sh failed"
    [ "$(snapshot "$home")" = "$(printf '%s\n' "$home" "$home/.vst3" "$home/.vst3/Other.vst3" "$home/.vst3/presets" \
        "$home/.vst3/presets/Vardel Plugins" "$user_presets" "$user_presets/Mine.vstpreset" | sort)" ] \
        || fail "uninstall.sh left $(snapshot "$home" | tr '\n' ' ')"

    DESTDIR="$stage" "$top/install.sh" --system > /dev/null || fail "install.sh --system failed"
    [ -d "$stage/usr/local/lib/vst3/Plumora.vst3" ] && [ -d "$stage/usr/local/lib/lv2/Plumora.lv2" ] \
        || fail "install.sh --system did not install into /usr/local/lib"
    same_presets "$stage/usr/local/share/vst3/presets/Vardel Plugins/Plumora"
    DESTDIR="$stage" "$top/uninstall.sh" --system > /dev/null || fail "uninstall.sh --system failed"
    [ -z "$(find "$stage" -mindepth 1 -name 'Plumora*' -o -name '*.vstpreset')" ] || fail "uninstall.sh --system left Plumora behind"
    step "$(basename "$tarball"): installed into HOME and /usr/local/lib, loaded and uninstalled"
}
tarball_round_trip "$tar_x86_64" x86-64 "$native"

step "the arm64 .deb and tarball"
[ "$(dpkg-deb -f "$deb_arm64" Architecture)" = arm64 ] || fail "$(basename "$deb_arm64") is not for arm64"
depends=$(dpkg-deb -f "$deb_arm64" Depends)
grep -q libsleef3 <<< "$depends" || fail "$(basename "$deb_arm64") does not depend on libsleef3: $depends"
dpkg-deb -x "$deb_arm64" "$scratch/arm64-root"
[ ! -e "$scratch/arm64-root/usr/bin/plumora-render" ] || fail "the arm64 .deb holds a renderer, which is not cross-built"
all_elf_for "$scratch/arm64-root" "ARM aarch64"
same_presets "$scratch/arm64-root/usr/share/vst3/presets/Vardel Plugins/Plumora"
vst3_rig "$cross" "$scratch/arm64-root/usr/lib/vst3/Plumora.vst3"
tarball_round_trip "$tar_aarch64" "ARM aarch64" "$cross"

step "every package passed"
