// plumora-write-presets OUT_DIR PLUGIN_URI
//
// Writes each factory preset as a host loads it:
//   OUT_DIR/vst3/<name>.vstpreset     the VST3 preset file (the SDK's PresetFile), whose
//                                     component state is Plumora's saved-state block;
//   OUT_DIR/lv2/presets.ttl           every preset's LV2 description and state;
//   OUT_DIR/lv2/manifest-presets.ttl  the presets' entries for the bundle's manifest.ttl;
//   OUT_DIR/state/<slug>.bin          each saved-state block alone (what the fixtures hold).
// The block is the one the processor's getStateInformation writes for those values.
#include "FactoryPresets.h"
#include "processor/ParameterTable.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <pluginterfaces/base/funknown.h>
#include <public.sdk/source/common/memorystream.h>
#include <public.sdk/source/vst/vstpresetfile.h>

#include <array>
#include <cstdio>

namespace
{
// The processor class of Plumora.vst3 (its factory lists it first, as "Audio Module
// Class"). It is fixed for the product's life: hosts find a preset's plug-in by it.
constexpr const char* processorClassId = "ABCDEF019182FAEB5672646C506C6D41";

// The processor's state tree: its type and the names of each parameter's child.
constexpr const char* stateType = "PLUMORA_CLOUD_110_STATE";
constexpr const char* paramType = "PARAM";

// The same block the processor saves: its parameter tree, children in ID order, each
// value a float held as a double, in the framework's XML-in-binary form.
juce::MemoryBlock stateBlock (const plumora::presets::FactoryPreset& preset)
{
    std::array<int, 4> byId { 0, 1, 2, 3 };
    const auto idOf = [] (int index) { return plumora::parameterTable[(size_t) index].id; };
    std::sort (byId.begin(), byId.end(), [&] (int a, int b) { return juce::String (idOf (a)) < idOf (b); });

    juce::ValueTree state (stateType);
    for (auto index : byId)
    {
        juce::ValueTree child (paramType);
        child.setProperty ("id", idOf (index), nullptr);
        child.setProperty ("value", static_cast<double> (preset.values[(size_t) index]), nullptr);
        state.appendChild (child, nullptr);
    }
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*state.createXml(), block);
    return block;
}

bool writeVstPreset (const juce::MemoryBlock& block, const juce::File& file)
{
    Steinberg::MemoryStream component (const_cast<void*> (block.getData()), static_cast<Steinberg::TSize> (block.getSize()));
    // JUCE's edit controller keeps no state of its own: its chunk is there, and empty.
    Steinberg::MemoryStream controller;
    Steinberg::MemoryStream out;
    Steinberg::FUID classId;
    if (! classId.fromString (processorClassId)
        || ! Steinberg::Vst::PresetFile::savePreset (&out, classId, &component, &controller))
        return false;
    return file.replaceWithData (out.getData(), static_cast<size_t> (out.getSize()));
}

juce::String ttlString (const juce::String& text)
{
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
}

juce::String presetUri (const juce::String& pluginUri, const plumora::presets::FactoryPreset& preset)
{
    return "<" + pluginUri + ":preset-" + preset.slug + ">";
}

constexpr const char* ttlPrefixes = "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                                    "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                                    "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n";

int fail (const juce::String& message)
{
    std::fprintf (stderr, "plumora-write-presets: %s\n", message.toRawUTF8());
    return 1;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
        return fail ("usage: plumora-write-presets OUT_DIR PLUGIN_URI");
    const juce::File out (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const juce::String pluginUri (argv[2]);
    const auto vst3 = out.getChildFile ("vst3"), lv2 = out.getChildFile ("lv2"), state = out.getChildFile ("state");
    for (const auto& dir : { vst3, lv2, state })
        if (! dir.createDirectory())
            return fail ("cannot make " + dir.getFullPathName());

    juce::String presets (ttlPrefixes), manifest;
    for (const auto& preset : plumora::presets::factoryPresets)
    {
        const auto block = stateBlock (preset);
        const auto vstFile = vst3.getChildFile (juce::String (preset.name) + ".vstpreset");
        if (! writeVstPreset (block, vstFile))
            return fail ("cannot write " + vstFile.getFullPathName());
        const auto blockFile = state.getChildFile (juce::String (preset.slug) + ".bin");
        if (! blockFile.replaceWithData (block.getData(), block.getSize()))
            return fail ("cannot write " + blockFile.getFullPathName());

        // JUCE's LV2 wrapper restores its state from <URI>:StateString, the block in
        // JUCE's own base64.
        presets << presetUri (pluginUri, preset) << "\n"
                << "\ta pset:Preset ;\n"
                << "\tlv2:appliesTo <" << pluginUri << "> ;\n"
                << "\trdfs:label " << ttlString (preset.name) << " ;\n"
                << "\trdfs:comment " << ttlString (preset.description) << " ;\n"
                << "\tstate:state [\n"
                << "\t\t<" << pluginUri << ":StateString> " << ttlString (block.toBase64Encoding()) << "\n"
                << "\t] .\n\n";
        manifest << "\n"
                 << presetUri (pluginUri, preset) << "\n"
                 << "\ta pset:Preset ;\n"
                 << "\tlv2:appliesTo <" << pluginUri << "> ;\n"
                 << "\trdfs:label " << ttlString (preset.name) << " ;\n"
                 << "\trdfs:seeAlso <presets.ttl> .\n";
    }
    if (! lv2.getChildFile ("presets.ttl").replaceWithText (presets) || ! lv2.getChildFile ("manifest-presets.ttl").replaceWithText (manifest))
        return fail ("cannot write the LV2 presets in " + lv2.getFullPathName());
    return 0;
}
