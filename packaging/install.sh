#!/bin/sh
# Installs the Plumora plug-ins from this folder where Linux hosts look for them:
#   ./install.sh            ~/.vst3/Plumora.vst3 and ~/.lv2/Plumora.lv2 (no root needed)
#   ./install.sh --system   /usr/local/lib/vst3 and /usr/local/lib/lv2, for every user (as root)
# and the factory presets where VST3 hosts find a vendor's presets (LV2's are in the bundle).
# An earlier copy is replaced; presets saved by the user stay. DESTDIR, when set, is
# put in front of every path, to stage an install in another folder.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
case "${1:-}" in
    "") vst3="$HOME/.vst3" lv2="$HOME/.lv2" presets="$HOME/.vst3/presets" ;;
    --system) vst3=/usr/local/lib/vst3 lv2=/usr/local/lib/lv2 presets=/usr/local/share/vst3/presets ;;
    -h|--help) sed -n '2,7s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) echo "install.sh: unknown option '$1' (try --help)" >&2; exit 2 ;;
esac
vst3="${DESTDIR:-}$vst3" lv2="${DESTDIR:-}$lv2" presets="${DESTDIR:-}$presets/Vardel Plugins/Plumora"

for bundle in Plumora.vst3 Plumora.lv2; do
    [ -d "$here/$bundle" ] || { echo "install.sh: $bundle is missing beside this script" >&2; exit 1; }
done

# Copied under a temporary name and renamed when whole, so that a host scanning
# meanwhile never finds half a bundle.
place() {
    mkdir -p "$2"
    rm -rf "$2/.$1.new"
    cp -R "$here/$1" "$2/.$1.new"
    rm -rf "${2:?}/$1"
    mv "$2/.$1.new" "$2/$1"
    echo "Installed $2/$1"
}
place Plumora.vst3 "$vst3"
place Plumora.lv2 "$lv2"
if [ -d "$here/vst3-presets" ]; then
    mkdir -p "$presets"
    cp "$here"/vst3-presets/*.vstpreset "$presets/"
    echo "Installed the factory presets in $presets"
fi
echo "Let your host rescan its plug-ins: Plumora appears as \"Plumora\" by \"Vardel Plugins\"."
