// JUCE's polyphase IIR oversampler against its one-channel-at-a-time loops, written out
// here from the framework's own filter design. Our JUCE build runs the channels, and
// each channel's two allpass paths, side by side (scripts/juce-patches); this shows that
// the result is the same to the last bit, for any number of channels, stages and block
// lengths, in float and in double.
#include "engine/Oversampler.h"
#include "engine/SignalAnalysis.h"
#include "engine/VectorKernels.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace
{
template <typename Sample>
using Channels = std::vector<std::vector<Sample>>;

// One 2x stage as the framework builds it: the allpass coefficients of the direct path,
// then those of the delayed path after its unit delay, with a state per channel and stage.
template <typename Sample>
struct PlainPolyphaseStage
{
    PlainPolyphaseStage (int numChannels, Sample transitionUp, Sample stopbandUp, Sample transitionDown, Sample stopbandDown)
        : up (coefficientsFor (transitionUp, stopbandUp)),
          down (coefficientsFor (transitionDown, stopbandDown)),
          upStates (static_cast<std::size_t> (numChannels), std::vector<Sample> (up.size())),
          downStates (static_cast<std::size_t> (numChannels), std::vector<Sample> (down.size())),
          downDelays (static_cast<std::size_t> (numChannels))
    {
    }

    static std::vector<Sample> coefficientsFor (Sample transition, Sample stopband)
    {
        const auto structure = juce::dsp::FilterDesign<Sample>::designIIRLowpassHalfBandPolyphaseAllpassMethod (transition, stopband);
        std::vector<Sample> coefficients;

        for (int i = 0; i < structure.directPath.size(); ++i)
            coefficients.push_back (structure.directPath.getObjectPointer (i)->coefficients[0]);
        for (int i = 1; i < structure.delayedPath.size(); ++i)
            coefficients.push_back (structure.delayedPath.getObjectPointer (i)->coefficients[0]);

        return coefficients;
    }

    static Sample cascade (const std::vector<Sample>& alphas, std::vector<Sample>& states, std::size_t first, std::size_t end, Sample input)
    {
        for (auto n = first; n < end; ++n)
        {
            const auto output = alphas[n] * input + states[n];
            states[n] = input - alphas[n] * output;
            input = output;
        }
        return input;
    }

    std::vector<Sample> processUp (std::size_t channel, const std::vector<Sample>& input)
    {
        const auto direct = up.size() - up.size() / 2;
        std::vector<Sample> output (2 * input.size());

        for (std::size_t i = 0; i < input.size(); ++i)
        {
            output[2 * i] = cascade (up, upStates[channel], 0, direct, input[i]);
            output[2 * i + 1] = cascade (up, upStates[channel], direct, up.size(), input[i]);
        }
        return output;
    }

    std::vector<Sample> processDown (std::size_t channel, const std::vector<Sample>& input)
    {
        const auto direct = down.size() - down.size() / 2;
        std::vector<Sample> output (input.size() / 2);
        auto& delay = downDelays[channel];

        for (std::size_t i = 0; i < output.size(); ++i)
        {
            const auto directOut = cascade (down, downStates[channel], 0, direct, input[2 * i]);
            output[i] = (delay + directOut) * static_cast<Sample> (0.5);
            delay = cascade (down, downStates[channel], direct, down.size(), input[2 * i + 1]);
        }
        return output;
    }

    std::vector<Sample> up, down;
    Channels<Sample> upStates, downStates;
    std::vector<Sample> downDelays;
};

// The framework's settings for its half-band IIR stages; stage 0 works at the host rate.
template <typename Sample>
std::vector<PlainPolyphaseStage<Sample>> plainStages (int numChannels, int order, bool maximumQuality)
{
    std::vector<PlainPolyphaseStage<Sample>> stages;

    for (int n = 0; n < order; ++n)
    {
        const auto first = n == 0 ? 0.5f : 1.0f;
        const auto transitionUp = (maximumQuality ? 0.10f : 0.12f) * first;
        const auto transitionDown = (maximumQuality ? 0.12f : 0.15f) * first;
        const auto stopbandUp = (maximumQuality ? -90.0f : -70.0f) + (maximumQuality ? 10.0f : 8.0f) * static_cast<float> (n);
        const auto stopbandDown = (maximumQuality ? -75.0f : -60.0f) + (maximumQuality ? 10.0f : 8.0f) * static_cast<float> (n);

        stages.emplace_back (numChannels,
                             static_cast<Sample> (transitionUp), static_cast<Sample> (stopbandUp),
                             static_cast<Sample> (transitionDown), static_cast<Sample> (stopbandDown));
    }
    return stages;
}

// Something between up and down that the down path cannot undo: every sample bent a little.
template <typename Sample>
Sample bend (Sample x)
{
    return x - x * x * x / 4;
}

// One 2x stage of our own design, with the number of allpass coefficients it comes to
// in each direction: the cascades far longer and far shorter than the framework's own.
struct StageDesign
{
    float transitionUp, stopbandUp, transitionDown, stopbandDown;
    std::size_t upCoefficients, downCoefficients;
};

struct OversamplerCase
{
    int numChannels;
    int order;
    bool maximumQuality;
    int blockSize;
    // When set, one stage of this design replaces the framework's `order` stages.
    std::optional<StageDesign> design {};
};

std::ostream& operator<< (std::ostream& os, const OversamplerCase& c)
{
    if (c.design)
        return os << c.numChannels << " channels, one stage of " << c.design->upCoefficients << " up and "
                  << c.design->downCoefficients << " down coefficients, blocks of " << c.blockSize;

    return os << c.numChannels << " channels, " << (1 << c.order) << "x, "
              << (c.maximumQuality ? "maximum quality" : "normal quality") << ", blocks of " << c.blockSize;
}

template <typename Sample>
std::unique_ptr<juce::dsp::Oversampling<Sample>> makeOversampler (const OversamplerCase& c)
{
    using Oversampling = juce::dsp::Oversampling<Sample>;
    const auto numChannels = static_cast<std::size_t> (c.numChannels);

    if (! c.design)
        return std::make_unique<Oversampling> (numChannels, static_cast<std::size_t> (c.order),
                                               Oversampling::filterHalfBandPolyphaseIIR, c.maximumQuality, false);

    auto oversampler = std::make_unique<Oversampling> (numChannels);
    oversampler->addOversamplingStage (Oversampling::filterHalfBandPolyphaseIIR, c.design->transitionUp, c.design->stopbandUp,
                                       c.design->transitionDown, c.design->stopbandDown);
    return oversampler;
}

template <typename Sample>
std::vector<PlainPolyphaseStage<Sample>> plainStagesFor (const OversamplerCase& c)
{
    if (! c.design)
        return plainStages<Sample> (c.numChannels, c.order, c.maximumQuality);

    std::vector<PlainPolyphaseStage<Sample>> stages;
    stages.emplace_back (c.numChannels,
                         static_cast<Sample> (c.design->transitionUp), static_cast<Sample> (c.design->stopbandUp),
                         static_cast<Sample> (c.design->transitionDown), static_cast<Sample> (c.design->stopbandDown));
    return stages;
}

// Runs both forms over noise block by block and reports the first sample where they part.
template <typename Sample>
void expectTheSameAsThePlainLoops (const OversamplerCase& c)
{
    constexpr int numBlocks = 5;
    const auto numChannels = static_cast<std::size_t> (c.numChannels);
    const auto blockSize = static_cast<std::size_t> (c.blockSize);

    auto oversamplerOwner = makeOversampler<Sample> (c);
    auto& oversampler = *oversamplerOwner;
    oversampler.initProcessing (blockSize);
    auto plain = plainStagesFor<Sample> (c);

    if (c.design)
    {
        ASSERT_EQ (plain[0].up.size(), c.design->upCoefficients);
        ASSERT_EQ (plain[0].down.size(), c.design->downCoefficients);
    }

    juce::AudioBuffer<Sample> buffer (c.numChannels, c.blockSize);

    for (int block = 0; block < numBlocks; ++block)
    {
        Channels<Sample> expected (numChannels);

        for (std::size_t ch = 0; ch < numChannels; ++ch)
        {
            const auto input = plumora::test::noise (blockSize, static_cast<unsigned> (100 * block) + static_cast<unsigned> (ch));
            expected[ch].assign (input.begin(), input.end());
            for (std::size_t i = 0; i < blockSize; ++i)
                buffer.setSample (static_cast<int> (ch), static_cast<int> (i), expected[ch][i]);
        }

        juce::dsp::AudioBlock<Sample> audio (buffer);
        auto upsampled = oversampler.processSamplesUp (audio);

        for (std::size_t ch = 0; ch < numChannels; ++ch)
        {
            for (auto& stage : plain)
                expected[ch] = stage.processUp (ch, expected[ch]);

            for (std::size_t i = 0; i < expected[ch].size(); ++i)
            {
                ASSERT_EQ (upsampled.getSample (static_cast<int> (ch), static_cast<int> (i)), expected[ch][i])
                    << "up, block " << block << ", channel " << ch << ", sample " << i;
                expected[ch][i] = bend (expected[ch][i]);
                upsampled.setSample (static_cast<int> (ch), static_cast<int> (i), expected[ch][i]);
            }

            for (auto stage = plain.rbegin(); stage != plain.rend(); ++stage)
                expected[ch] = stage->processDown (ch, expected[ch]);
        }

        oversampler.processSamplesDown (audio);

        for (std::size_t ch = 0; ch < numChannels; ++ch)
            for (std::size_t i = 0; i < blockSize; ++i)
                ASSERT_EQ (buffer.getSample (static_cast<int> (ch), static_cast<int> (i)), expected[ch][i])
                    << "down, block " << block << ", channel " << ch << ", sample " << i;
    }
}

class PolyphaseOversampler : public ::testing::TestWithParam<OversamplerCase>
{};

TEST_P (PolyphaseOversampler, MatchesTheOneChannelLoopsExactlyInFloat)
{
    expectTheSameAsThePlainLoops<float> (GetParam());
}

TEST_P (PolyphaseOversampler, MatchesTheOneChannelLoopsExactlyInDouble)
{
    expectTheSameAsThePlainLoops<double> (GetParam());
}

// Channel counts on either side of a register's worth of lanes (4 floats or 2 doubles with
// SSE), the plug-in's own 4x maximum-quality setting, other stage counts, and blocks of one
// sample, lengths on either side of the 64-sample runs the lanes work in, and a full
// host block.
INSTANTIATE_TEST_SUITE_P (Settings, PolyphaseOversampler,
                          ::testing::Values (OversamplerCase { 2, 2, true, 512 },
                                             OversamplerCase { 2, 2, true, 1 },
                                             OversamplerCase { 2, 2, true, 37 },
                                             OversamplerCase { 1, 2, true, 64 },
                                             OversamplerCase { 3, 2, true, 64 },
                                             OversamplerCase { 4, 2, true, 130 },
                                             OversamplerCase { 5, 2, true, 64 },
                                             OversamplerCase { 2, 1, true, 64 },
                                             OversamplerCase { 2, 3, false, 64 },
                                             OversamplerCase { 6, 3, true, 150 },
                                             OversamplerCase { 2, 1, true, 100, StageDesign { 0.005f, -140.0f, 0.3f, -20.0f, 19, 1 } },
                                             OversamplerCase { 3, 1, true, 64, StageDesign { 0.01f, -120.0f, 0.02f, -120.0f, 14, 12 } }));
} // namespace

