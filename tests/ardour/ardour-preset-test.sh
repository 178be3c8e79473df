#!/usr/bin/env bash
# Ardour 7 run headless loads one of Plumora's factory .vstpreset files and renders with
# it: the preset comes from Ardour's own list of user presets (the per-user VST3 preset
# folder), loads within seconds, sets its four values, and a bounce of a 1 kHz sine
# through it is split by the preset's detune.
#   ardour-preset-test.sh VST3_BUNDLE PRESET_FILE DETUNE WARMTH MIX OUTPUT
# Ardour runs with a scratch home, so the user's own settings, caches and plug-ins stay
# out of it, and under a time limit: a plug-in that hangs Ardour fails the test.
set -euo pipefail

bundle=$(cd "${1:?usage: ardour-preset-test.sh VST3_BUNDLE PRESET_FILE DETUNE WARMTH MIX OUTPUT}" && pwd)
preset_file=${2:?}
shift 2
readonly time_limit_seconds=60
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
scanner=/usr/lib/ardour7/ardour-vst3-scanner

command -v ardour7-lua >/dev/null || { echo "FAIL: ardour7-lua not found: install ardour (scripts/install-deps.sh)"; exit 1; }
[ -x "$scanner" ] || { echo "FAIL: $scanner not found"; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" XDG_CACHE_HOME="$scratch/home/.cache"
presets="$HOME/.vst3/presets/Vardel Plugins/Plumora"
mkdir -p "$presets"
cp -R "$bundle" "$HOME/.vst3/"
# Ardour takes a scan cache entry only when it is newer than the module, to the second.
find "$HOME/.vst3" -exec touch -d "@$(($(date +%s) - 10))" {} +
cp "$preset_file" "$presets/"
label=$(basename "$preset_file" .vstpreset)

# The headless session reads plug-ins from Ardour's scan cache only; its scanner writes it.
LD_LIBRARY_PATH=/usr/lib/ardour7 timeout "$time_limit_seconds" "$scanner" -f -q "$HOME/.vst3/$(basename "$bundle")"

status=0
timeout "$time_limit_seconds" ardour7-lua "$here/PresetSession.lua" "$scratch/session" "$label" "$@" \
    > "$scratch/log" 2>&1 || status=$?
grep -v '^\[WARNING\]' "$scratch/log" || true
if [ "$status" -eq 124 ]; then
    echo "FAIL: Ardour did not finish within $time_limit_seconds s (hung loading '$label'?)"
    exit 1
fi
grep -qx PASS "$scratch/log" || { echo "FAIL: Ardour exited with $status"; exit 1; }
