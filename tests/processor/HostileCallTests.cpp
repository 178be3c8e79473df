// Calls that well-behaved hosts do not make, and strange ones do: processing before any
// preparation, preparations with a sample rate or a block size of 0, blocks longer than
// announced or wider than the layout, empty blocks, NaN, infinite and denormal samples,
// and layouts with a missing or disabled bus. Each row states what the plug-in promises
// for that call; on top of it, every call must return with the MIDI buffer cleared and
// the caller's floating-point mode as it was.
#include "processor/PlumoraAudioProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#if JUCE_INTEL
    #include <xmmintrin.h>
#endif

namespace
{
constexpr double usualRate = 48000.0;
constexpr int usualBlock = 512;
constexpr int stereo = 2;

// The control part of the floating-point mode: on x86 the MXCSR bits above the sticky
// exception flags (denormals-are-zero, the exception masks, rounding, flush-to-zero).
unsigned int floatingPointMode()
{
#if JUCE_INTEL
    constexpr unsigned int modeBits = 0xffc0;
    return _mm_getcsr() & modeBits;
#else
    return 0; // not read on other processors
#endif
}

enum class Input
{
    noise,
    notANumber,
    infinity,
    denormal
};

struct Preparation
{
    bool prepared;
    double sampleRate;
    int maximumBlock;
};

constexpr Preparation unprepared { false, 0.0, 0 };
constexpr Preparation usual { true, usualRate, usualBlock };

// What the plug-in promises for a row.
struct Expected
{
    bool untouched;           // the buffer comes back exactly as it went in
    bool finite;              // every sample that comes back is finite
    int blockWithinLimits;    // >0: the first two channels equal the same input fed in blocks of this size, two channels wide
    bool usualLatency;        // the latency is the one reported after an ordinary preparation
    bool noSubnormals;        // denormals are flushed: every sample is 0 or a normal number
    bool recoversOnPreparing; // after preparing again, finite input gives finite output again
};

struct HostileCase
{
    const char* name;
    Preparation preparation;
    int channels;
    int samples;
    Input input;
    Expected expected;
};

// Parameters away from their defaults, so that every stage of the chain works on the signal.
void setBusyParameters (PlumoraAudioProcessor& processor)
{
    constexpr float detuneTop = 1.0f, warmthSome = 0.6f, mixSome = 0.7f, outputUp = 0.8f;
    const auto& params = processor.getParameters();
    params[0]->setValueNotifyingHost (detuneTop);
    params[1]->setValueNotifyingHost (warmthSome);
    params[2]->setValueNotifyingHost (mixSome);
    params[3]->setValueNotifyingHost (outputUp);
}

void prepare (PlumoraAudioProcessor& processor, const Preparation& preparation)
{
    setBusyParameters (processor);
    if (preparation.prepared)
        processor.prepareToPlay (preparation.sampleRate, preparation.maximumBlock);
}

juce::AudioBuffer<float> makeInput (int channels, int samples, Input input)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    juce::Random random (channels * 1000 + samples);
    constexpr float noiseLevel = 0.5f;
    constexpr float denormalLevel = 1.0e-39f; // below the smallest normal float
    constexpr int hostileEvery = 7;           // one hostile sample in seven, the rest noise
    for (int ch = 0; ch < channels; ++ch)
    {
        for (int i = 0; i < samples; ++i)
        {
            auto value = noiseLevel * (random.nextFloat() * 2.0f - 1.0f);
            const bool hostile = i % hostileEvery == ch;
            if (input == Input::denormal)
                value = denormalLevel * (random.nextFloat() * 2.0f - 1.0f);
            else if (input == Input::notANumber && hostile)
                value = std::numeric_limits<float>::quiet_NaN();
            else if (input == Input::infinity && hostile)
                value = (i % 2 == 0 ? 1.0f : -1.0f) * std::numeric_limits<float>::infinity();
            buffer.setSample (ch, i, value);
        }
    }
    return buffer;
}