namespace
{
struct ThiranCase
{
    int numChannels;
    double delaySamples;
    int maximumDelay;
    int blockSize;
};

std::ostream& operator<< (std::ostream& os, const ThiranCase& c)
{
    return os << c.numChannels << " channels, delay " << c.delaySamples << " of at most "
              << c.maximumDelay << ", blocks of " << c.blockSize;
}

class ThiranDelayLine : public ::testing::TestWithParam<ThiranCase>
{};

// The oversampler's compensation delay, a block at a time, against the same line fed one
// sample at a time through pushSample and popSample.
template <typename Sample>
void expectBlocksToMatchSingleSamples (const ThiranCase& c)
{
    constexpr int numBlocks = 7;
    using Line = juce::dsp::DelayLine<Sample, juce::dsp::DelayLineInterpolationTypes::Thiran>;
    const auto setup = juce::dsp::ProcessSpec { 48000.0, static_cast<juce::uint32> (c.blockSize), static_cast<juce::uint32> (c.numChannels) };

    Line blockwise (c.maximumDelay), samplewise (c.maximumDelay);
    for (auto* line : { &blockwise, &samplewise })
    {
        line->prepare (setup);
        line->setDelay (static_cast<Sample> (c.delaySamples));
    }

    juce::AudioBuffer<Sample> buffer (c.numChannels, c.blockSize);

    for (int block = 0; block < numBlocks; ++block)
    {
        std::vector<std::vector<Sample>> expected (static_cast<std::size_t> (c.numChannels));

        for (int ch = 0; ch < c.numChannels; ++ch)
        {
            const auto input = plumora::test::noise (static_cast<std::size_t> (c.blockSize), static_cast<unsigned> (10 * block + ch + 1));
            for (int i = 0; i < c.blockSize; ++i)
            {
                const auto x = static_cast<Sample> (input[static_cast<std::size_t> (i)]);
                buffer.setSample (ch, i, x);
                samplewise.pushSample (ch, x);
                expected[static_cast<std::size_t> (ch)].push_back (samplewise.popSample (ch));
            }
        }

        juce::dsp::AudioBlock<Sample> audio (buffer);
        blockwise.process (juce::dsp::ProcessContextReplacing<Sample> (audio));

        for (int ch = 0; ch < c.numChannels; ++ch)
            for (int i = 0; i < c.blockSize; ++i)
                ASSERT_EQ (buffer.getSample (ch, i), expected[static_cast<std::size_t> (ch)][static_cast<std::size_t> (i)])
                    << "block " << block << ", channel " << ch << ", sample " << i;
    }
}

TEST_P (ThiranDelayLine, BlocksMatchSingleSamplesExactlyInFloat)
{
    expectBlocksToMatchSingleSamples<float> (GetParam());
}

TEST_P (ThiranDelayLine, BlocksMatchSingleSamplesExactlyInDouble)
{
    expectBlocksToMatchSingleSamples<double> (GetParam());
}

// The plug-in's own line (at most 8 samples, a delay between 0.618 and 1.618), a whole
// delay (the allpass then passes its input unchanged), no delay at all (nothing is
// interpolated), a delay at the very end of the line, odd channel counts, and blocks
// that wrap the line many times over, a few times, or not at all.
INSTANTIATE_TEST_SUITE_P (Delays, ThiranDelayLine,
                          ::testing::Values (ThiranCase { 2, 1.3, 8, 512 },
                                             ThiranCase { 2, 0.7, 8, 1 },
                                             ThiranCase { 1, 1.3, 8, 37 },
                                             ThiranCase { 3, 1.3, 8, 64 },
                                             ThiranCase { 5, 2.25, 8, 64 },
                                             ThiranCase { 2, 3.0, 8, 64 },
                                             ThiranCase { 2, 8.0, 8, 64 },
                                             ThiranCase { 2, 0.0, 8, 64 },
                                             ThiranCase { 4, 100.5, 200, 3 },
                                             ThiranCase { 2, 100.5, 200, 512 }));
} // namespace

