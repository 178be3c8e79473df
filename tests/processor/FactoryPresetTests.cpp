// The factory presets through the processor: each preset's shipped block (a fixture)
// loads to its four values, today's build writes the same block for them, and each
// preset plays at the level of the dry signal, within 1 dB, as the table promises.
#include "FactoryPresets.h"
#include "processor/ParameterTable.h"
#include "processor/PlumoraAudioProcessor.h"
#include "support/ProgramMaterial.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <iostream>

namespace
{
using plumora::presets::FactoryPreset;
using plumora::presets::factoryPresets;

// Everything here is matched by index: values[i] of a preset, entry i of the parameter table and
// hostOrderIds[i] must mean the same parameter.
constexpr std::array<const char*, 4> hostOrderIds { "detune", "warmth", "mix", "output" };
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr double materialSeconds = 4.0;
constexpr double settleSeconds = 0.5; // past the latency and the glides
constexpr double levelToleranceDb = 1.0;

// The table is checked against these ranges when it is read; this holds that copy to
// the processor's own.
constexpr bool everyValueInItsRange()
{
    // Both ends of a range count as inside it, so a preset may sit exactly on a minimum or
    // maximum.
    for (const auto& preset : factoryPresets)
        for (size_t i = 0; i < plumora::parameterTable.size(); ++i)
        {
            const auto& info = plumora::parameterTable[i];
            if (preset.values[i] < info.minimum || preset.values[i] > info.maximum)
                return false;
        }
    return true;
}
// Evaluated while compiling, so a preset value outside the processor's range stops the build
// instead of failing a test.
static_assert (everyValueInItsRange());
// The string_view makes this compare the text of the ids. It pins the two ends of the table, so
// moving detune or output away from them stops the build.
static_assert (plumora::parameterTable[0].id == std::string_view ("detune") && plumora::parameterTable[3].id == std::string_view ("output"));

// A file that can't be read gives an empty block, which the size assertion or the comparison with
// the fixture then turns into a failure.
juce::MemoryBlock loadFile (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

void setPlain (PlumoraAudioProcessor& processor, const char* id, float plain)
{
    auto* parameter = processor.apvts.getParameter (id);
    // The host-side setter takes a value from 0 to 1, so the plain value goes through the
    // parameter's own range first.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}

// GoogleTest allows no hyphens in parameter names, so a slug like "a-b" becomes "ab". Slugs must
// still differ once their hyphens are gone.
std::string testName (const ::testing::TestParamInfo<FactoryPreset>& testInfo)
{
    std::string name = testInfo.param.slug;
    std::erase (name, '-');
    return name;
}

class FactoryPresetBlock : public ::testing::TestWithParam<FactoryPreset>
{};

TEST_P (FactoryPresetBlock, TheShippedBlockLoadsToItsValuesAndIsWhatTodaysBuildWrites)
{
    const auto& preset = GetParam();
    const auto fixture = loadFile (juce::File (PLUMORA_PRESET_FIXTURES).getChildFile (juce::String (preset.slug) + ".bin"));
    ASSERT_GT (fixture.getSize(), 8u) << "no fixture for " << preset.name;

    PlumoraAudioProcessor loaded;
    // Moves every parameter first, so that a load that did nothing can't pass just because a
    // preset matches the defaults.
    for (const auto* id : hostOrderIds)
        loaded.apvts.getParameter (id)->setValueNotifyingHost (0.5f);
    loaded.setStateInformation (fixture.getData(), static_cast<int> (fixture.getSize()));
    for (size_t i = 0; i < hostOrderIds.size(); ++i)
        EXPECT_FLOAT_EQ (loaded.apvts.getRawParameterValue (hostOrderIds[i])->load(), preset.values[i]) << hostOrderIds[i];

    // A fresh processor, so the saved block comes from the dialled values alone and not from
    // anything the load left behind.
    PlumoraAudioProcessor dialled;
    for (size_t i = 0; i < hostOrderIds.size(); ++i)
        setPlain (dialled, hostOrderIds[i], preset.values[i]);
    juce::MemoryBlock saved;
    dialled.getStateInformation (saved);
    EXPECT_EQ (saved, fixture);

    // What the build ships in the .vstpreset and the LV2 preset.
    EXPECT_EQ (loadFile (juce::File (PLUMORA_GENERATED_PRESET_STATES).getChildFile (juce::String (preset.slug) + ".bin")), fixture);
}

// Pools the squares of all channels from sample `from` on; 10 log10 of their mean equals 20 log10
// of the RMS. A constant 0.5 gives a mean of 0.25, about -6 dB. `from` must lie before the end of
// the buffer, or the divisor is not positive.
double rmsDb (const juce::AudioBuffer<float>& buffer, int from)
{
    double sum = 0.0;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = from; i < buffer.getNumSamples(); ++i)
            sum += static_cast<double> (buffer.getSample (ch, i)) * buffer.getSample (ch, i);
    return 10.0 * std::log10 (sum / (buffer.getNumChannels() * (buffer.getNumSamples() - from)));
}

juce::AudioBuffer<float> play (const std::array<float, 4>& values)
{
    PlumoraAudioProcessor processor;
    for (size_t i = 0; i < hostOrderIds.size(); ++i)
        setPlain (processor, hostOrderIds[i], values[i]);
    auto buffer = plumora::test::makeProgramMaterial (2, rate, materialSeconds);
    processor.prepareToPlay (rate, blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        // Refers to the samples in `buffer` without copying, so the processor's output replaces
        // the input in place. The last block is shortened when the length is no multiple of 512.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, start, std::min (blockSize, buffer.getNumSamples() - start));
        processor.processBlock (block, midi);
    }
    processor.releaseResources();
    return buffer;
}

TEST_P (FactoryPresetBlock, PlaysWithinOneDecibelOfTheDrySignal)
{
    const auto& preset = GetParam();
    const auto from = static_cast<int> (settleSeconds * rate);
    // The reference also runs through the processor, with mix at 0, so both levels are measured
    // over the same stretch, from sample 24000 (0.5 s at 48 kHz).
    const auto dry = rmsDb (play ({ 1.0f, 0.0f, 0.0f, 0.0f }), from);
    const auto wet = rmsDb (play (preset.values), from);
    EXPECT_NEAR (wet - dry, 0.0, levelToleranceDb);
    std::cout << preset.name << ": " << wet - dry << " dB against the dry signal\n";
}

INSTANTIATE_TEST_SUITE_P (Factory, FactoryPresetBlock, ::testing::ValuesIn (factoryPresets), testName);
} // namespace