bool sameBits (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channels)
{
    if (a.getNumSamples() != b.getNumSamples())
        return false;
    for (int ch = 0; ch < channels; ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * static_cast<std::size_t> (a.getNumSamples())) != 0)
            return false;
    return true;
}

// The same input into a processor set up the same way, two channels wide, in blocks of `blockSize`.
juce::AudioBuffer<float> renderWithinLimits (const HostileCase& c, int blockSize)
{
    PlumoraAudioProcessor processor;
    prepare (processor, c.preparation);
    const auto input = makeInput (c.channels, c.samples, c.input);
    juce::AudioBuffer<float> output (stereo, c.samples);
    for (int ch = 0; ch < stereo; ++ch)
        output.copyFrom (ch, 0, input, ch, 0, c.samples);
    juce::MidiBuffer midi;
    for (int start = 0; start < c.samples; start += blockSize)
    {
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), stereo, start, juce::jmin (blockSize, c.samples - start));
        processor.processBlock (block, midi);
    }
    return output;
}

int usualLatency()
{
    PlumoraAudioProcessor processor;
    processor.prepareToPlay (usualRate, usualBlock);
    return processor.getLatencySamples();
}

class HostileCalls : public ::testing::TestWithParam<HostileCase>
{};

TEST_P (HostileCalls, KeepTheirPromise)
{
    const auto& c = GetParam();
    const auto& expected = c.expected;

    PlumoraAudioProcessor processor;
    prepare (processor, c.preparation);

    auto buffer = makeInput (c.channels, c.samples, c.input);
    const auto original = buffer;
    juce::MidiBuffer midi;
    constexpr int noteNumber = 60;
    constexpr juce::uint8 velocity = 100;
    midi.addEvent (juce::MidiMessage::noteOn (1, noteNumber, velocity), 0);

    const auto modeBefore = floatingPointMode();
    processor.processBlock (buffer, midi);
    EXPECT_EQ (floatingPointMode(), modeBefore) << "the caller's floating-point mode changed";
    EXPECT_TRUE (midi.isEmpty());
    ASSERT_EQ (buffer.getNumChannels(), c.channels);
    ASSERT_EQ (buffer.getNumSamples(), c.samples);

    if (expected.untouched)
    {
        EXPECT_TRUE (sameBits (buffer, original, c.channels));
    }

    if (expected.finite)
    {
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < c.samples; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << "channel " << ch << ", sample " << i;
    }

    if (expected.blockWithinLimits > 0)
    {
        EXPECT_TRUE (sameBits (buffer, renderWithinLimits (c, expected.blockWithinLimits), stereo))
            << "differs from the same audio in blocks of " << expected.blockWithinLimits;
    }

    if (expected.usualLatency)
    {
        EXPECT_EQ (processor.getLatencySamples(), usualLatency());
    }

    if (expected.noSubnormals)
    {
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < c.samples; ++i)
                ASSERT_NE (std::fpclassify (buffer.getSample (ch, i)), FP_SUBNORMAL) << "channel " << ch << ", sample " << i;
    }

    if (expected.recoversOnPreparing)
    {
        processor.prepareToPlay (usualRate, usualBlock);
        auto clean = makeInput (stereo, usualBlock, Input::noise);
        processor.processBlock (clean, midi);
        for (int ch = 0; ch < stereo; ++ch)
            for (int i = 0; i < usualBlock; ++i)
                ASSERT_TRUE (std::isfinite (clean.getSample (ch, i))) << "channel " << ch << ", sample " << i;
    }
}