// The engine's own four times oversampler, on every unit, against JUCE's with the same
// design and its compensation to whole samples, with a bend between up and down: the
// same to the bit, whatever the block length, including blocks shorter and longer than
// the runs it shapes at a time.
namespace
{
using plumora::vector::Unit;

class EngineOversampler : public ::testing::TestWithParam<std::tuple<Unit, int>>
{
protected:
    void SetUp() override
    {
        const auto unit = std::get<0> (GetParam());
        plumora::vector::limitUnit (unit);
        if (plumora::vector::activeUnit() != unit)
            GTEST_SKIP() << "this build or processor lacks the unit";
    }

    void TearDown() override { plumora::vector::limitUnit (plumora::vector::widestUnit()); }
};

TEST_P (EngineOversampler, MatchesJuceToTheBitAndReportsItsLatency)
{
    constexpr int numBlocks = 6;
    const auto blockSize = std::get<1> (GetParam());
    using Oversampling = juce::dsp::Oversampling<float>;

    Oversampling juceOversampler (2, 2, Oversampling::filterHalfBandPolyphaseIIR, true, true);
    juceOversampler.initProcessing (static_cast<std::size_t> (blockSize));
    Oversampler ours;
    EXPECT_EQ (ours.getLatencySamples(), static_cast<int> (std::lround (juceOversampler.getLatencyInSamples())));

    juce::AudioBuffer<float> expected (2, blockSize);
    for (int block = 0; block < numBlocks; ++block)
    {
        std::array<std::vector<float>, 2> actual;
        for (int ch = 0; ch < 2; ++ch)
        {
            actual[static_cast<std::size_t> (ch)] = plumora::test::noise (static_cast<std::size_t> (blockSize), static_cast<unsigned> (7 * block + ch + 3));
            expected.copyFrom (ch, 0, actual[static_cast<std::size_t> (ch)].data(), blockSize);
        }

        juce::dsp::AudioBlock<float> audio (expected);
        auto upsampled = juceOversampler.processSamplesUp (audio);
        for (std::size_t ch = 0; ch < 2; ++ch)
            for (std::size_t i = 0; i < upsampled.getNumSamples(); ++i)
                upsampled.getChannelPointer (ch)[i] = bend (upsampled.getChannelPointer (ch)[i]);
        juceOversampler.processSamplesDown (audio);

        std::size_t shaped = 0;
        auto shape = [&shaped] (float* frames, std::size_t firstSample, std::size_t count) noexcept {
            EXPECT_EQ (firstSample, shaped);
            shaped += count;
            for (std::size_t i = 0; i < plumora::vector::FourTimesFilters::framesPerSample * count; ++i)
                frames[i] = bend (frames[i]);
        };
        ours.process (actual[0].data(), actual[1].data(), static_cast<std::size_t> (blockSize), shape);
        EXPECT_EQ (shaped, static_cast<std::size_t> (blockSize));

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_EQ (actual[static_cast<std::size_t> (ch)][static_cast<std::size_t> (i)], expected.getSample (ch, i))
                    << "block " << block << ", channel " << ch << ", sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P (EachUnit, EngineOversampler,
                          ::testing::Combine (::testing::Values (Unit::plain, Unit::sse, Unit::avx2, Unit::avx512, Unit::neon),
                                              ::testing::Values (1, 15, 16, 17, 37, 512, 1000)));
} // namespace
