#!/usr/bin/env bash
# Builds Plumora in every format and installs the VST3 and LV2 bundles where Linux
# hosts look for them (~/.vst3 and ~/.lv2), with the factory .vstpreset files in the
# per-user VST3 preset folder (the LV2 presets travel inside the bundle).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

build="$repo/build"
configure release "$build"
cmake --build "$build" --target Plumora_VST3 Plumora_LV2 Plumora_Standalone plumora_presets

artefacts="$build/Plumora_artefacts/Release"
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$HOME/.vst3/Plumora.vst3" "$HOME/.lv2/Plumora.lv2"
cp -R "$artefacts/VST3/Plumora.vst3" "$HOME/.vst3/"
cp -R "$artefacts/LV2/Plumora.lv2" "$HOME/.lv2/"
echo "Installed $HOME/.vst3/Plumora.vst3 and $HOME/.lv2/Plumora.lv2"
# Only the factory files are replaced: presets a user saved in the same folder stay.
presets="$HOME/.vst3/presets/Vardel Plugins/Plumora"
mkdir -p "$presets"
cp "$build"/factory-presets/vst3/*.vstpreset "$presets/"
echo "Installed the factory presets in $presets"
echo "Standalone: $artefacts/Standalone/Plumora"

# The main job: render the built-in demo through the freshly built module, in a VST3
# host, so there is something to hear and see on a machine with no audio files.
cmake --build "$build" --target plumora-render
mkdir -p "$repo/out"
"$build/render/plumora-render" --detune 4 --warmth 40 --align -o "$repo/out/plumora-demo.wav"
echo "Demo render: $repo/out/plumora-demo.wav"
echo "Its picture: $repo/out/plumora-demo.png"
