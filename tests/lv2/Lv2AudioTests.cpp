// The built Plumora.lv2 in an LV2 host at the rates hosts run at: the latency it reports
// and the real delay of its audio, its defaults, its largest detune and the host's bypass.
#include "Lv2Signals.h"

#include <gtest/gtest.h>

#include <iostream>

namespace
{
using namespace plumora::lv2test;
using plumora::test::estimateFrequency;
using plumora::test::sine;

class Lv2Audio : public ::testing::TestWithParam<double>
{
protected:
    double rate() const { return GetParam(); }
    // Rounded down to whole samples: 0.25 s at 44100 Hz is 11025.
    std::size_t samples (double seconds) const { return static_cast<std::size_t> (seconds * rate()); }
};

TEST_P (Lv2Audio, TheLatencyPortReads1094AndAnImpulseComesOutThatLate)
{
    Lv2Plumora plugin (rate(), hostBlock);
    ASSERT_TRUE (plugin.isValid());

    constexpr std::size_t impulseAt = 3000;
    Stereo input { Signal (8192), Signal (8192) };
    // The channels differ in height and sign, so swapped channels or a lost sign would be seen.
    input.left[impulseAt] = 1.0f;
    input.right[impulseAt] = -0.5f;
    const auto output = plugin.process (input, hostBlock);

    // Read after process(), because an LV2 plug-in writes its output ports while it runs.
    EXPECT_EQ (plugin.latencyPort(), static_cast<float> (latency));
    for (const auto& [out, height] : { std::pair { &output.left, 1.0f }, std::pair { &output.right, -0.5f } })
    {
        // Compares by size without the sign, or the negative impulse on the right would be missed.
        // The sample itself keeps its sign for the height check below.
        const auto peak = std::max_element (out->begin(), out->end(), [] (float a, float b) { return std::abs (a) < std::abs (b); });
        EXPECT_EQ (static_cast<std::size_t> (peak - out->begin()), impulseAt + latency);
        EXPECT_NEAR (*peak, height, 1.0e-3f);
    }
}

TEST_P (Lv2Audio, TheDefaultsNullAgainstTheInputDelayed1094)
{
    Lv2Plumora plugin (rate(), hostBlock);
    ASSERT_TRUE (plugin.isValid());
    // Noise doesn't repeat the way a tone does, so it matches the input at the right delay and at
    // no other.
    const auto input = stereoNoise (samples (0.5));
    const auto output = plugin.process (input, hostBlock);
    EXPECT_LT (distanceFromDelayed (output.left, input.left), 1.0e-6f);
    EXPECT_LT (distanceFromDelayed (output.right, input.right), 1.0e-6f);
    std::cout << "measured at " << rate() << " Hz: " << std::max (distanceFromDelayed (output.left, input.left), distanceFromDelayed (output.right, input.right)) << " from the delayed input\n";
}

TEST_P (Lv2Audio, DetuneFiveSplitsAKilohertzSineNineteenCentsEachWay)
{
    Lv2Plumora plugin (rate(), hostBlock);
    ASSERT_TRUE (plugin.isValid());
    plugin.set ("detune", 5.0f);

    // Measured from after the glide (14 ms time constant) and the latency, over one
    // whole sweep of each voice.
    const auto from = samples (0.3);
    // The start at 0.3 s is more than 20 time constants of the glide. The tone then lasts through
    // the lower voice's sweep, so that window is filled to its end.
    const auto tone = sine (1000.0, rate(), from + sweepSamples (ratioDown) + 1, 0.5f);
    const auto output = plugin.process ({ tone, tone }, hostBlock);
    // Each side is measured over the sweep of its own voice: down on the left, up on the right.
    const auto left = estimateFrequency (output.left, from, sweepSamples (ratioDown), rate());
    const auto right = estimateFrequency (output.right, from, sweepSamples (ratioUp), rate());
    // Nineteen cents either side of 1000 Hz is about 989.1 and 1011.0 Hz, so half a hertz is small
    // against a shift of 11.
    EXPECT_NEAR (left, detunedDown, 0.5);
    EXPECT_NEAR (right, detunedUp, 0.5);
    std::cout << "measured at " << rate() << " Hz: " << left << " Hz left, " << right << " Hz right\n";
}

TEST_P (Lv2Audio, TheHostsBypassGivesTheDryInputDelayed1094)
{
    Lv2Plumora plugin (rate(), hostBlock);
    ASSERT_TRUE (plugin.isValid());
    plugin.set ("detune", 5.0f);
    plugin.set ("warmth", 80.0f);
    plugin.set ("mix", 50.0f);
    plugin.set ("output", -6.0f);
    // All four parameters are off their defaults, so any processed sound that leaks through would
    // show. Bypass is on before the first block, which keeps a change of state out of the
    // comparison.
    plugin.setEnabled (false);
    const auto input = stereoNoise (samples (0.25));
    const auto output = plugin.process (input, hostBlock);
    // An exact zero, unlike the tolerance for the defaults above: bypass must pass the delayed
    // samples on unchanged.
    EXPECT_EQ (distanceFromDelayed (output.left, input.left), 0.0f);
    EXPECT_EQ (distanceFromDelayed (output.right, input.right), 0.0f);
    // The reported latency has to stay the same in bypass, because the dry signal is still delayed
    // by it.
    EXPECT_EQ (plugin.latencyPort(), static_cast<float> (latency));
}

// The cast drops the decimals, since a point isn't allowed in a GoogleTest name: 44100.0 becomes
// "44100Hz".
INSTANTIATE_TEST_SUITE_P (Rates, Lv2Audio, ::testing::Values (44100.0, 48000.0, 96000.0), [] (const auto& testInfo) { return std::to_string (static_cast<int> (testInfo.param)) + "Hz"; });
} // namespace
