// The factory .vstpreset files as a VST3 host takes them: read back through the SDK's
// own PresetFile, for the module's processor class, their component state handed to the
// built module; and damaged or foreign files refused by our reader and harmless to the
// module.
#include "FactoryPresets.h"
#include "HostRig.h"
#include "Vst3Module.h"

#include <public.sdk/source/common/memorystream.h>
#include <public.sdk/source/vst/vstpresetfile.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

namespace
{
using namespace Steinberg;
using plumora::presets::FactoryPreset;
using plumora::presets::factoryPresets;
using plumora::test::Module;
using plumora::test::Plugin;
using Bytes = std::vector<std::uint8_t>;

constexpr int numPlumoraParameters = 4;
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

Bytes fileBytes (const FactoryPreset& preset)
{
    juce::MemoryBlock block;
    juce::File (PLUMORA_VST3_PRESET_DIR).getChildFile (juce::String (preset.name) + ".vstpreset").loadFileAsData (block);
    const auto* data = static_cast<const std::uint8_t*> (block.getData());
    return Bytes (data, data + block.getSize());
}

FUID processorClassOf (IPluginFactory& factory)
{
    for (int32 i = 0; i < factory.countClasses(); ++i)
    {
        PClassInfo info {};
        if (factory.getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
            return FUID::fromTUID (info.cid);
    }
    return {};
}

// The component state of a preset file for the plug-in class `expected`, read through
// PresetFile; nothing when the file is not a preset of that class or a chunk lies
// outside the file.
std::optional<Bytes> componentStateOf (const Bytes& file, const FUID& expected)
{
    MemoryStream stream (const_cast<std::uint8_t*> (file.data()), static_cast<TSize> (file.size()));
    Vst::PresetFile preset (&stream);
    if (! preset.readChunkList() || preset.getClassID() != expected)
        return std::nullopt;
    const auto* entry = preset.getEntry (Vst::kComponentState);
    const auto fileSize = static_cast<TSize> (file.size());
    if (entry == nullptr || entry->offset < 0 || entry->size < 0 || entry->offset > fileSize || entry->size > fileSize - entry->offset)
        return std::nullopt;
    return Bytes (file.begin() + entry->offset, file.begin() + entry->offset + entry->size);
}

std::array<juce::String, numPlumoraParameters> controllerTexts (Vst::IEditController& controller)
{
    std::array<juce::String, numPlumoraParameters> texts;
    for (int32 i = 0; i < numPlumoraParameters; ++i)
    {
        Vst::ParameterInfo info {};
        Vst::String128 shown {};
        if (controller.getParameterInfo (i, info) == kResultOk
            && controller.getParamStringByValue (info.id, controller.getParamNormalized (info.id), shown) == kResultOk)
            texts[(size_t) i] = juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (shown)));
    }
    return texts;
}

// What a host shows for the preset's values: the step, the rest to one decimal.
std::array<juce::String, numPlumoraParameters> textsOf (const FactoryPreset& preset)
{
    return { juce::String (static_cast<int> (preset.values[0])), juce::String (preset.values[1], 1),
             juce::String (preset.values[2], 1), juce::String (preset.values[3], 1) };
}

std::string testName (const ::testing::TestParamInfo<FactoryPreset>& testInfo)
{
    std::string name = testInfo.param.slug;
    std::erase (name, '-');
    return name;
}

// The host block JUCE's VST3 hosting restores: the component and controller states.
juce::MemoryBlock hostBlock (const Bytes& component)
{
    juce::XmlElement xml ("VST3PluginState");
    xml.createNewChildElement ("IComponent")->addTextElement (juce::MemoryBlock (component.data(), component.size()).toBase64Encoding());
    xml.createNewChildElement ("IEditController");
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

juce::AudioBuffer<float> render (juce::AudioPluginInstance& plugin)
{
    constexpr int total = 48 * blockSize;
    juce::Random random (29);
    juce::AudioBuffer<float> all (2, total), block (2, blockSize);
    juce::MidiBuffer midi;
    plugin.prepareToPlay (rate, blockSize);
    for (int start = 0; start < total; start += blockSize)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                block.setSample (ch, i, random.nextFloat() - 0.5f);
        plugin.processBlock (block, midi);
        for (int ch = 0; ch < 2; ++ch)
            all.copyFrom (ch, start, block, ch, 0, blockSize);
    }
    plugin.releaseResources();
    return all;
}

class Vst3FactoryPreset : public ::testing::TestWithParam<FactoryPreset>
{};

TEST_P (Vst3FactoryPreset, ReadsBackForTheModulesClassAndSetsItsFourValues)
{
    const auto& preset = GetParam();
    Module module;
    ASSERT_NE (module.factory, nullptr) << dlerror();
    const auto file = fileBytes (preset);
    ASSERT_FALSE (file.empty());

    // The file as the SDK reads it: header, class and both chunks.
    MemoryStream stream (const_cast<std::uint8_t*> (file.data()), static_cast<TSize> (file.size()));
    Vst::PresetFile presetFile (&stream);
    ASSERT_TRUE (presetFile.readChunkList());
    EXPECT_EQ (presetFile.getClassID(), processorClassOf (*module.factory));
    EXPECT_TRUE (presetFile.contains (Vst::kComponentState));
    EXPECT_TRUE (presetFile.contains (Vst::kControllerState));

    // Restored the way the SDK's own hosts do it.
    Plugin plugin (*module.factory);
    ASSERT_NE (plugin.controller, nullptr);
    ASSERT_TRUE (plugin.connected);
    ASSERT_TRUE (presetFile.restoreComponentState (plugin.component));
    ASSERT_TRUE (presetFile.restoreComponentState (plugin.controller));
    EXPECT_EQ (controllerTexts (*plugin.controller), textsOf (preset));
}

