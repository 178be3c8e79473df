// The plug-in's engine against its plain one-sample-at-a-time form: sample for sample,
// the vectorised and cached engine must sound the same, on every vector unit its kernels
// can run on. SLEEF's tanh and cos may differ from the C library's in the last bit, so
// outputs may differ by float rounding; where the arithmetic is exact (warmth 0, the
// unity detune path) they must be identical.
#include "processor/ParameterIds.h"
#include "processor/PlumoraAudioProcessor.h"
#include "support/ParameterValues.h"
#include "engine/VectorKernels.h"
#include "engine/OnEachUnit.h"
#include "engine/VoiceSteps.h"
#include "reference/ReferenceEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace
{
namespace ids = plumora::ParameterIds;
using plumora::test::setParameter;
using plumora::reference::ReferenceEngine;
using Channels = std::vector<std::vector<float>>;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int numChannels = 2;
constexpr int signalSamples = 48000;         // one second
constexpr std::size_t latencySamples = 1094; // detune centre delay 1088 + warmth stage 6
// Both engines run in single precision on signals of at most full scale; the vector
// tanh and cos are within an ulp or two of the C library's, which after the filters and
// gains stays far below this.
constexpr float tolerance = 1.0e-6f;

using plumora::test::allUnits;
using plumora::test::OnEachUnit;
using plumora::test::unitName;
using plumora::vector::Unit;

template <typename Case>
std::string unitAnd (const ::testing::TestParamInfo<std::tuple<Unit, Case>>& test, const std::string& name)
{
    return unitName (std::get<0> (test.param)) + "_" + name;
}

enum class Signal
{
    lowSine,
    highSine,
    noise,
    impulses,
    silence,
    fullScaleSquare
};

std::string signalName (Signal s)
{
    switch (s)
    {
        case Signal::lowSine:
            return "LowSine";
        case Signal::highSine:
            return "HighSine";
        case Signal::noise:
            return "Noise";
        case Signal::impulses:
            return "Impulses";
        case Signal::silence:
            return "Silence";
        case Signal::fullScaleSquare:
            return "FullScaleSquare";
    }

    return "Unknown";
}

// Each channel gets its own variant, so a swap or a copy of channels shows.
Channels makeSignal (Signal s, int channels, int numSamples)
{
    constexpr double lowHz = 220.0;
    constexpr double highHz = 9000.0;
    constexpr double squareHz = 100.0;
    constexpr double rightDetune = 1.01;
    constexpr float sineLevel = 0.8f;
    constexpr int impulseSpacing = 4801;
    const auto twoPi = juce::MathConstants<double>::twoPi;

    Channels out (static_cast<std::size_t> (channels), std::vector<float> (static_cast<std::size_t> (numSamples), 0.0f));

    for (int c = 0; c < channels; ++c)
    {
        auto& x = out[static_cast<std::size_t> (c)];
        const auto stretch = c == 0 ? 1.0 : rightDetune;
        juce::Random random (0x5eed + c);

        for (int i = 0; i < numSamples; ++i)
        {
            const auto t = static_cast<double> (i) / sampleRate;
            auto& y = x[static_cast<std::size_t> (i)];

            switch (s)
            {
                case Signal::lowSine:
                    y = sineLevel * static_cast<float> (std::sin (twoPi * lowHz * stretch * t));
                    break;
                case Signal::highSine:
                    y = sineLevel * static_cast<float> (std::sin (twoPi * highHz * stretch * t));
                    break;
                case Signal::noise:
                    y = 2.0f * random.nextFloat() - 1.0f;
                    break;
                case Signal::impulses:
                    y = (i + 97 * c) % impulseSpacing == 0 ? 1.0f : 0.0f;
                    break;
                case Signal::silence:
                    y = 0.0f;
                    break;
                case Signal::fullScaleSquare:
                    y = std::sin (twoPi * squareHz * stretch * t) >= 0.0 ? 1.0f : -1.0f;
                    break;
            }
        }
    }

    return out;
}

// The raw values the engine reads, after the parameters' own rounding.
ReferenceEngine::Settings readBack (PlumoraAudioProcessor& p)
{
    return { p.apvts.getRawParameterValue (ids::detune)->load(),
             p.apvts.getRawParameterValue (ids::warmth)->load(),
             p.apvts.getRawParameterValue (ids::mix)->load(),
             p.apvts.getRawParameterValue (ids::output)->load() };
}

void apply (PlumoraAudioProcessor& p, const ReferenceEngine::Settings& s)
{
    setParameter (p, ids::detune, s.detune);
    setParameter (p, ids::warmth, s.warmth);
    setParameter (p, ids::mix, s.mix);
    setParameter (p, ids::output, s.output);
}

struct Outputs
{
    Channels plugin, reference;
};

// Runs `input` through the plug-in and the reference side by side, block by block, with
// the settings `settingsForBlock` gives each block (applied before preparation for block
// 0). Blocks are `blockSizes` long in turn.
template <typename SettingsForBlock>
Outputs renderBoth (const Channels& input, const std::vector<int>& blockSizes, SettingsForBlock&& settingsForBlock,
                    double rate = sampleRate)
{
    auto plugin = std::make_unique<PlumoraAudioProcessor>();
    auto reference = std::make_unique<ReferenceEngine>();
    const auto channels = static_cast<int> (input.size());
    const auto total = static_cast<int> (input[0].size());

    plugin->setPlayConfigDetails (channels, channels, rate, blockSize);
    apply (*plugin, settingsForBlock (0));
    plugin->prepareToPlay (rate, blockSize);
    reference->prepare (rate, blockSize, readBack (*plugin));

    Outputs out { input, input };
    juce::MidiBuffer midi;

    for (int start = 0, block = 0; start < total; ++block)
    {
        const auto length = std::min (blockSizes[static_cast<std::size_t> (block) % blockSizes.size()], total - start);

        if (block > 0)
            apply (*plugin, settingsForBlock (block));

        const auto settings = readBack (*plugin);
        juce::AudioBuffer<float> a (channels, length), b (channels, length);

        for (int c = 0; c < channels; ++c)
        {
            a.copyFrom (c, 0, input[static_cast<std::size_t> (c)].data() + start, length);
            b.copyFrom (c, 0, input[static_cast<std::size_t> (c)].data() + start, length);
        }

        plugin->processBlock (a, midi);
        reference->process (b, settings);

        for (int c = 0; c < channels; ++c)
        {
            std::copy_n (a.getReadPointer (c), length, out.plugin[static_cast<std::size_t> (c)].begin() + start);
            std::copy_n (b.getReadPointer (c), length, out.reference[static_cast<std::size_t> (c)].begin() + start);
        }

        start += length;
    }

    return out;
}

struct Difference
{
    float largest = 0.0f;
    int channel = -1;
    int sample = -1;
};

Difference largestDifference (const Channels& a, const Channels& b)
{
    Difference d;

    for (std::size_t c = 0; c < a.size(); ++c)
        for (std::size_t i = 0; i < a[c].size(); ++i)
        {
            const auto diff = std::abs (a[c][i] - b[c][i]);

            // A NaN on either side is a difference too.
            if (diff > d.largest || std::isnan (diff))
                d = { std::isnan (diff) ? std::numeric_limits<float>::infinity() : diff, static_cast<int> (c), static_cast<int> (i) };
        }

    return d;
}

bool anyAudible (const Channels& x)
{
    constexpr float floor = 1.0e-3f;

    for (const auto& channel : x)
        for (const auto v : channel)
            if (std::abs (v) > floor)
                return true;

    return false;
}

//==============================================================================
// Held settings: every signal at warmth 0, 50 and 100 and every detune step, fully wet.
struct HeldCase
{
    Signal signal;
    float warmth;
    float detune;
};

class HeldSettings : public OnEachUnit<HeldCase>
{
};

TEST_P (HeldSettings, MatchesThePlainEngineSampleForSample)
{
    const auto& param = testCase();
    const auto input = makeSignal (param.signal, numChannels, signalSamples);
    const ReferenceEngine::Settings settings { param.detune, param.warmth, 100.0f, 0.0f };

    const auto out = renderBoth (input, { blockSize }, [&] (int) { return settings; });
    const auto diff = largestDifference (out.plugin, out.reference);

    EXPECT_LE (diff.largest, tolerance) << "channel " << diff.channel << ", sample " << diff.sample;

    if (param.signal != Signal::silence)
    {
        EXPECT_TRUE (anyAudible (out.reference)) << "the comparison saw no signal";
    }

    // Warmth 0 blends nothing of the saturated path in, and the unity detune path reads
    // whole samples: with both, nothing is left to round, and the two engines agree to the
    // bit. The output is then the input 1094 samples late (fully wet, the dry gain is
    // cosf (pi / 2), about -4.4e-8, not quite 0).
    if (juce::exactlyEqual (param.warmth, 0.0f) && juce::exactlyEqual (param.detune, 1.0f))
    {
        constexpr float dryLeak = 1.0e-7f;

        for (std::size_t c = 0; c < out.plugin.size(); ++c)
        {
            ASSERT_EQ (out.plugin[c], out.reference[c]) << "channel " << c;

            for (std::size_t i = 0; i < out.plugin[c].size(); ++i)
            {
                const auto expected = i < latencySamples ? 0.0f : input[c][i - latencySamples];
                ASSERT_NEAR (out.plugin[c][i], expected, dryLeak) << "channel " << c << ", sample " << i;
            }
        }
    }
}

std::vector<HeldCase> heldCases()
{
    std::vector<HeldCase> cases;

    for (const auto s : { Signal::lowSine, Signal::highSine, Signal::noise, Signal::impulses, Signal::silence, Signal::fullScaleSquare })
        for (const auto w : { 0.0f, 50.0f, 100.0f })
            for (const auto d : { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f })
                cases.push_back ({ s, w, d });

    return cases;
}

INSTANTIATE_TEST_SUITE_P (SignalsAndSettings,
                          HeldSettings,
                          ::testing::Combine (allUnits, ::testing::ValuesIn (heldCases())),
                          [] (const ::testing::TestParamInfo<std::tuple<Unit, HeldCase>>& test) {
    const auto& c = std::get<1> (test.param);
    return unitAnd (test, signalName (c.signal)
                              + "_Warmth" + std::to_string (static_cast<int> (c.warmth))
                              + "_Detune" + std::to_string (static_cast<int> (c.detune)));
});
//==============================================================================
// Host automation: every parameter moves every block, through every detune step, in
// blocks of changing length, so the glide, the warmth ramp and the gain ramps never rest;
// at 44.1 kHz and below the low-pass cut-off is capped below the Nyquist frequency.
struct AutomationCase
{
    const char* name;
    int channels;
    std::vector<int> blockSizes;
    double rate = sampleRate;
};

class Automation : public OnEachUnit<AutomationCase>
{
};

ReferenceEngine::Settings movingSettings (int block)
{
    constexpr float goldenStep = 0.618034f;
    constexpr float detuneSteps = 5.0f;
    constexpr float percent = 100.0f;
    constexpr float outputLowDb = -24.0f;
    constexpr float outputRangeDb = 36.0f;

    const auto phase = [block] (float offset) {
        const auto x = static_cast<float> (block) * goldenStep + offset;
        return x - std::floor (x);
    };

    return { 1.0f + std::floor (phase (0.0f) * detuneSteps),
             percent * phase (0.25f),
             percent * phase (0.5f),
             outputLowDb + outputRangeDb * phase (0.75f) };
}

TEST_P (Automation, MatchesThePlainEngineWhileEverythingMoves)
{
    const auto& param = testCase();
    const auto input = makeSignal (Signal::noise, param.channels, signalSamples);
    const auto out = renderBoth (input, param.blockSizes, movingSettings, param.rate);
    const auto diff = largestDifference (out.plugin, out.reference);

    EXPECT_TRUE (anyAudible (out.reference));
    EXPECT_LE (diff.largest, tolerance) << "channel " << diff.channel << ", sample " << diff.sample;
}

INSTANTIATE_TEST_SUITE_P (ChannelsAndBlocks,
                          Automation,
                          ::testing::Combine (allUnits,
                                              ::testing::Values (AutomationCase { "Stereo512", 2, { 512 } },
                                                                 AutomationCase { "StereoUneven", 2, { 1, 37, 512, 255, 2, 300 } },
                                                                 AutomationCase { "Mono512", 1, { 512 } },
                                                                 // Longer than the dry lines less the delay, which a
                                                                 // block's dry copy is taken in pieces of.
                                                                 AutomationCase { "StereoBeyondDryLine", 2, { 7098, 7099, 300, 16384 } },
                                                                 AutomationCase { "MonoBeyondDryLine", 1, { 9000 } },
                                                                 AutomationCase { "Stereo44k1", 2, { 512 }, 44100.0 },
                                                                 AutomationCase { "Stereo8k", 2, { 512 }, 8000.0 })),
                          [] (const ::testing::TestParamInfo<std::tuple<Unit, AutomationCase>>& test) { return unitAnd (test, std::get<1> (test.param).name); });

//==============================================================================
// Loud audio, then silence: the filters and the oversampler decay through the range
// where floats turn subnormal. The processor flushes denormals for its whole
// call (FTZ/DAZ on x86, FZ on aarch64), so on every unit the tail stays among the
// normal numbers (or zero) as it fades.
class SilentTail : public OnEachUnit<int>
{
};

TEST_P (SilentTail, FadesWithoutSubnormals)
{
    constexpr int loudBlocks = 94;       // about one second of full-scale noise
    constexpr int silentBlocks = 563;    // about six seconds of silence after it
    constexpr float deepTail = 1.0e-30f; // far below audibility, above the subnormals

    auto plugin = std::make_unique<PlumoraAudioProcessor>();
    plugin->setPlayConfigDetails (numChannels, numChannels, sampleRate, blockSize);
    apply (*plugin, { 5.0f, 100.0f, 50.0f, 0.0f });
    plugin->prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> block (numChannels, blockSize);
    juce::MidiBuffer midi;
    juce::Random random (0x5eed);
    auto reachedDeepTail = false;

    for (int b = 0; b < loudBlocks + silentBlocks; ++b)
    {
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < blockSize; ++i)
                block.setSample (c, i, b < loudBlocks ? 2.0f * random.nextFloat() - 1.0f : 0.0f);

        plugin->processBlock (block, midi);

        for (int c = 0; c < numChannels; ++c)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                const auto y = block.getSample (c, i);
                ASSERT_NE (std::fpclassify (y), FP_SUBNORMAL) << "block " << b << ", channel " << c << ", sample " << i;
                reachedDeepTail = reachedDeepTail || (! juce::exactlyEqual (y, 0.0f) && std::abs (y) < deepTail);
            }
        }
    }

    // Otherwise the tail never came near the subnormals, and the check saw nothing.
    EXPECT_TRUE (reachedDeepTail);
}

