// The latency a DAW sees through the built Plumora.vst3, and whether the audio really
// comes out that late: the host compensates exactly the figure it is told.
#include "HostRig.h"

#include <gtest/gtest.h>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
// Counted in samples whatever the sample rate: about 22.8 ms at 48000 Hz, but 11.4 ms at 96000 Hz.
constexpr int latency = 1094;

// Looks a parameter up by exact name, so a renamed one yields nullptr instead of a wrong match.
// The pointer belongs to the plug-in and must not outlive it.
juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (64) == name)
            return p;
    return nullptr;
}

struct ImpulseCase
{
    const char* name;
    float detuneNormalised, warmthNormalised, mixNormalised, bypassNormalised;
};

class HostLatency : public ::testing::TestWithParam<ImpulseCase>
{};

TEST_P (HostLatency, ImpulseComesOutExactlyTheReportedLatencyLate)
{
    auto plugin = plumora::test::loadPlumora (rate, blockSize);
    ASSERT_NE (plugin, nullptr);
    // Values are set before preparation, so processing begins with the case's settings already
    // requested.
    for (const auto& [name, value] : { std::pair { "Detune", GetParam().detuneNormalised },
                                       std::pair { "Warmth", GetParam().warmthNormalised },
                                       std::pair { "Dry Wet", GetParam().mixNormalised },
                                       std::pair { "Bypass", GetParam().bypassNormalised } })
    {
        auto* p = parameterNamed (*plugin, name);
        ASSERT_NE (p, nullptr) << name;
        p->setValue (value);
    }

    plugin->prepareToPlay (rate, blockSize);
    EXPECT_EQ (plugin->getLatencySamples(), latency);

    // The parameters reach the processor with the first blocks; let any ramp finish.
    constexpr int impulseAt = 4 * blockSize + 100;
    // Long enough to hold the whole answer: the impulse enters at sample 2148 and is due at 3242,
    // well inside the 6144 rendered, which leaves room to catch late extra output.
    constexpr int total = 12 * blockSize;
    std::vector<float> left (total), right (total);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < total; start += blockSize)
    {
        // The buffer is processed in place, so without clearing it the previous block's output
        // would be fed back in as input.
        buffer.clear();
        if (impulseAt >= start && impulseAt < start + blockSize)
        {
            buffer.setSample (0, impulseAt - start, 1.0f);
            // Opposite polarity on the right exposes swapped channels, which would flip both
            // signs, and a mono sum, which would cancel to silence.
            buffer.setSample (1, impulseAt - start, -1.0f);
        }
        plugin->processBlock (buffer, midi);
        std::copy_n (buffer.getReadPointer (0), blockSize, left.begin() + start);
        std::copy_n (buffer.getReadPointer (1), blockSize, right.begin() + start);
    }
    plugin->releaseResources();

    for (int i = 0; i < total; ++i)
    {
        // Expects one sample at full level and silence everywhere else, so an early copy, an echo
        // or a smeared impulse fails too.
        const auto expected = i == impulseAt + latency ? 1.0f : 0.0f;
        ASSERT_NEAR (left[static_cast<std::size_t> (i)], expected, 1.0e-6) << GetParam().name << " sample " << i;
        ASSERT_NEAR (right[static_cast<std::size_t> (i)], -expected, 1.0e-6) << GetParam().name << " sample " << i;
    }
}

// The dry and bypassed cases turn Detune and Warmth fully up to show that neither leaks through.
// The wet case sets both to zero, where the wet path must be a pure delay. Spaces are removed
// because GoogleTest allows only letters, digits and underscores in these suffixes: "dry only"
// becomes "dryonly".
INSTANTIATE_TEST_SUITE_P (Mixes, HostLatency,
                          ::testing::Values (ImpulseCase { "dry only", 1.0f, 1.0f, 0.0f, 0.0f },
                                             ImpulseCase { "wet only", 0.0f, 0.0f, 1.0f, 0.0f },
                                             // The host's own bypass keeps the track in time too.
                                             ImpulseCase { "bypassed", 1.0f, 1.0f, 1.0f, 1.0f }),
                          [] (const auto& testInfo) { return juce::String (testInfo.param.name).removeCharacters (" ").toStdString(); });

// Re-preparing, as a DAW does after every export, reports the same figure again.
TEST (HostLatency, IsTheSameAfterEveryPreparation)
{
    auto plugin = plumora::test::loadPlumora (44100.0, 256);
    ASSERT_NE (plugin, nullptr);
    // One instance goes through all three setups, so figures left over from an earlier rate or
    // block size would show.
    for (const auto& [sampleRate, size] : { std::pair { 44100.0, 256 }, std::pair { 96000.0, 1024 }, std::pair { 48000.0, 8192 } })
    {
        plugin->prepareToPlay (sampleRate, size);
        EXPECT_EQ (plugin->getLatencySamples(), latency) << sampleRate;
        plugin->releaseResources();
    }
}
} // namespace
