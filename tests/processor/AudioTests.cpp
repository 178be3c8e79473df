// What Plumora does to audio, heard through the juce::AudioProcessor interface a host
// uses: alignment of dry and wet with the reported latency, the gain and detune ramps,
// host bypass, and the blocks and channel counts a host may hand over.
#include "engine/SignalAnalysis.h"
#include "processor/ParameterIds.h"
#include "processor/PlumoraAudioProcessor.h"
#include "support/ParameterValues.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace
{
using namespace plumora::test;
namespace ids = plumora::ParameterIds;

using Channels = std::vector<std::vector<float>>;

constexpr double rate = 48000.0;
constexpr int latency = 1094;

struct Settings
{
    float detune = 1.0f, warmth = 0.0f, mix = 100.0f, output = 0.0f;
};

void apply (PlumoraAudioProcessor& p, const Settings& s)
{
    setParameter (p, ids::detune, s.detune);
    setParameter (p, ids::warmth, s.warmth);
    setParameter (p, ids::mix, s.mix);
    setParameter (p, ids::output, s.output);
}

std::unique_ptr<PlumoraAudioProcessor> prepared (const Settings& s, int blockSize = 512, double sampleRate = rate)
{
    auto p = std::make_unique<PlumoraAudioProcessor>();
    apply (*p, s);
    p->prepareToPlay (sampleRate, blockSize);
    return p;
}

// Runs `input` through `p` in blocks of `blockSize`; `bypassedBlock` says which blocks
// the host bypasses.
Channels render (PlumoraAudioProcessor& p, const Channels& input, int blockSize,
                 const std::function<bool (int)>& bypassedBlock = {})
{
    auto output = input;
    const auto total = static_cast<int> (input[0].size());
    const auto numChannels = static_cast<int> (input.size());
    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    juce::MidiBuffer midi;

    for (int start = 0, block = 0; start < total; start += blockSize, ++block)
    {
        const auto n = std::min (blockSize, total - start);
        buffer.setSize (numChannels, n, false, false, true);
        for (int c = 0; c < numChannels; ++c)
            buffer.copyFrom (c, 0, input[static_cast<std::size_t> (c)].data() + start, n);
        if (bypassedBlock && bypassedBlock (block))
            p.processBlockBypassed (buffer, midi);
        else
            p.processBlock (buffer, midi);
        for (int c = 0; c < numChannels; ++c)
            std::copy_n (buffer.getReadPointer (c), n, output[static_cast<std::size_t> (c)].begin() + start);
    }
    return output;
}

Channels stereoNoise (std::size_t length, unsigned seed = 1) { return { noise (length, seed), noise (length, seed + 100) }; }

void expectDelayedCopy (const Channels& output, const Channels& input, std::size_t from, std::size_t to, float gain)
{
    for (std::size_t c = 0; c < output.size(); ++c)
        for (std::size_t i = from; i < to; ++i)
            ASSERT_EQ (output[c][i], (i >= latency ? input[c][i - latency] : 0.0f) * gain) << "channel " << c << " sample " << i;
}

class DryOnly : public ::testing::TestWithParam<Settings>
{};

// At mix 0 the output nulls exactly against the input delayed by the reported latency
// and scaled by the output gain, whatever the detune and warmth do to the wet path.
TEST_P (DryOnly, NullsAgainstTheDelayedInputTimesTheOutputGain)
{
    auto p = prepared (GetParam());
    const auto input = stereoNoise (8000);
    const auto output = render (*p, input, 512);
    expectDelayedCopy (output, input, 0, input[0].size(), juce::Decibels::decibelsToGain (GetParam().output));
}

INSTANTIATE_TEST_SUITE_P (Settings, DryOnly,
                          ::testing::Values (Settings { 1.0f, 0.0f, 0.0f, 0.0f }, Settings { 5.0f, 100.0f, 0.0f, -6.0f },
                                             Settings { 3.0f, 40.0f, 0.0f, 12.0f }, Settings { 5.0f, 0.0f, 0.0f, -24.0f }));

// With detune 1 and warmth 0 the wet path is a pure delay that lines up with the dry one:
// an impulse comes out exactly the reported latency late at every mix.
TEST (ProcessorAudio, ImpulseComesOutTheReportedLatencyLate)
{
    for (const auto mix : { 0.0f, 50.0f, 100.0f })
    {
        auto p = prepared ({ 1.0f, 0.0f, mix, 0.0f });
        Channels input (2, std::vector<float> (4096, 0.0f));
        input[0][100] = 1.0f;
        input[1][200] = 1.0f;
        const auto output = render (*p, input, 256);
        const auto dryPlusWet = std::cos (mix / 100.0f * 1.5707964f) + std::sin (mix / 100.0f * 1.5707964f);
        for (std::size_t c = 0; c < 2; ++c)
        {
            const auto at = (c == 0 ? 100u : 200u) + latency;
            EXPECT_NEAR (output[c][at], dryPlusWet, 1.0e-6) << "mix " << mix;
            EXPECT_EQ (peakAbs (output[c], 0, at), 0.0) << "mix " << mix;
            EXPECT_EQ (peakAbs (output[c], at + 1, output[c].size()), 0.0) << "mix " << mix;
        }
    }
}

struct RampCase
{
    const char* name;
    Settings from, to;
    float startValue, endValue; // the measured gain before and after the ramp
};

class GainRamps : public ::testing::TestWithParam<RampCase>
{};

// A held constant input makes the gains visible. At warmth 100 the wet path removes a
// constant, so the output is the dry gain alone; at warmth 0 and detune 1 both paths carry
// it, so the output is dry plus wet gain. Each ramps linearly over 20 ms (960 samples).
TEST_P (GainRamps, RampLinearlyOverTwentyMilliseconds)
{
    const auto& param = GetParam();
    constexpr float level = 0.5f;
    constexpr int ramp = 960;
    auto p = prepared (param.from);
    render (*p, Channels (2, std::vector<float> (48000, level)), 512); // everything settles
    apply (*p, param.to);
    const auto output = render (*p, Channels (2, std::vector<float> (2048, level)), 512);

    for (int k = 0; k < 2048; ++k)
    {
        const auto progress = std::min (1.0f, static_cast<float> (k + 1) / static_cast<float> (ramp));
        const auto expected = param.startValue + (param.endValue - param.startValue) * progress;
        ASSERT_NEAR (output[0][static_cast<std::size_t> (k)] / level, expected, 1.0e-4) << param.name << " sample " << k;
    }
}

INSTANTIATE_TEST_SUITE_P (
    Gains, GainRamps,
    ::testing::Values (RampCase { "dry gain to zero", { 1, 100, 0, 0 }, { 1, 100, 100, 0 }, 1.0f, 0.0f },
                       RampCase { "dry gain to equal power", { 1, 100, 0, 0 }, { 1, 100, 50, 0 }, 1.0f, 0.70710677f },
                       RampCase { "dry plus wet to equal power", { 1, 0, 0, 0 }, { 1, 0, 50, 0 }, 1.0f, 1.4142135f },
                       RampCase { "dry plus wet from wet only", { 1, 0, 100, 0 }, { 1, 0, 50, 0 }, 1.0f, 1.4142135f },
                       RampCase { "output gain down", { 1, 0, 0, 0 }, { 1, 0, 0, -6 }, 1.0f, 0.50118723f },
                       RampCase { "output gain up", { 1, 0, 0, -24 }, { 1, 0, 0, 12 }, 0.063095734f, 3.9810717f }),
    [] (const auto& testInfo) { return juce::String (testInfo.param.name).removeCharacters (" ").toStdString(); });

// The detune glides with a 14 ms time constant: 63 % of the way after 672 samples. The
// pitch of the right (raised) channel is read cycle by cycle from a 1 kHz tone.
TEST (ProcessorAudio, DetuneGlidesWithAFourteenMillisecondTimeConstant)
{
    auto p = prepared ({ 1.0f, 0.0f, 100.0f, 0.0f });
    const auto tone = sine (1000.0, rate, 12288);
    const Channels first { { tone.begin(), tone.begin() + 4096 }, { tone.begin(), tone.begin() + 4096 } };
    const Channels second { { tone.begin() + 4096, tone.end() }, { tone.begin() + 4096, tone.end() } };
    render (*p, first, 512);
    setParameter (*p, ids::detune, 5.0f);
    const auto right = render (*p, second, 512)[1];

    const auto coeff = 1.0 - std::exp (-1.0 / 672.0);
    const auto centsAt = [] (double position) {
        static constexpr double table[] = { 0.0, 1.8, 4.5, 9.5, 19.0 };
        const auto j = std::min (3, static_cast<int> (position));
        return table[j] + (table[j + 1] - table[j]) * (position - j);
    };

    std::vector<double> crossings;
    for (std::size_t i = 1; i < right.size(); ++i)
        if (right[i - 1] < 0.0f && right[i] >= 0.0f)
            crossings.push_back (static_cast<double> (i - 1) + right[i - 1] / (right[i - 1] - right[i]));

    int checked = 0;
    for (std::size_t k = 1; k < crossings.size(); ++k)
    {
        // The warmth stage adds 6 samples; glide step j sets the ratio of sample j.
        const auto glideSample = 0.5 * (crossings[k - 1] + crossings[k]) - 6.0;
        if (glideSample < 48.0)
            continue;
        const auto measuredCents = 1200.0 * std::log2 (rate / (crossings[k] - crossings[k - 1]) / 1000.0);
        const auto position = 4.0 * (1.0 - std::pow (1.0 - coeff, glideSample + 1.0));
        ASSERT_NEAR (measuredCents, centsAt (position), 0.25) << "at glide sample " << glideSample;
        ++checked;
    }
    EXPECT_GT (checked, 150);
    // After 672 samples the position is 63 % of the way from 0 to 4: 7.1 cents.
    EXPECT_NEAR (centsAt (4.0 * (1.0 - std::pow (1.0 - coeff, 672.0))), 7.14, 0.01);
}

// With detune 5 at preparation the first block is already 19 cents apart, with no glide.
TEST (ProcessorAudio, PreparationStartsAtTheCurrentDetuneWithoutGlide)
{
    auto p = prepared ({ 5.0f, 0.0f, 100.0f, 0.0f });
    const auto tone = sine (1000.0, rate, 12000);
    const auto output = render (*p, { tone, tone }, 512);
    EXPECT_NEAR (estimateFrequency (output[0], 1200, 9600, rate), 1000.0 * std::pow (2.0, -19.0 / 1200.0), 0.1);
    EXPECT_NEAR (estimateFrequency (output[1], 1200, 9600, rate), 1000.0 * std::pow (2.0, 19.0 / 1200.0), 0.1);
}

// The gains start at the values of the parameters when preparation runs: the first
// sound out is already at its full level, with no ramp up from silence.
TEST (ProcessorAudio, PreparationSetsTheGainsWithoutARamp)
{
    auto p = prepared ({ 1.0f, 0.0f, 50.0f, -6.0f });
    Channels input (2, std::vector<float> (2048, 0.0f));
    input[0][0] = 1.0f;
    input[1][0] = 1.0f;
    const auto output = render (*p, input, 512);
    const auto expected = 2.0f * std::cos (0.5f * 1.5707964f) * juce::Decibels::decibelsToGain (-6.0f);
    EXPECT_NEAR (output[0][latency], expected, 1.0e-6);
    EXPECT_NEAR (output[1][latency], expected, 1.0e-6);
}

// A mono track gets the left (lowered) voice: exactly the left channel of a stereo run.
TEST (ProcessorAudio, MonoIsTheLeftChannelOfStereo)
{
    const Settings s { 5.0f, 60.0f, 70.0f, -3.0f };
    auto mono = prepared (s);
    auto stereo = prepared (s);
    const auto left = noise (6000, 3);
    EXPECT_EQ (render (*mono, { left }, 512)[0], render (*stereo, { left, noise (6000, 4) }, 512)[0]);
}

// More channels than the two Plumora processes: the first two sound as in stereo, and
// the rest are silenced rather than passed through ahead of the reported latency.
TEST (ProcessorAudio, ChannelsBeyondTheSecondAreSilenced)
{
    const Settings s { 4.0f, 30.0f, 60.0f, 0.0f };
    auto wide = prepared (s);
    auto stereo = prepared (s);
    const auto input = Channels { noise (4000, 1), noise (4000, 2), noise (4000, 3), noise (4000, 4) };
    const auto fromWide = render (*wide, input, 512);
    const auto fromStereo = render (*stereo, { input[0], input[1] }, 512);
    EXPECT_EQ (fromWide[0], fromStereo[0]);
    EXPECT_EQ (fromWide[1], fromStereo[1]);
    EXPECT_EQ (peakAbs (fromWide[2], 0, 4000), 0.0);
    EXPECT_EQ (peakAbs (fromWide[3], 0, 4000), 0.0);
}

struct EmptyCase
{
    int channels, samples;
};

class EmptyBuffers : public ::testing::TestWithParam<EmptyCase>
{};

// A buffer without channels or samples changes nothing, but the MIDI buffer is cleared.
TEST_P (EmptyBuffers, LeaveAllStateAloneButClearMidi)
{
    const Settings s { 5.0f, 50.0f, 50.0f, 0.0f };
    auto withEmpty = prepared (s);
    auto without = prepared (s);
    const auto input = stereoNoise (3000);
    render (*withEmpty, input, 500);
    render (*without, input, 500);

    juce::AudioBuffer<float> empty (GetParam().channels, GetParam().samples);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 0);
    apply (*withEmpty, { 2.0f, 0.0f, 0.0f, -12.0f }); // not read by an empty call...
    withEmpty->processBlock (empty, midi);
    EXPECT_TRUE (midi.isEmpty());
    apply (*withEmpty, s); // ...so restoring the values leaves no trace

    const auto next = stereoNoise (3000, 9);
    EXPECT_EQ (render (*withEmpty, next, 500), render (*without, next, 500));
}