INSTANTIATE_TEST_SUITE_P (Units,
                          SilentTail,
                          ::testing::Combine (allUnits, ::testing::Values (0)),
                          [] (const ::testing::TestParamInfo<std::tuple<Unit, int>>& test) { return unitName (std::get<0> (test.param)); });

//==============================================================================
// The voices' block processing against their own sample-by-sample form: the phases
// must come out identical, since any difference in them would grow without bound.
struct VoiceCase
{
    const char* name;
    float centsFrom;
    float centsTo; // the ratio glides from the first to the second over the run
    // Samples unityFrom ... unityTo - 1 held at unity instead, whole runs of the block form
    // among them.
    int unityFrom = 0;
    int unityTo = 0;
};

class VoiceBlocks : public OnEachUnit<VoiceCase>
{
};

TEST_P (VoiceBlocks, MatchProcessVoiceSampleBySample)
{
    constexpr int numSamples = 20000;
    constexpr auto length = static_cast<std::size_t> (numSamples);
    constexpr float centsPerOctave = 1200.0f;
    const auto& param = testCase();
    const auto input = makeSignal (Signal::noise, numChannels, numSamples);

    auto perSample = std::make_unique<DetuneVoices>();
    auto perBlock = std::make_unique<DetuneVoices>();
    std::vector<float> down (length), up (length), expectedLeft (length), expectedRight (length);

    const auto isUnity = [&] (int i) { return i >= param.unityFrom && i < param.unityTo; };

    for (int i = 0; i < numSamples; ++i)
    {
        const auto glided = param.centsFrom + (param.centsTo - param.centsFrom) * static_cast<float> (i) / static_cast<float> (numSamples);
        const auto cents = isUnity (i) ? 0.0f : glided;
        const auto s = static_cast<std::size_t> (i);
        down[s] = std::pow (2.0f, -cents / centsPerOctave);
        up[s] = std::pow (2.0f, cents / centsPerOctave);

        std::tie (expectedLeft[s], expectedRight[s]) = plumora::test::stepVoices (*perSample, input[0][s], input[1][s], down[s], up[s]);
    }

    std::vector<float> left (length), right (length);
    constexpr int runLength = 700;

    for (int start = 0; start < numSamples; start += runLength)
    {
        const auto s = static_cast<std::size_t> (start);
        const auto run = static_cast<std::size_t> (std::min (runLength, numSamples - start));
        perBlock->processBlock (input[0].data() + s, input[1].data() + s, down.data() + s, up.data() + s,
                                left.data() + s, right.data() + s, run);
    }

    EXPECT_EQ (perBlock->writeIndex, perSample->writeIndex);
    EXPECT_EQ (perBlock->phase, perSample->phase);
    EXPECT_EQ (perBlock->history, perSample->history);
    EXPECT_LE (largestDifference ({ left, right }, { expectedLeft, expectedRight }).largest, tolerance);

    // At unity both forms read the history at the same delay, so they agree to the bit.
    const auto heldUnity = juce::exactlyEqual (param.centsFrom, 0.0f) && juce::exactlyEqual (param.centsTo, 0.0f);
    for (int i = 0; i < numSamples; ++i)
    {
        const auto s = static_cast<std::size_t> (i);
        if (heldUnity || isUnity (i))
        {
            ASSERT_EQ (left[s], expectedLeft[s]) << "sample " << i;
            ASSERT_EQ (right[s], expectedRight[s]) << "sample " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Ratios,
                          VoiceBlocks,
                          ::testing::Combine (allUnits,
                                              ::testing::Values (VoiceCase { "Unity", 0.0f, 0.0f },
                                                                 VoiceCase { "Cents1_8", 1.8f, 1.8f },
                                                                 VoiceCase { "Cents19", 19.0f, 19.0f },
                                                                 VoiceCase { "GlideFromUnity", 0.0f, 19.0f },
                                                                 VoiceCase { "GlideToUnity", 9.5f, 0.0f },
                                                                 VoiceCase { "HeldUnityThenGlide", 4.5f, 19.0f, 0, 3000 },
                                                                 VoiceCase { "GlideThenHeldUnity", 19.0f, 1.8f, 17000, 20000 },
                                                                 VoiceCase { "UnityBetweenShifts", 9.5f, 9.5f, 6000, 12000 })),
                          [] (const ::testing::TestParamInfo<std::tuple<Unit, VoiceCase>>& test) { return unitAnd (test, std::get<1> (test.param).name); });

// At unity the block form copies the history where that gives the interpolating read's
// very bits: zeros of either sign, subnormals and values that are not finite must take
// the read itself, here compared bit for bit (a NaN as any NaN).
class UnityBlocks : public OnEachUnit<int>
{
};

TEST_P (UnityBlocks, GiveTheSampleBySampleBitsWhateverTheInputHolds)
{
    constexpr int numSamples = 6000;
    constexpr auto length = static_cast<std::size_t> (numSamples);
    auto input = makeSignal (Signal::noise, numChannels, numSamples);
    // -0 between positive neighbours comes out of the read as +0; the processor flushes
    // subnormals, so the read sees 0 where a copy would keep them.
    const std::vector<std::pair<int, float>> specials { { 1500, 0.5f },
                                                        { 1501, -0.0f },
                                                        { 1502, 0.5f },
                                                        { 1600, 0.0f },
                                                        { 2200, 1.0e-40f },
                                                        { 2900, -1.0e-40f },
                                                        { 3600, std::numeric_limits<float>::infinity() },
                                                        { 4300, std::numeric_limits<float>::quiet_NaN() } };
    for (const auto& [at, value] : specials)
        for (auto& channel : input)
            channel[static_cast<std::size_t> (at)] = value;

    const juce::ScopedNoDenormals flushed;
    auto perSample = std::make_unique<DetuneVoices>();
    auto perBlock = std::make_unique<DetuneVoices>();
    const std::vector<float> unity (length, 1.0f);
    std::vector<float> expectedLeft (length), expectedRight (length), left (length), right (length);

    for (std::size_t s = 0; s < length; ++s)
        std::tie (expectedLeft[s], expectedRight[s]) = plumora::test::stepVoices (*perSample, input[0][s], input[1][s], 1.0f, 1.0f);

    constexpr std::size_t runLength = 700;
    for (std::size_t start = 0; start < length; start += runLength)
    {
        const auto run = std::min (runLength, length - start);
        perBlock->processBlock (input[0].data() + start, input[1].data() + start, unity.data() + start, unity.data() + start,
                                left.data() + start, right.data() + start, run);
    }

    const auto sameBits = [] (float a, float b) { return (std::isnan (a) && std::isnan (b)) || std::memcmp (&a, &b, sizeof (a)) == 0; };
    for (std::size_t s = 0; s < length; ++s)
    {
        ASSERT_TRUE (sameBits (left[s], expectedLeft[s])) << "sample " << s << ": " << left[s] << " against " << expectedLeft[s];
        ASSERT_TRUE (sameBits (right[s], expectedRight[s])) << "sample " << s;
    }
}

INSTANTIATE_TEST_SUITE_P (Units,
                          UnityBlocks,
                          ::testing::Combine (allUnits, ::testing::Values (0)),
                          [] (const ::testing::TestParamInfo<std::tuple<Unit, int>>& test) { return unitName (std::get<0> (test.param)); });
} // namespace
