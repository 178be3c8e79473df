// The fuzzer's bytes as a host's calls on a fresh processor, in any order: preparations
// at odd rates and block sizes, blocks longer than announced or wider than the layout,
// bypassed blocks, parameter values outside 0 ... 1 (NaN and infinities among them),
// proposed layouts, resets, and saved states loaded between blocks (the fuzzer's own
// bytes, or a block the processor saved, with or without the VST3 wrapper's trailer).
// After every call the processor must report the latency it reports after any
// preparation, the parameters must hold legal values, the MIDI buffer must come back
// empty, and every block must come back finite unless non-finite audio went in since
// the last preparation (which resets the signal state).
#include "JuceTrailer.h"
#include "processor/PlumoraAudioProcessor.h"
#include "processor/StateBlocks.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

namespace
{
using namespace plumora::test;

[[noreturn]] void fail (const std::string& what)
{
    std::fprintf (stderr, "processor fuzzer: %s\n", what.c_str());
    std::abort();
}

// Bounds that keep one input's work to milliseconds, so the fuzzer tries many orders of
// calls rather than a few long blocks. Hosts go beyond both: the unit tests cover that.
constexpr int maxChannels = 8;
constexpr int maxBlockSamples = 4096;
constexpr int maxAnnouncedBlock = 8192;
constexpr int maxCalls = 64;
constexpr size_t maxStateBytes = 2048;

// Rates hosts use, the edges the unit tests name, and a few no host would send.
constexpr std::array sampleRates { 0.0, 1.0, 8000.0, 11025.0, 22050.0, 44100.0, 48000.0,
                                   88200.0, 96000.0, 176400.0, 192000.0, 384000.0, 768000.0, 12345.678 };

// Normalised values a host may send: the ends, just past them, non-finite ones.
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr std::array hostileValues { 0.0f, 1.0f, -0.0f, 0.5f, -1.0f, 2.0f, 1.0000001f, -1.0e-7f,
                                     std::numeric_limits<float>::quiet_NaN(), inf, -inf,
                                     std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::max(),
                                     std::numeric_limits<float>::lowest() };

// Far above full scale but far from overflowing through +12 dB of gain: the output of
// such input must stay finite.
constexpr float loudest = 1.0e4f;

enum class Call
{
    prepare,
    process,
    processBypassed,
    setParameter,
    loadInput,
    loadSaved,
    proposeLayout,
    release,
    reset,
    nonRealtime,
    kMaxValue = nonRealtime // the name FuzzedDataProvider::ConsumeEnum reads
};

enum class Signal
{
    silence,
    noise,
    loud,
    denormal,
    nonFinite,
    kMaxValue = nonFinite
};

struct Session
{
    PlumoraAudioProcessor processor;
    juce::AudioBuffer<float> buffer { maxChannels, maxBlockSamples };
    juce::MidiBuffer midi;
    bool prepared = false;
    bool poisoned = false; // non-finite audio went in since the last preparation
    int usualLatency = 0;
};

void checkParameters (PlumoraAudioProcessor& p, const char* after)
{
    for (const auto& grid : parameterGrids)
    {
        const auto value = p.apvts.getRawParameterValue (grid.id)->load();
        if (! isLegal (grid, value))
            fail (std::string ("after ") + after + ": " + grid.id + " holds " + std::to_string (value));
    }
}

void fill (juce::AudioBuffer<float>& buffer, int channels, int samples, Signal signal, juce::Random& random)
{
    constexpr float denormalLevel = 1.0e-39f;
    constexpr int nonFiniteEvery = 13;
    const std::array nonFinite { std::numeric_limits<float>::quiet_NaN(), inf, -inf };

    for (int ch = 0; ch < channels; ++ch)
    {
        auto* out = buffer.getWritePointer (ch);
        for (int i = 0; i < samples; ++i)
        {
            const auto r = random.nextFloat() * 2.0f - 1.0f;
            switch (signal)
            {
                case Signal::silence:
                    out[i] = 0.0f;
                    break;
                case Signal::noise:
                    out[i] = r;
                    break;
                case Signal::loud:
                    out[i] = loudest * r;
                    break;
                case Signal::denormal:
                    out[i] = denormalLevel * r;
                    break;
                case Signal::nonFinite:
                    out[i] = i % nonFiniteEvery == 0 ? nonFinite[static_cast<size_t> (i / nonFiniteEvery) % nonFinite.size()] : r;
                    break;
            }
        }
    }
}

void process (Session& s, FuzzedDataProvider& in, bool bypassed)
{
    const auto channels = in.ConsumeIntegralInRange (0, maxChannels);
    const auto samples = in.ConsumeIntegralInRange (0, maxBlockSamples);
    const auto signal = in.ConsumeEnum<Signal>();
    juce::Random random (in.ConsumeIntegral<juce::int64>());

    juce::AudioBuffer<float> block (s.buffer.getArrayOfWritePointers(), channels, samples);
    fill (block, channels, samples, signal, random);
    s.poisoned = s.poisoned || signal == Signal::nonFinite;

    s.midi.clear();
    s.midi.addEvent (juce::MidiMessage::noteOn (1, 60, static_cast<juce::uint8> (100)), 0);
    if (bypassed)
        s.processor.processBlockBypassed (block, s.midi);
    else
        s.processor.processBlock (block, s.midi);

    if (! s.midi.isEmpty())
        fail ("a block left MIDI events in the buffer");
    if (block.getNumChannels() != channels || block.getNumSamples() != samples)
        fail ("a block changed the buffer's shape");

    if (s.poisoned)
        return;
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            if (! std::isfinite (block.getSample (ch, i)))
                fail ("non-finite output from finite input: channel " + std::to_string (ch) + " of "
                      + std::to_string (channels) + ", sample " + std::to_string (i) + " of " + std::to_string (samples)
                      + (bypassed ? ", bypassed" : ""));
}

void setParameter (Session& s, FuzzedDataProvider& in)
{
    const auto& params = s.processor.getParameters();
    auto* param = params[in.ConsumeIntegralInRange (0, params.size() - 1)];
    const auto value = in.ConsumeBool() ? in.PickValueInArray (hostileValues) : in.ConsumeFloatingPoint<float>();

    // The VST3 wrapper sets values on the audio thread without telling the host back;
    // the editor and most host entries go through the notifying call.
    if (in.ConsumeBool())
        param->setValue (value);
    else
        param->setValueNotifyingHost (value);
}

Bytes saved (PlumoraAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    const auto* bytes = static_cast<const std::uint8_t*> (block.getData());
    return Bytes (bytes, bytes + block.getSize());
}

void load (Session& s, const Bytes& block)
{
    s.processor.setStateInformation (block.data(), static_cast<int> (block.size()));
    checkParameters (s.processor, "a state load");
}

void proposeLayout (Session& s, FuzzedDataProvider& in)
{
    using Set = juce::AudioChannelSet;
    const std::array sets { Set::disabled(), Set::mono(), Set::stereo(), Set::createLCR(), Set::quadraphonic() };
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (in.PickValueInArray (sets));
    layout.outputBuses.add (in.PickValueInArray (sets));
    s.processor.setBusesLayout (layout);
}

void check (Session& s, Call call)
{
    checkParameters (s.processor, ("call " + std::to_string (static_cast<int> (call))).c_str());
    if (s.prepared && s.processor.getLatencySamples() != s.usualLatency)
        fail ("the latency is " + std::to_string (s.processor.getLatencySamples()) + " samples after call "
              + std::to_string (static_cast<int> (call)) + ", not " + std::to_string (s.usualLatency));
}

int usualLatency()
{
    PlumoraAudioProcessor reference;
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    reference.prepareToPlay (rate, block);
    return reference.getLatencySamples();
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    juce::MessageManager::getInstance();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    static const int latency = usualLatency();
    FuzzedDataProvider in (data, size);
    Session s;
    s.usualLatency = latency;

    for (int calls = 0; calls < maxCalls && in.remaining_bytes() > 0; ++calls)
    {
        const auto call = in.ConsumeEnum<Call>();
        switch (call)
        {
            case Call::prepare:
                s.processor.prepareToPlay (in.PickValueInArray (sampleRates), in.ConsumeIntegralInRange (0, maxAnnouncedBlock));
                s.prepared = true;
                s.poisoned = false;
                break;
            case Call::process:
                process (s, in, false);
                break;
            case Call::processBypassed:
                process (s, in, true);
                break;
            case Call::setParameter:
                setParameter (s, in);
                break;
            case Call::loadInput:
            {
                const auto bytes = in.ConsumeBytes<std::uint8_t> (in.ConsumeIntegralInRange<size_t> (0, maxStateBytes));
                load (s, bytes);
                break;
            }
            case Call::loadSaved:
            {
                auto block = saved (s.processor);
                if (in.ConsumeBool())
                    appendJuceTrailer (block, in.ConsumeIntegral<std::uint8_t>());
                load (s, block);
                break;
            }
            case Call::proposeLayout:
                proposeLayout (s, in);
                break;
            case Call::release:
                s.processor.releaseResources();
                break;
            case Call::reset:
                s.processor.reset();
                break;
            case Call::nonRealtime:
                s.processor.setNonRealtime (in.ConsumeBool());
                break;
        }
        check (s, call);
    }

    return 0;
}