INSTANTIATE_TEST_SUITE_P (Shapes, EmptyBuffers,
                          ::testing::Values (EmptyCase { 0, 512 }, EmptyCase { 2, 0 }, EmptyCase { 0, 0 }));

TEST (ProcessorAudio, ClearsMidiOnEveryBlockBypassedOrNot)
{
    auto p = prepared ({});
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    for (const auto bypassed : { false, true })
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 64, 0.8f), 3);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 10);
        if (bypassed)
            p->processBlockBypassed (buffer, midi);
        else
            p->processBlock (buffer, midi);
        EXPECT_TRUE (midi.isEmpty()) << bypassed;
    }
}

// Preparing again resets every delay line, voice, filter, glide and gain: the processor
// then sounds exactly like a new one prepared with the same parameter values.
TEST (ProcessorAudio, PreparationResetsEverything)
{
    auto used = prepared ({ 2.0f, 80.0f, 30.0f, 6.0f }, 256);
    render (*used, stereoNoise (20000), 256);
    const Settings now { 5.0f, 40.0f, 60.0f, -6.0f };
    apply (*used, now); // changed just before preparation: no ramp or glide afterwards
    used->prepareToPlay (rate, 512);

    auto fresh = prepared (now, 512);
    const auto input = stereoNoise (10000, 5);
    EXPECT_EQ (render (*used, input, 512), render (*fresh, input, 512));
}