// untouched, finite, blockWithinLimits, usualLatency, noSubnormals, recoversOnPreparing
INSTANTIATE_TEST_SUITE_P (Table, HostileCalls, ::testing::Values (
                                                   // Nothing is prepared yet, so the block meets the state the constructor left.
                                                   HostileCase { "ProcessingBeforeAnyPreparation", unprepared, stereo, usualBlock, Input::noise, { false, true, 0, false, false, false } },
                                                   // A rate of 0 is treated as 1 Hz for the glide; the stages keep their own floors.
                                                   HostileCase { "SampleRateZero", { true, 0.0, usualBlock }, stereo, usualBlock, Input::noise, { false, true, 0, true, false, false } },
                                                   // A maximum block of 0 prepares for blocks of 1.
                                                   HostileCase { "MaximumBlockZeroThenOneSample", { true, usualRate, 0 }, stereo, 1, Input::noise, { false, true, 1, true, false, false } }, HostileCase { "MaximumBlockZeroThenALongerBlock", { true, usualRate, 0 }, stereo, 300, Input::noise, { false, true, 1, true, false, false } },
                                                   // Longer blocks than announced are processed like the same audio in announced blocks.
                                                   HostileCase { "BlockFourTimesTheMaximum", { true, usualRate, 64 }, stereo, 256, Input::noise, { false, true, 64, true, false, false } }, HostileCase { "PrimeBlockOverTheMaximum", { true, usualRate, 61 }, stereo, 241, Input::noise, { false, true, 61, true, false, false } }, HostileCase { "LongBlockAtTheTopRate", { true, 192000.0, usualBlock }, stereo, 4 * usualBlock - 10, Input::noise, { false, true, usualBlock, true, false, false } },
                                                   // Only the first two channels are Plumora's; more do not change what they get.
                                                   HostileCase { "FourChannelsOnAStereoLayout", usual, 4, usualBlock, Input::noise, { false, true, usualBlock, true, false, false } }, HostileCase { "SixChannelsAndALongBlock", usual, 6, 3 * usualBlock, Input::noise, { false, true, usualBlock, true, false, false } },
                                                   // Empty calls change nothing, prepared or not.
                                                   HostileCase { "EmptyBlock", usual, stereo, 0, Input::noise, { true, true, 0, true, false, false } }, HostileCase { "NoChannels", usual, 0, usualBlock, Input::noise, { true, true, 0, true, false, false } }, HostileCase { "EmptyBlockBeforeAnyPreparation", unprepared, stereo, 0, Input::noise, { true, true, 0, false, false, false } },
                                                   // Non-finite input may poison the signal state, but a preparation resets all of it.
                                                   HostileCase { "NotANumberSamples", usual, stereo, usualBlock, Input::notANumber, { false, false, 0, true, false, true } }, HostileCase { "InfiniteSamples", usual, stereo, usualBlock, Input::infinity, { false, false, 0, true, false, true } }, HostileCase { "NotANumberBeforeAnyPreparation", unprepared, stereo, usualBlock, Input::notANumber, { false, false, 0, false, false, true } },
                                                   // Denormals are flushed for the whole call.
                                                   HostileCase { "DenormalInput", usual, stereo, usualBlock, Input::denormal, { false, true, 0, true, true, false } }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
using Set = juce::AudioChannelSet;

struct LayoutProposal
{
    const char* name;
    juce::Array<Set> inputs, outputs;
    bool accepted;
    int channelsAfterwards; // the layout the processor has after the proposal
};

class ProposedLayouts : public ::testing::TestWithParam<LayoutProposal>
{};

TEST_P (ProposedLayouts, AreTakenOrRefusedAndProcessingGoesOn)
{
    const auto& c = GetParam();
    PlumoraAudioProcessor processor;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses = c.inputs;
    layout.outputBuses = c.outputs;

    EXPECT_EQ (processor.setBusesLayout (layout), c.accepted);
    EXPECT_EQ (processor.getTotalNumInputChannels(), c.channelsAfterwards);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), c.channelsAfterwards);
    EXPECT_TRUE (processor.getBus (true, 0)->isEnabled());
    EXPECT_TRUE (processor.getBus (false, 0)->isEnabled());

    processor.prepareToPlay (usualRate, usualBlock);
    auto buffer = makeInput (c.channelsAfterwards, usualBlock, Input::noise);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        for (int i = 0; i < usualBlock; ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
    }
}

