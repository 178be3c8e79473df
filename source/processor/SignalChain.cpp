// The signal chain: its preparation for a sample rate and one block's way through it.
// The stages and their delays are drawn beside the chain's members in
// PlumoraAudioProcessor.h.

#include "PlumoraAudioProcessor.h"
#include "PitchRatios.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

namespace
{
// Cents of the detune positions 0 ... 4 (steps 1 ... 5).
constexpr std::array<float, 5> detuneCentsTable { 0.0f, 1.8f, 4.5f, 9.5f, 19.0f };
constexpr float maxDetunePosition = static_cast<float> (detuneCentsTable.size() - 1);
constexpr std::size_t lastDetuneIndex = detuneCentsTable.size() - 1;
constexpr float firstDetuneStep = 1.0f;
constexpr float quarterTurn = 1.5707964f; // the mix angle at 100 %
constexpr float percentPerUnit = 100.0f;
constexpr float glideTimeConstantSeconds = 0.014f;
constexpr double gainRampSeconds = 0.02;
constexpr int processedChannels = 2;

// A parameter's value as the engine takes it. A host can hand a parameter a value that
// is no number (NaN automation, an LV2 patch:Set of NaN), which the framework keeps as
// it is and which would stick in every smoother behind it; it reads as 0, as it does in
// a saved state, and its use then clamps it like any other value.
float valueOf (const std::atomic<float>& parameter) noexcept
{
    const auto value = parameter.load();
    return std::isnan (value) ? 0.0f : value;
}

float detuneTarget (float detuneStep) noexcept
{
    return juce::jlimit (0.0f, maxDetunePosition, detuneStep - firstDetuneStep);
}

float mixAngle (float mixPercent) noexcept
{
    return juce::jlimit (0.0f, 1.0f, mixPercent / percentPerUnit) * quarterTurn;
}

// Circular copies into and out of a dry line, wrapping at its end.
template <typename Line>
void copyIntoLine (const float* from, Line& line, std::uint64_t start, std::size_t count) noexcept
{
    const auto first = std::min (count, static_cast<std::size_t> (line.size() - start));
    std::copy_n (from, first, line.begin() + static_cast<std::ptrdiff_t> (start));
    std::copy_n (from + first, count - first, line.begin());
}

template <typename Line>
void copyFromLine (const Line& line, std::uint64_t start, float* to, std::size_t count) noexcept
{
    const auto first = std::min (count, static_cast<std::size_t> (line.size() - start));
    std::copy_n (line.begin() + static_cast<std::ptrdiff_t> (start), first, to);
    std::copy_n (line.begin(), count - first, to + first);
}

// The next `count` values of three ramps. Stepped in copies, which the compiler keeps in
// registers, rather than in the members, whose every step it would store and load again;
// the three recursions side by side in one loop overlap.
void stepRamps (std::array<juce::LinearSmoothedValue<float>*, 3> ramps, std::array<float*, 3> values,
                std::size_t count) noexcept
{
    auto a = *ramps[0];
    auto b = *ramps[1];
    auto c = *ramps[2];

    for (std::size_t i = 0; i < count; ++i)
    {
        values[0][i] = a.getNextValue();
        values[1][i] = b.getNextValue();
        values[2][i] = c.getNextValue();
    }

    *ramps[0] = a;
    *ramps[1] = b;
    *ramps[2] = c;
}

float centsAt (float position) noexcept
{
    // jlimit's clamp, by quiet comparisons, which the compiler may turn into selects.
    const auto aboveZero = std::isless (position, 0.0f) ? 0.0f : position;
    const auto q = std::isless (maxDetunePosition, aboveZero) ? maxDetunePosition : aboveZero;

    // floor (q) and the neighbours in the table by selection rather than by conversion and
    // lookup, so that a run of positions goes a vector at a time.
    auto whole = 0.0f;
    auto c0 = detuneCentsTable[0];
    auto c1 = detuneCentsTable[1];

    for (std::size_t k = 1; k < detuneCentsTable.size(); ++k)
    {
        const auto step = static_cast<float> (k);
        const auto reached = std::isgreaterequal (q, step);
        whole = reached ? step : whole;
        c0 = reached ? detuneCentsTable[k] : c0;
        c1 = reached ? detuneCentsTable[std::min (k + 1, lastDetuneIndex)] : c1;
    }

    const auto f = q - whole;
    return (c1 - c0) * f + c0;
}
} // namespace

int PlumoraAudioProcessor::totalLatencySamples() const noexcept
{
    return DetuneVoices::centreDelaySamples + warmthStage.latencySamples;
}

void PlumoraAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const auto largestBlock = juce::jmax (1, maximumExpectedSamplesPerBlock);

    detuneVoices.reset();

    const auto fs = static_cast<float> (std::max (sampleRate, 1.0));
    detuneSmoothingCoeff = 1.0f - std::exp (-1.0f / (fs * glideTimeConstantSeconds));

    warmthStage.prepare (sampleRate, largestBlock);

    detunePosition = detuneTarget (valueOf (*detuneParameter));

    for (auto& line : dryDelay)
        line.fill (0.0f);
    dryWriteIndex = 0;

    dryBuffer.setSize (processedChannels, largestBlock, false, false, true);

    const auto rampSteps = static_cast<int> (std::floor (sampleRate * gainRampSeconds));
    dryGain.reset (rampSteps);
    wetGain.reset (rampSteps);
    outputGain.reset (rampSteps);

    const auto theta = mixAngle (valueOf (*mixParameter));
    dryGain.setCurrentAndTargetValue (std::cos (theta));
    wetGain.setCurrentAndTargetValue (std::sin (theta));
    outputGain.setCurrentAndTargetValue (juce::Decibels::decibelsToGain (valueOf (*outputParameter)));

    // The framework tells the host only when the figure changes.
    setLatencySamples (totalLatencySamples());
}

void PlumoraAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    runChain (buffer, midiMessages, false);
}

void PlumoraAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    runChain (buffer, midiMessages, true);
}

void PlumoraAudioProcessor::runChain (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages, bool bypassed)
{
    juce::ScopedNoDenormals noDenormals;
    midiMessages.clear();

    if (buffer.getNumChannels() <= 0 || buffer.getNumSamples() <= 0)
        return;

    const auto controls = readParameters();
    const auto channels = useChannels (buffer);

    // The dry path takes its copy first: the voices replace the input in place.
    delayDry (channels);
    runVoices (channels, controls.detuneTarget);
    warmthStage.process (buffer, controls.warmthPercent);

    if (bypassed)
        playDryWhileBypassed (buffer, channels);
    else
        mixAndOutput (channels);
}

PlumoraAudioProcessor::BlockControls PlumoraAudioProcessor::readParameters() noexcept
{
    const auto target = detuneTarget (valueOf (*detuneParameter));
    const auto warmthPercent = valueOf (*warmthParameter);
    const auto theta = mixAngle (valueOf (*mixParameter));
    dryGain.setTargetValue (std::cos (theta));
    wetGain.setTargetValue (std::sin (theta));
    outputGain.setTargetValue (juce::Decibels::decibelsToGain (valueOf (*outputParameter)));
    return { target, warmthPercent };
}

PlumoraAudioProcessor::BlockChannels PlumoraAudioProcessor::useChannels (juce::AudioBuffer<float>& buffer)
{
    const auto numChannels = buffer.getNumChannels();
    const auto numSamples = buffer.getNumSamples();

    // Only the first two channels carry Plumora's signal. Any further channel would
    // otherwise pass its input through early by the whole reported latency, so it is
    // silenced instead.
    const auto channelsInUse = std::min (numChannels, processedChannels);
    const auto twoChannels = channelsInUse > 1;

    for (int extra = channelsInUse; extra < numChannels; ++extra)
        buffer.clear (extra, 0, numSamples);

    // Grows only for a block bigger than any since preparation.
    dryBuffer.setSize (channelsInUse, numSamples, false, false, true);

    return { buffer.getWritePointer (0),
             twoChannels ? buffer.getWritePointer (1) : nullptr,
             dryBuffer.getWritePointer (0),
             twoChannels ? dryBuffer.getWritePointer (1) : nullptr,
             numSamples };
}

void PlumoraAudioProcessor::delayDry (const BlockChannels& channels) noexcept
{
    const auto delay = static_cast<std::uint64_t> (totalLatencySamples());
    // A piece is stored whole before it is read, which overwrites nothing still to be
    // read as long as it is no longer than the lines less the delay.
    jassert (delay < dryLineLength);
    const auto longestPiece = static_cast<int> (dryLineLength - delay);
    // With one channel both lines hear it, as both voices do.
    const auto* inputRight = channels.right != nullptr ? channels.right : channels.left;

    for (int start = 0; start < channels.numSamples; start += longestPiece)
    {
        const auto count = static_cast<std::size_t> (std::min (longestPiece, channels.numSamples - start));
        const auto readIndex = (dryWriteIndex - delay) & dryLineMask;
        copyIntoLine (channels.left + start, dryDelay[0], dryWriteIndex, count);
        copyIntoLine (inputRight + start, dryDelay[1], dryWriteIndex, count);
        copyFromLine (dryDelay[0], readIndex, channels.dryLeft + start, count);
        if (channels.dryRight != nullptr)
            copyFromLine (dryDelay[1], readIndex, channels.dryRight + start, count);
        dryWriteIndex = (dryWriteIndex + count) & dryLineMask;
    }
}

// The voices' settled pitch ratios. They only change while the glide moves; once the
// position has settled they are worked out once per block.
struct PlumoraAudioProcessor::DetuneRatios
{
    bool known = false;
    float down = 1.0f;
    float up = 1.0f;

    void update (float position) noexcept
    {
        const auto cents = centsAt (position);
        plumora::pitchRatios (&cents, &down, &up, 1);
        known = true;
    }
};