struct LatencyListener final : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.latencyChanged)
            ++latencyChanges;
    }
    int latencyChanges = 0;
};

// 1094 samples at every rate and block size, told to the host only when it changes.
TEST (ProcessorAudio, ReportsLatencyOnceAndOnlyWhenItChanges)
{
    PlumoraAudioProcessor p;
    LatencyListener listener;
    p.addListener (&listener);
    for (const auto& [sampleRate, blockSize] : { std::pair { 48000.0, 512 }, std::pair { 44100.0, 64 },
                                                 std::pair { 96000.0, 0 }, std::pair { 192000.0, 8192 } })
    {
        p.prepareToPlay (sampleRate, blockSize);
        EXPECT_EQ (p.getLatencySamples(), latency) << sampleRate;
    }
    EXPECT_EQ (listener.latencyChanges, 1);
    p.removeListener (&listener);
}

// While the host bypasses Plumora, the track stays in time: the output is the input
// delayed by the reported latency. The engine keeps running, so leaving bypass sounds
// exactly as if it had never been on, with no audio from before the bypass replayed.
// A host can hand a parameter a value that is no number (NaN automation, an LV2 patch:Set
// of NaN). It reads as 0, as it does in a saved state, and leaves nothing behind in the
// smoothers once a real value follows.
TEST (ProcessorAudio, AParameterValueThatIsNoNumberReadsAsZero)
{
    for (const auto* id : { ids::detune, ids::warmth, ids::mix, ids::output })
    {
        SCOPED_TRACE (id);
        auto hit = prepared ({ .detune = 3.0f, .warmth = 40.0f, .mix = 70.0f, .output = -3.0f });
        auto zero = prepared ({ .detune = 3.0f, .warmth = 40.0f, .mix = 70.0f, .output = -3.0f });
        hit->apvts.getParameter (id)->setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());
        setParameter (*zero, id, 0.0f);
        const auto input = stereoNoise (9600);
        EXPECT_EQ (render (*hit, input, 512), render (*zero, input, 512));

        setParameter (*hit, id, 3.0f);
        setParameter (*zero, id, 3.0f);
        EXPECT_EQ (render (*hit, input, 512), render (*zero, input, 512));
    }
}