TEST_P (Vst3FactoryPreset, SoundsAsItsFourValuesDo)
{
    const auto& preset = GetParam();
    Module module;
    ASSERT_NE (module.factory, nullptr) << dlerror();
    const auto component = componentStateOf (fileBytes (preset), processorClassOf (*module.factory));
    ASSERT_TRUE (component.has_value());

    auto loaded = plumora::test::loadPlumora (rate, blockSize);
    auto dialled = plumora::test::loadPlumora (rate, blockSize);
    ASSERT_NE (loaded, nullptr);
    ASSERT_NE (dialled, nullptr);
    const auto block = hostBlock (*component);
    loaded->setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    for (int i = 0; i < numPlumoraParameters; ++i)
    {
        auto* parameter = dialled->getParameters()[i];
        // Detune's steps lie a quarter of the range apart; the others are linear.
        constexpr std::array<std::pair<float, float>, numPlumoraParameters> ranges { { { 1.0f, 5.0f }, { 0.0f, 100.0f }, { 0.0f, 100.0f }, { -24.0f, 12.0f } } };
        const auto [low, high] = ranges[(size_t) i];
        parameter->setValueNotifyingHost ((preset.values[(size_t) i] - low) / (high - low));
    }
    for (int i = 0; i < numPlumoraParameters; ++i)
        EXPECT_EQ (loaded->getParameters()[i]->getCurrentValueAsText(), dialled->getParameters()[i]->getCurrentValueAsText());

    const auto loadedOutput = render (*loaded);
    const auto dialledOutput = render (*dialled);
    float difference = 0.0f, level = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < loadedOutput.getNumSamples(); ++i)
        {
            difference = std::max (difference, std::abs (loadedOutput.getSample (ch, i) - dialledOutput.getSample (ch, i)));
            level = std::max (level, std::abs (loadedOutput.getSample (ch, i)));
        }
    EXPECT_EQ (difference, 0.0f);
    EXPECT_GT (level, 0.1f);
}

INSTANTIATE_TEST_SUITE_P (Factory, Vst3FactoryPreset, ::testing::ValuesIn (factoryPresets), testName);

// Damaged and foreign files, each made from a good one. The chunk list sits at the end:
// 'List', a count, then per chunk an ID, an offset and a size (64-bit). The header is
// 'VST3', a version, the class as 32 ASCII hex digits, and the list's offset.
constexpr size_t classIdAt = 8;
constexpr size_t listOffsetAt = 40;

std::uint64_t read64 (const Bytes& b, size_t at)
{
    std::uint64_t v = 0;
    std::memcpy (&v, b.data() + at, sizeof v);
    return v;
}

void write64 (Bytes& b, size_t at, std::uint64_t v) { std::memcpy (b.data() + at, &v, sizeof v); }

struct DamageCase
{
    const char* name;
    Bytes (*damage) (Bytes);
};

const DamageCase damageCases[] = {
    { "ForeignClassId", [] (Bytes b) { b[classIdAt] = b[classIdAt] == 'A' ? 'B' : 'A'; return b; } },
    { "TruncatedChunkList", [] (Bytes b) { b.resize (static_cast<size_t> (read64 (b, listOffsetAt)) + 10); return b; } },
    { "ChunkOffsetPastTheEnd", [] (Bytes b) {
         // The first entry's offset, after 'List', the count and its ID.
         write64 (b, static_cast<size_t> (read64 (b, listOffsetAt)) + 12, b.size() + 4096);
         return b;
     } },
    { "EnormousSize", [] (Bytes b) {
         write64 (b, static_cast<size_t> (read64 (b, listOffsetAt)) + 20, 0x7fffffffffff0000ull);
         return b;
     } },
    { "ListOffsetPastTheEnd", [] (Bytes b) { write64 (b, listOffsetAt, b.size() * 3); return b; } },
    { "HeaderOnly", [] (Bytes b) { b.resize (48); return b; } },
    { "NotAPresetAtAll", [] (Bytes b) { std::memcpy (b.data(), "RIFF", 4); return b; } },
};

class DamagedPresetFile : public ::testing::TestWithParam<DamageCase>
{};

TEST_P (DamagedPresetFile, IsRefusedByOurReaderAndChangesNothingInTheModule)
{
    Module module;
    ASSERT_NE (module.factory, nullptr) << dlerror();
    const auto processorClass = processorClassOf (*module.factory);
    const auto good = fileBytes (factoryPresets[0]);
    ASSERT_TRUE (componentStateOf (good, processorClass).has_value());
    auto damaged = GetParam().damage (good);
    EXPECT_FALSE (componentStateOf (damaged, processorClass).has_value());

    // Fed to the module through the SDK's own loader, as a host that trusts it would.
    Plugin plugin (*module.factory);
    ASSERT_NE (plugin.controller, nullptr);
    const auto before = controllerTexts (*plugin.controller);
    MemoryStream stream (damaged.data(), static_cast<TSize> (damaged.size()));
    Vst::PresetFile::loadPreset (&stream, processorClass, plugin.component, plugin.controller);
    EXPECT_EQ (controllerTexts (*plugin.controller), before);
}

INSTANTIATE_TEST_SUITE_P (Table, DamagedPresetFile, ::testing::ValuesIn (damageCases), [] (const auto& testInfo) { return std::string (testInfo.param.name); });
} // namespace
