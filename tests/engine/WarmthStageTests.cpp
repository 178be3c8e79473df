// The warmth stage on its own: its latency, what warmth 0 and 100 do to a signal, the
// tone chain's response, the warmth ramp, and the blocks a host may hand it.
#include "engine/SignalAnalysis.h"
#include "engine/WarmthStage.h"

#include <gtest/gtest.h>

#include <complex>
#include <memory>

// The smoothed warmth amount (0 ... 1) reached by the stage's last processed sample.
struct WarmthStageProbe
{
    static float currentWarmth (const WarmthStage& stage) { return stage.warmthSmoother.getCurrentValue(); }
};

namespace
{
using namespace plumora::test;

using Channels = std::vector<std::vector<float>>;

// Runs `input` through `stage` in blocks of `blockSize` at one warmth.
Channels render (WarmthStage& stage, const Channels& input, int blockSize, float warmthPercent)
{
    auto output = input;
    const auto total = static_cast<int> (input[0].size());
    juce::AudioBuffer<float> buffer (static_cast<int> (input.size()), blockSize);

    for (int start = 0; start < total; start += blockSize)
    {
        const auto n = std::min (blockSize, total - start);
        buffer.setSize (static_cast<int> (input.size()), n, false, false, true);
        for (std::size_t c = 0; c < input.size(); ++c)
            buffer.copyFrom (static_cast<int> (c), 0, input[c].data() + start, n);
        stage.process (buffer, warmthPercent);
        for (std::size_t c = 0; c < input.size(); ++c)
            std::copy_n (buffer.getReadPointer (static_cast<int> (c)), n, output[c].begin() + start);
    }
    return output;
}

std::unique_ptr<WarmthStage> preparedStage (double rate, int blockSize)
{
    auto stage = std::make_unique<WarmthStage>();
    stage->prepare (rate, blockSize);
    return stage;
}

Channels stereoNoise (std::size_t length) { return { noise (length, 1), noise (length, 2) }; }

struct DelayCase
{
    double rate;
    int blockSize;
};

class WarmthZero : public ::testing::TestWithParam<DelayCase>
{};

// At warmth 0 everything still runs, yet the output is the input 6 samples late, exactly.
TEST_P (WarmthZero, IsTheInputDelayedByExactlySixSamples)
{
    auto stage = preparedStage (GetParam().rate, GetParam().blockSize);
    EXPECT_EQ (stage->latencySamples, 6);

    const auto input = stereoNoise (8000);
    const auto output = render (*stage, input, GetParam().blockSize, 0.0f);

    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < input[c].size(); ++i)
            ASSERT_EQ (output[c][i], i >= 6 ? input[c][i - 6] : 0.0f) << "channel " << c << " sample " << i;
}

INSTANTIATE_TEST_SUITE_P (RatesAndBlocks, WarmthZero,
                          ::testing::Values (DelayCase { 44100.0, 512 }, DelayCase { 48000.0, 64 },
                                             DelayCase { 96000.0, 480 }, DelayCase { 4000.0, 1 },
                                             DelayCase { 192000.0, 4096 }));

// With warmth 100 the stage's output is the processed signal alone: a constant, which the
// 14 Hz high-pass removes from the processed path, dies away, whereas at warmth 0 it passes.
TEST (WarmthStage, AtFullWarmthTheDelayedInputCancels)
{
    for (const auto warmth : { 0.0f, 100.0f })
    {
        auto stage = preparedStage (48000.0, 512);
        const auto output = render (*stage, Channels (2, std::vector<float> (48000, 0.25f)), 512, warmth);
        for (std::size_t c = 0; c < 2; ++c)
        {
            // At least 80 dB down: what is left is the float resolution of the 14 Hz filter.
            if (warmth > 0.0f)
                EXPECT_LT (peakAbs (output[c], 24000, 48000), 0.25e-4) << c;
            else
                EXPECT_EQ (output[c].back(), 0.25f) << c;
        }
    }
}