TEST (ProcessorAudio, BypassStaysInTimeAndLeavesNoStaleAudio)
{
    const Settings s { 5.0f, 70.0f, 80.0f, -4.0f };
    auto bypassedForAWhile = prepared (s);
    auto neverBypassed = prepared (s);
    const auto input = stereoNoise (16 * 512);
    const auto bypassed = [] (int block) { return block >= 4 && block < 10; };
    const auto withBypass = render (*bypassedForAWhile, input, 512, bypassed);
    const auto reference = render (*neverBypassed, input, 512);

    expectDelayedCopy (withBypass, input, 4 * 512, 10 * 512, 1.0f);
    for (std::size_t c = 0; c < 2; ++c)
    {
        const std::vector<float> after (withBypass[c].begin() + 10 * 512, withBypass[c].end());
        const std::vector<float> expected (reference[c].begin() + 10 * 512, reference[c].end());
        EXPECT_EQ (after, expected) << c;
    }
}

struct OversizeCase
{
    int preparedSize, hostBlock;
};

class OversizeBlocks : public ::testing::TestWithParam<OversizeCase>
{};

// Offline renders and track bounces may send blocks far longer than the prepared size:
// the audio is the same as in blocks of the prepared size.
TEST_P (OversizeBlocks, SoundLikeTheSameAudioInPreparedSizeBlocks)
{
    const auto [preparedSize, hostBlock] = GetParam();
    const Settings s { 5.0f, 90.0f, 75.0f, 3.0f };
    auto big = prepared (s, preparedSize);
    auto regular = prepared (s, preparedSize);
    const auto input = stereoNoise (static_cast<std::size_t> (hostBlock) * 2 + 77);
    EXPECT_EQ (render (*big, input, hostBlock), render (*regular, input, preparedSize));
}

