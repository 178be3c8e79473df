// The engine's own four times oversampler, on every unit, against JUCE's with the same
// design and its compensation to whole samples, with a bend between up and down: the
// same to the bit, whatever the block length, including blocks shorter and longer than
// the runs it shapes at a time.
#include "engine/OnEachUnit.h"
#include "engine/Oversampler.h"
#include "engine/SignalAnalysis.h"
#include "engine/VectorKernels.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace
{
// Something between up and down that the down path cannot undo: every sample bent a little.
float bend (float x)
{
    return x - x * x * x / 4;
}

class EngineOversampler : public plumora::test::OnEachUnit<int>
{
};

TEST_P (EngineOversampler, MatchesJuceToTheBitAndReportsItsLatency)
{
    constexpr int numBlocks = 6;
    const auto blockSize = testCase();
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
                          ::testing::Combine (plumora::test::allUnits, ::testing::Values (1, 15, 16, 17, 37, 512, 1000)));
} // namespace
