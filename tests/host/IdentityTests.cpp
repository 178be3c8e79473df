// What a host sees when it scans and loads the built Plumora.vst3.
#include "HostRig.h"

#include <gtest/gtest.h>

namespace
{
using plumora::test::loadPlumora;

// JUCE's hosts key a VST3 plug-in by this hash of its component's class ID words.
int juceUniqueIdFor (std::initializer_list<juce::uint32> words)
{
    // Unsigned, so overflow wraps modulo 2^32 as the hash needs. Word order matters: {1, 2} gives
    // 1 * 31 + 2 = 33, while {2, 1} gives 63.
    juce::uint32 value = 0;
    for (auto w : words)
        value = value * 31 + w;
    return (int) value;
}

TEST (HostIdentity, ScanDescribesPlumora)
{
    const auto desc = plumora::test::describePlumora();
    EXPECT_EQ (desc.name, "Plumora");
    EXPECT_EQ (desc.descriptiveName, "Plumora");
    EXPECT_EQ (desc.manufacturerName, "Vardel Plugins");
    EXPECT_EQ (desc.version, "1.1.0");
    EXPECT_EQ (desc.category, "Fx|Modulation|Pitch");
    EXPECT_EQ (desc.pluginFormatName, "VST3");
    EXPECT_FALSE (desc.isInstrument);
    // These are the words the factory tests expect for the "Audio Module Class", not those of the
    // controller, so the two tests must change together.
    EXPECT_EQ (desc.uniqueId, juceUniqueIdFor ({ 0xABCDEF01, 0x9182FAEB, 0x5672646C /* Vrdl */, 0x506C6D41 /* PlmA */ }));
}

TEST (HostIdentity, InstanceReportsStereoBusesNoMidiAndNoLatencyBeforePreparation)
{
    auto plugin = loadPlumora();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), "Plumora");
    // Loading is given a rate and block size, yet the figure stays zero until the test itself
    // calls prepareToPlay; the latency tests read 1094 after that call.
    EXPECT_EQ (plugin->getLatencySamples(), 0);
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 2);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);
    EXPECT_TRUE (plugin->hasEditor());
    const auto desc = plugin->getPluginDescription();
    EXPECT_EQ (desc.numInputChannels, 2);
    EXPECT_EQ (desc.numOutputChannels, 2);
}

TEST (HostIdentity, TailIsATenthOfASecond)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        auto plugin = loadPlumora (rate, 512);
        ASSERT_NE (plugin, nullptr);
        plugin->prepareToPlay (rate, 512);
        // Allows an error of one sample period, so a tail held as a whole number of samples
        // passes. At 44100 Hz a tenth of a second is 4410 samples.
        EXPECT_NEAR (plugin->getTailLengthSeconds(), 0.1, 1.0 / rate) << rate;
        plugin->releaseResources();
    }
}

TEST (HostIdentity, OneUnnamedProgramAndNoProgramParameter)
{
    auto plugin = loadPlumora();
    ASSERT_NE (plugin, nullptr);
    // Accepts zero or one, as hosting may report either for a plug-in without a program list.
    EXPECT_LE (plugin->getNumPrograms(), 1);
    EXPECT_EQ (plugin->getCurrentProgram(), 0);
    EXPECT_TRUE (plugin->getProgramName (0).isEmpty());
    for (auto* p : plugin->getParameters())
        EXPECT_FALSE (p->isMetaParameter() && p->getName (100) == "Program");
}

struct HostLayoutCase
{
    // Becomes the test's name suffix unchanged, so it must be unique and made of letters, digits
    // or underscores.
    const char* name;
    juce::AudioChannelSet in, out;
    bool accepted;
};

class HostLayouts : public ::testing::TestWithParam<HostLayoutCase>
{};

TEST_P (HostLayouts, AcceptsOnlyMatchingMonoOrStereo)
{
    auto plugin = loadPlumora();
    ASSERT_NE (plugin, nullptr);
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (GetParam().in);
    layout.outputBuses.add (GetParam().out);
    // Only asks whether the layout would be accepted; the instance's current buses are not changed
    // by the question.
    EXPECT_EQ (plugin->checkBusesLayoutSupported (layout), GetParam().accepted);
}

using Set = juce::AudioChannelSet;
// The refused rows cover two separate reasons: mono and stereo mixed between input and output, and
// matching sets with too many channels (three, four and six). A check that only compared input
// with output would wrongly accept the second group.
INSTANTIATE_TEST_SUITE_P (Table, HostLayouts, ::testing::Values (HostLayoutCase { "MonoToMono", Set::mono(), Set::mono(), true }, HostLayoutCase { "StereoToStereo", Set::stereo(), Set::stereo(), true }, HostLayoutCase { "MonoToStereo", Set::mono(), Set::stereo(), false }, HostLayoutCase { "StereoToMono", Set::stereo(), Set::mono(), false }, HostLayoutCase { "LCR", Set::createLCR(), Set::createLCR(), false }, HostLayoutCase { "Quad", Set::quadraphonic(), Set::quadraphonic(), false }, HostLayoutCase { "FivePointOne", Set::create5point1(), Set::create5point1(), false }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });
} // namespace