INSTANTIATE_TEST_SUITE_P (Sizes, OversizeBlocks,
                          ::testing::Values (OversizeCase { 512, 8192 }, OversizeCase { 64, 1000 },
                                             OversizeCase { 2048, 8192 }, OversizeCase { 1, 300 }));

struct BadInputCase
{
    float value;
    Settings settings;
};

class NonFiniteInput : public ::testing::TestWithParam<BadInputCase>
{};

// One NaN or infinity from an upstream plug-in must not silence Plumora until the next
// preparation: the output is finite again within 4096 samples.
TEST_P (NonFiniteInput, RecoversWithinFourThousandSamples)
{
    auto p = prepared (GetParam().settings);
    auto input = stereoNoise (20000);
    constexpr std::size_t bad = 3333;
    input[0][bad] = GetParam().value;
    const auto output = render (*p, input, 512);

    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < output[c].size(); ++i)
            if (i < bad || i > bad + 4096)
            {
                ASSERT_TRUE (std::isfinite (output[c][i])) << "channel " << c << " sample " << i;
            }
}

INSTANTIATE_TEST_SUITE_P (
    Values, NonFiniteInput,
    ::testing::Values (BadInputCase { std::numeric_limits<float>::quiet_NaN(), { 5.0f, 100.0f, 100.0f, 0.0f } },
                       BadInputCase { std::numeric_limits<float>::quiet_NaN(), { 1.0f, 0.0f, 50.0f, 0.0f } },
                       BadInputCase { std::numeric_limits<float>::infinity(), { 3.0f, 50.0f, 100.0f, 6.0f } },
                       BadInputCase { -std::numeric_limits<float>::infinity(), { 5.0f, 100.0f, 0.0f, 0.0f } }));
} // namespace