void PlumoraAudioProcessor::runVoices (const BlockChannels& channels, float target) noexcept
{
    DetuneRatios ratios;

    for (int start = 0; start < channels.numSamples; start += static_cast<int> (DetuneVoices::chunkLength))
    {
        const auto length = static_cast<std::size_t> (std::min (static_cast<int> (DetuneVoices::chunkLength), channels.numSamples - start));
        glideToRatios (target, length, ratios);

        // With one channel both voices hear it; the up-shifted voice's output is dropped.
        auto* left = channels.left + start;
        auto* right = channels.right != nullptr ? channels.right + start : left;
        detuneVoices.processBlock (left, right, scratch.ratiosDown.data(), scratch.ratiosUp.data(),
                                   left, channels.right != nullptr ? right : scratch.droppedRight.data(),
                                   length);
    }
}

void PlumoraAudioProcessor::glideToRatios (float target, std::size_t length, DetuneRatios& ratios) noexcept
{
    // A glide step that leaves the position where it is will do so for ever after: the
    // position has settled in float, and so have the ratios.
    const auto settled = juce::exactlyEqual ((target - detunePosition) * detuneSmoothingCoeff + detunePosition, detunePosition);

    if (settled)
    {
        if (! ratios.known)
            ratios.update (detunePosition);

        std::fill_n (scratch.ratiosDown.begin(), length, ratios.down);
        std::fill_n (scratch.ratiosUp.begin(), length, ratios.up);
        return;
    }

    // The glide is a recursion, sample after sample, stepped in locals (the member's every
    // step would be stored and loaded again on its path); the cents and ratios of its
    // positions are then worked out for the whole run at once.
    auto* cents = scratch.cents.data();
    auto position = detunePosition;
    const auto coeff = detuneSmoothingCoeff;

    for (std::size_t i = 0; i < length; ++i)
    {
        position = (target - position) * coeff + position;
        cents[i] = position;
    }

    detunePosition = position;

    for (std::size_t i = 0; i < length; ++i)
        cents[i] = centsAt (cents[i]);

    plumora::pitchRatios (cents, scratch.ratiosDown.data(), scratch.ratiosUp.data(), length);
    // Should the glide settle later in the block, its ratios are worked out from there.
    ratios.known = false;
}

void PlumoraAudioProcessor::mixAndOutput (const BlockChannels& channels) noexcept
{
    auto* left = channels.left;
    auto* right = channels.right;
    const auto* dryLeft = channels.dryLeft;
    const auto* dryRight = channels.dryRight;
    const auto numSamples = channels.numSamples;

    // Settled gains stay at their targets, so the ramps are only stepped while they run.
    if (! dryGain.isSmoothing() && ! wetGain.isSmoothing() && ! outputGain.isSmoothing())
    {
        const auto dg = dryGain.getTargetValue();
        const auto wg = wetGain.getTargetValue();
        const auto og = outputGain.getTargetValue();

        for (int i = 0; i < numSamples; ++i)
            left[i] = (wg * left[i] + dg * dryLeft[i]) * og;

        if (right != nullptr)
            for (int i = 0; i < numSamples; ++i)
                right[i] = (wg * right[i] + dg * dryRight[i]) * og;

        return;
    }

    // While they ramp, the gains are stepped sample by sample, as the smoothers do, into a
    // run; the mix then goes a vector at a time.
    auto* dg = scratch.dryGains.data();
    auto* wg = scratch.wetGains.data();
    auto* og = scratch.outputGains.data();

    for (int start = 0; start < numSamples; start += static_cast<int> (mixRunLength))
    {
        const auto length = std::min (static_cast<int> (mixRunLength), numSamples - start);
        const auto run = static_cast<std::size_t> (length);

        stepRamps ({ &dryGain, &wetGain, &outputGain }, { dg, wg, og }, run);

        auto* l = left + start;
        const auto* dl = dryLeft + start;

        for (std::size_t i = 0; i < run; ++i)
            l[i] = (wg[i] * l[i] + dg[i] * dl[i]) * og[i];

        if (right != nullptr)
        {
            auto* r = right + start;
            const auto* dr = dryRight + start;

            for (std::size_t i = 0; i < run; ++i)
                r[i] = (wg[i] * r[i] + dg[i] * dr[i]) * og[i];
        }
    }
}

void PlumoraAudioProcessor::playDryWhileBypassed (juce::AudioBuffer<float>& buffer, const BlockChannels& channels) noexcept
{
    // The gains keep ramping so that leaving bypass finds them where they would be.
    for (int i = 0; i < channels.numSamples; ++i)
    {
        dryGain.getNextValue();
        wetGain.getNextValue();
        outputGain.getNextValue();
    }

    for (int c = 0; c < dryBuffer.getNumChannels(); ++c)
        buffer.copyFrom (c, 0, dryBuffer, c, 0, channels.numSamples);
}
