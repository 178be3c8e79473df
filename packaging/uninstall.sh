#!/bin/sh
# Removes what install.sh installed:
#   ./uninstall.sh            from ~/.vst3 and ~/.lv2
#   ./uninstall.sh --system   from /usr/local/lib/vst3 and /usr/local/lib/lv2 (as root)
# Other plug-ins and presets the user saved stay; a folder left empty is removed.
# DESTDIR, when set, is put in front of every path, as for install.sh.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
case "${1:-}" in
    "") vst3="$HOME/.vst3" lv2="$HOME/.lv2" presets="$HOME/.vst3/presets" ;;
    --system) vst3=/usr/local/lib/vst3 lv2=/usr/local/lib/lv2 presets=/usr/local/share/vst3/presets ;;
    -h|--help) sed -n '2,6s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) echo "uninstall.sh: unknown option '$1' (try --help)" >&2; exit 2 ;;
esac
vst3="${DESTDIR:-}$vst3" lv2="${DESTDIR:-}$lv2" presets="${DESTDIR:-}$presets"

# The factory presets by name, then the folders they leave empty.
if [ -d "$here/vst3-presets" ]; then
    for preset in "$here"/vst3-presets/*.vstpreset; do
        rm -f "$presets/Vardel Plugins/Plumora/$(basename "$preset")"
    done
    rmdir "$presets/Vardel Plugins/Plumora" "$presets/Vardel Plugins" "$presets" 2>/dev/null || true
fi
remove() {
    if [ -e "$2/$1" ]; then
        rm -rf "${2:?}/$1"
        echo "Removed $2/$1"
    fi
    rmdir "$2" 2>/dev/null || true
}
remove Plumora.vst3 "$vst3"
remove Plumora.lv2 "$lv2"