// The response the tone chain should have at full warmth: high-pass at 14 Hz, low shelf
// +2.2 dB at 220 Hz, high shelf -2.6 dB at 6500 Hz, low-pass at 11 kHz, trim -0.18 dB.
double expectedFullWarmthDb (double f, double rate)
{
    const auto w = std::tan (twoPi / 2.0 * f / rate);
    const auto lowPass = [&] (double cutoff) {
        const auto g = std::tan (twoPi / 2.0 * std::min (cutoff, 0.45 * rate) / rate);
        return std::complex<double> (g, 0.0) / std::complex<double> (g, w);
    };
    const auto gain = [] (double db) { return std::pow (10.0, db / 20.0); };
    const auto highPass = 1.0 - lowPass (14.0);
    const auto lowShelf = gain (2.2) * lowPass (220.0) + (1.0 - lowPass (220.0));
    const auto highShelf = lowPass (6500.0) + gain (-2.6) * (1.0 - lowPass (6500.0));
    return toDecibels (std::abs (highPass * lowShelf * highShelf * lowPass (11000.0))) - 0.18;
}

class ToneChain : public ::testing::TestWithParam<double>
{};

TEST_P (ToneChain, MatchesTheFiltersAtFullWarmth)
{
    constexpr double rate = 48000.0;
    constexpr float amplitude = 1.0e-3f; // small enough that the saturator is linear
    const auto f = GetParam();
    auto stage = preparedStage (rate, 512);
    const auto tone = sine (f, rate, 57600, amplitude);
    const auto output = render (*stage, { tone, tone }, 512, 100.0f);

    const auto measuredDb = toDecibels (amplitudeAt (output[0], 9600, 48000, f, rate) / amplitude);
    EXPECT_NEAR (measuredDb, expectedFullWarmthDb (f, rate), 0.005) << f << " Hz";
}

INSTANTIATE_TEST_SUITE_P (Frequencies, ToneChain,
                          ::testing::Values (30.0, 60.0, 100.0, 220.0, 1000.0, 3000.0, 6500.0, 10000.0, 12000.0));

struct RampCase
{
    double rate;
    int steps;
};

class WarmthRamp : public ::testing::TestWithParam<RampCase>
{};

// After preparation the warmth starts at 0 and reaches the target after 30 ms of samples
// (a floor of 8 kHz on the rate); the first sample already carries one step.
TEST_P (WarmthRamp, ReachesFullWarmthAfterThirtyMilliseconds)
{
    const auto steps = GetParam().steps;
    auto stage = preparedStage (GetParam().rate, 4096);
    juce::AudioBuffer<float> one (2, 1);
    one.clear();
    stage->process (one, 100.0f);
    EXPECT_FLOAT_EQ (WarmthStageProbe::currentWarmth (*stage), 1.0f / static_cast<float> (steps));

    juce::AudioBuffer<float> rest (2, steps - 2);
    rest.clear();
    stage->process (rest, 100.0f);
    EXPECT_LT (WarmthStageProbe::currentWarmth (*stage), 1.0f);
    stage->process (one, 100.0f);
    EXPECT_EQ (WarmthStageProbe::currentWarmth (*stage), 1.0f);
}

INSTANTIATE_TEST_SUITE_P (Rates, WarmthRamp,
                          ::testing::Values (RampCase { 48000.0, 1440 }, RampCase { 44100.0, 1323 },
                                             RampCase { 96000.0, 2880 }, RampCase { 4000.0, 240 }));

// A new value ramps from where the warmth is over the full length; repeating a value
// does not restart it; values outside 0 ... 100 are clamped.
TEST (WarmthStage, RampsFromTheValueReachedAndClamps)
{
    auto stage = preparedStage (48000.0, 4096);
    juce::AudioBuffer<float> block (2, 720);
    block.clear();
    constexpr float tolerance = 1.0e-4f; // the ramp's float steps add up
    stage->process (block, 100.0f);
    EXPECT_NEAR (WarmthStageProbe::currentWarmth (*stage), 0.5f, tolerance);
    stage->process (block, 100.0f); // same target: the ramp simply goes on
    EXPECT_EQ (WarmthStageProbe::currentWarmth (*stage), 1.0f);
    stage->process (block, -50.0f); // to 0 over 1440 samples from 1
    EXPECT_NEAR (WarmthStageProbe::currentWarmth (*stage), 0.5f, tolerance);
    stage->process (block, 250.0f); // to 1 over 1440 samples from 0.5
    EXPECT_NEAR (WarmthStageProbe::currentWarmth (*stage), 0.75f, tolerance);
}

class Silence : public ::testing::TestWithParam<float>
{};

TEST_P (Silence, GivesExactSilence)
{
    auto stage = preparedStage (44100.0, 300);
    const auto output = render (*stage, Channels (2, std::vector<float> (6000, 0.0f)), 300, GetParam());
    for (const auto& channel : output)
        EXPECT_EQ (peakAbs (channel, 0, channel.size()), 0.0);
}