// A refused proposal leaves the stereo layout the processor was built with.
INSTANTIATE_TEST_SUITE_P (Table, ProposedLayouts, ::testing::Values (LayoutProposal { "InputDisabled", { Set::disabled() }, { Set::stereo() }, false, 2 }, LayoutProposal { "OutputDisabled", { Set::stereo() }, { Set::disabled() }, false, 2 }, LayoutProposal { "BothDisabled", { Set::disabled() }, { Set::disabled() }, false, 2 }, LayoutProposal { "MonoInputDisabledOutput", { Set::mono() }, { Set::disabled() }, false, 2 }, LayoutProposal { "NoInputBus", {}, { Set::stereo() }, false, 2 }, LayoutProposal { "NoOutputBus", { Set::stereo() }, {}, false, 2 }, LayoutProposal { "NoBusesAtAll", {}, {}, false, 2 }, LayoutProposal { "ASecondInputBus", { Set::stereo(), Set::stereo() }, { Set::stereo() }, false, 2 }, LayoutProposal { "MonoToMono", { Set::mono() }, { Set::mono() }, true, 1 }, LayoutProposal { "StereoToStereo", { Set::stereo() }, { Set::stereo() }, true, 2 }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
// Normalised values no host should send, through the entry the VST3 and LV2 wrappers
// call with what the host sent.
struct HostileValue
{
    const char* name;
    float normalised;
    float expectedNormalised; // what the parameter holds afterwards; NaN: 0 in its own units
};

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();
constexpr float zeroInItsUnits = notANumber;

class HostileParameterValues : public ::testing::TestWithParam<HostileValue>
{};

TEST_P (HostileParameterValues, LeaveEveryParameterLegalAndTheOutputFinite)
{
    const auto& c = GetParam();
    PlumoraAudioProcessor processor;
    setBusyParameters (processor);
    processor.prepareToPlay (usualRate, usualBlock);

    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        ASSERT_NE (ranged, nullptr);
        parameter->setValueNotifyingHost (c.normalised);
        const auto expected = std::isnan (c.expectedNormalised) ? ranged->convertTo0to1 (0.0f) : c.expectedNormalised;
        EXPECT_EQ (parameter->getValue(), expected) << parameter->getName (32);
        EXPECT_EQ (processor.apvts.getRawParameterValue (ranged->paramID)->load(), ranged->convertFrom0to1 (expected))
            << parameter->getName (32);
    }

    // The audio thread reads the parameters' plain values, and saving writes them.
    juce::MidiBuffer midi;
    for (int block = 0; block < 4; ++block)
    {
        auto buffer = makeInput (stereo, usualBlock, Input::noise);
        processor.processBlock (buffer, midi);
        for (int ch = 0; ch < stereo; ++ch)
            for (int i = 0; i < usualBlock; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << "block " << block << ", channel " << ch << ", sample " << i;
    }

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    PlumoraAudioProcessor reloaded;
    reloaded.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    for (int i = 0; i < processor.getParameters().size(); ++i)
        EXPECT_EQ (reloaded.getParameters()[i]->getValue(), processor.getParameters()[i]->getValue())
            << processor.getParameters()[i]->getName (32);
}

INSTANTIATE_TEST_SUITE_P (Table, HostileParameterValues, ::testing::Values (
                                                             // Not a number reads as 0 in the parameter's units, clamped into its range, as a saved "nan" does.
                                                             HostileValue { "NotANumber", notANumber, zeroInItsUnits }, HostileValue { "NegativeNotANumber", -notANumber, zeroInItsUnits },
                                                             // Infinities and values past the ends are clamped to the ends.
                                                             HostileValue { "Infinity", infinity, 1.0f }, HostileValue { "MinusInfinity", -infinity, 0.0f }, HostileValue { "AboveOne", 7.5f, 1.0f }, HostileValue { "BelowZero", -0.25f, 0.0f }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });
} // namespace
