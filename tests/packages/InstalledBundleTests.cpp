// What a DAW finds in an installed Plumora.vst3: one plug-in by Vardel Plugins that
// loads, reports its latency and splits a tone's pitch. The bundle is the one
// PLUMORA_INSTALLED_VST3 names (a package's or install.sh's copy), else the build's.
#include "PluginHost.h"
#include "engine/SignalAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <vector>

namespace
{
using plumora::test::estimateFrequency;

constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int latency = 1094;
constexpr double toneHz = 1000.0;
constexpr double detuneFiveCents = 19.0; // either way, at the Detune knob's last step
constexpr double tapTravel = 2048.0;     // samples a voice's tap moves through in one sweep
constexpr double settledSeconds = 0.3;   // past the latency and the glide to the new detune
constexpr double toleranceHz = 0.5;

juce::File bundleUnderTest()
{
    if (const char* installed = std::getenv ("PLUMORA_INSTALLED_VST3"); installed != nullptr && *installed != '\0')
        return juce::File (installed);
    return plumora::host::bundleFolderOf (juce::File (PLUMORA_VST3_BINARY));
}

juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (64) == name)
            return p;
    return nullptr;
}

TEST (InstalledBundle, ScanFindsPlumoraByVardelPluginsInThatBundle)
{
    const auto bundle = bundleUnderTest();
    ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();
    plumora::host::PluginHost host;
    const auto found = host.scan (bundle);
    ASSERT_EQ (found.size(), 1) << bundle.getFullPathName();
    const auto& description = *found.getFirst();
    EXPECT_EQ (description.name, "Plumora");
    EXPECT_EQ (description.manufacturerName, "Vardel Plugins");
    EXPECT_EQ (description.version, "1.1.0");
    EXPECT_EQ (description.pluginFormatName, "VST3");
    EXPECT_TRUE (description.category.contains ("Fx")) << description.category;
    EXPECT_FALSE (description.isInstrument);
    // The module the host would load is the bundle's own, not a copy found elsewhere.
    EXPECT_TRUE (juce::File (description.fileOrIdentifier).isAChildOf (bundle) || juce::File (description.fileOrIdentifier) == bundle)
        << description.fileOrIdentifier;
}

TEST (InstalledBundle, DetuneFiveSplitsAKilohertzSineNineteenCentsEachWay)
{
    plumora::host::PluginHost host;
    juce::String error;
    auto plugin = host.load (bundleUnderTest(), rate, blockSize, error);
    ASSERT_NE (plugin, nullptr) << error;
    for (const auto& [name, value] : { std::pair { "Detune", 1.0f }, std::pair { "Warmth", 0.0f }, std::pair { "Dry Wet", 1.0f } })
    {
        auto* p = parameterNamed (*plugin, name);
        ASSERT_NE (p, nullptr) << name;
        p->setValue (value);
    }
    plugin->prepareToPlay (rate, blockSize);
    EXPECT_EQ (plugin->getLatencySamples(), latency);

    // Measured after the latency and the glide, over one whole sweep of each voice's
    // two taps (2048 samples of tap travel), where the crossfade's phase bends cancel.
    const double down = std::pow (2.0, -detuneFiveCents / 1200.0), up = std::pow (2.0, detuneFiveCents / 1200.0);
    const auto sweep = [] (double ratio) { return static_cast<std::size_t> (std::lround (tapTravel / std::abs (1.0 - ratio))); };
    constexpr auto from = static_cast<std::size_t> (settledSeconds * rate);
    const auto total = from + std::max (sweep (down), sweep (up)) + blockSize;
    const auto tone = plumora::test::sine (toneHz, rate, total, 0.5f);

    std::vector<float> left (total), right (total);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (std::size_t start = 0; start + blockSize <= total; start += blockSize)
    {
        for (int channel = 0; channel < 2; ++channel)
            buffer.copyFrom (channel, 0, tone.data() + start, blockSize);
        plugin->processBlock (buffer, midi);
        std::copy_n (buffer.getReadPointer (0), blockSize, left.begin() + static_cast<std::ptrdiff_t> (start));
        std::copy_n (buffer.getReadPointer (1), blockSize, right.begin() + static_cast<std::ptrdiff_t> (start));
    }
    plugin->releaseResources();

    const auto measuredLeft = estimateFrequency (left, from, sweep (down), rate);
    const auto measuredRight = estimateFrequency (right, from, sweep (up), rate);
    EXPECT_NEAR (measuredLeft, toneHz * down, toleranceHz); // 989.09 Hz
    EXPECT_NEAR (measuredRight, toneHz * up, toleranceHz);  // 1011.03 Hz
    std::cout << bundleUnderTest().getFullPathName() << ": " << measuredLeft << " Hz left, " << measuredRight << " Hz right\n";
}
} // namespace