INSTANTIATE_TEST_SUITE_P (Warmths, Silence, ::testing::Values (0.0f, 37.5f, 100.0f));

struct OversizeCase
{
    int preparedSize;
    int hostBlock;
    int numChannels;
};

class OversizeBlocks : public ::testing::TestWithParam<OversizeCase>
{};

// An offline render may hand over blocks longer than the prepared size: they come out
// exactly as from a stage prepared for them.
TEST_P (OversizeBlocks, SoundAsFromAStagePreparedForThem)
{
    const auto [preparedSize, hostBlock, numChannels] = GetParam();
    auto small = preparedStage (48000.0, preparedSize);
    auto large = preparedStage (48000.0, hostBlock);

    Channels input;
    for (int c = 0; c < numChannels; ++c)
        input.push_back (noise (static_cast<std::size_t> (hostBlock) * 3, static_cast<unsigned> (10 + c)));

    // Warmth moves between blocks so the ramp crosses the pieces.
    for (const auto warmth : { 80.0f, 20.0f })
    {
        const auto fromSmall = render (*small, input, hostBlock, warmth);
        const auto fromLarge = render (*large, input, hostBlock, warmth);
        for (std::size_t c = 0; c < input.size(); ++c)
            ASSERT_EQ (fromSmall[c], fromLarge[c]) << "channel " << c << " warmth " << warmth;
    }
}

INSTANTIATE_TEST_SUITE_P (Sizes, OversizeBlocks,
                          ::testing::Values (OversizeCase { 512, 8192, 2 }, OversizeCase { 1, 700, 2 },
                                             OversizeCase { 100, 4096, 1 }, OversizeCase { 2048, 8192, 2 }));

// Only the first two channels are the stage's; a third and fourth are left alone and
// do not disturb the first two.
TEST (WarmthStage, LeavesChannelsBeyondTheSecondAlone)
{
    auto wide = preparedStage (48000.0, 256);
    auto stereo = preparedStage (48000.0, 256);
    const Channels input { noise (2048, 1), noise (2048, 2), noise (2048, 3), noise (2048, 4) };
    const auto fromWide = render (*wide, input, 256, 70.0f);
    const auto fromStereo = render (*stereo, { input[0], input[1] }, 256, 70.0f);

    EXPECT_EQ (fromWide[0], fromStereo[0]);
    EXPECT_EQ (fromWide[1], fromStereo[1]);
    EXPECT_EQ (fromWide[2], input[2]);
    EXPECT_EQ (fromWide[3], input[3]);
}

// A mono buffer is the first channel of a stereo one: nothing leaks between channels.
TEST (WarmthStage, MonoIsTheFirstChannelOfStereo)
{
    auto mono = preparedStage (48000.0, 256);
    auto stereo = preparedStage (48000.0, 256);
    const auto fromMono = render (*mono, { noise (4096, 1) }, 256, 60.0f);
    const auto fromStereo = render (*stereo, { noise (4096, 1), noise (4096, 9) }, 256, 60.0f);
    EXPECT_EQ (fromMono[0], fromStereo[0]);
}

struct BadSampleCase
{
    float value;
    float warmth;
    int blockSize;
};

class NonFiniteInput : public ::testing::TestWithParam<BadSampleCase>
{};

// One NaN or infinity from upstream must not silence the stage for good: the output is
// finite again within 4096 samples, and the other channel never stops.
TEST_P (NonFiniteInput, RecoversOnceTheInputIsFiniteAgain)
{
    const auto [value, warmth, blockSize] = GetParam();
    auto stage = preparedStage (48000.0, blockSize);
    auto input = stereoNoise (24000);
    constexpr std::size_t bad = 5000;
    input[0][bad] = value;

    const auto output = render (*stage, input, blockSize, warmth);

    for (std::size_t i = 0; i < output[0].size(); ++i)
    {
        ASSERT_TRUE (std::isfinite (output[1][i])) << i;
        if (i < bad || i > bad + 4096)
        {
            ASSERT_TRUE (std::isfinite (output[0][i])) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (
    Values, NonFiniteInput,
    ::testing::Values (BadSampleCase { std::numeric_limits<float>::quiet_NaN(), 0.0f, 512 },
                       BadSampleCase { std::numeric_limits<float>::quiet_NaN(), 100.0f, 4096 },
                       BadSampleCase { std::numeric_limits<float>::infinity(), 50.0f, 256 },
                       BadSampleCase { -std::numeric_limits<float>::infinity(), 100.0f, 8192 }));
} // namespace
