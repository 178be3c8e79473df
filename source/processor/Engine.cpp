#include "PlumoraAudioProcessor.h"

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
constexpr float centsPerOctave = 1200.0f;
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

float centsAt (float position) noexcept
{
    const auto q = juce::jlimit (0.0f, maxDetunePosition, position);
    const auto j = static_cast<std::size_t> (std::floor (q));
    const auto f = q - static_cast<float> (j);
    const auto c0 = detuneCentsTable[j];
    const auto c1 = detuneCentsTable[std::min (j + 1, lastDetuneIndex)];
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
    runEngine (buffer, midiMessages, false);
}

void PlumoraAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    runEngine (buffer, midiMessages, true);
}

void PlumoraAudioProcessor::runEngine (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages, bool bypassed)
{
    juce::ScopedNoDenormals noDenormals;
    midiMessages.clear();

    const auto numChannels = buffer.getNumChannels();
    const auto numSamples = buffer.getNumSamples();

    if (numChannels <= 0 || numSamples <= 0)
        return;

    const auto target = detuneTarget (valueOf (*detuneParameter));
    const auto warmthPercent = valueOf (*warmthParameter);
    const auto theta = mixAngle (valueOf (*mixParameter));
    dryGain.setTargetValue (std::cos (theta));
    wetGain.setTargetValue (std::sin (theta));
    outputGain.setTargetValue (juce::Decibels::decibelsToGain (valueOf (*outputParameter)));

    // Only the first two channels carry Plumora's signal. Any further channel would
    // otherwise pass its input through early by the whole reported latency, so it is
    // silenced instead.
    const auto channelsInUse = std::min (numChannels, processedChannels);
    const auto twoChannels = channelsInUse > 1;

    for (int extra = channelsInUse; extra < numChannels; ++extra)
        buffer.clear (extra, 0, numSamples);

    // Grows only for a block bigger than any since preparation.
    dryBuffer.setSize (channelsInUse, numSamples, false, false, true);

    const auto dryDelaySamples = static_cast<std::uint64_t> (totalLatencySamples());
    auto* left = buffer.getWritePointer (0);
    auto* right = twoChannels ? buffer.getWritePointer (1) : nullptr;
    auto* dryLeft = dryBuffer.getWritePointer (0);
    auto* dryRight = twoChannels ? dryBuffer.getWritePointer (1) : nullptr;

    // The cents and ratios only change while the glide moves; once the position has
    // settled they are worked out once per block.
    auto ratiosKnown = false;
    auto ratiosPosition = detunePosition;
    auto ratioDown = 1.0f;
    auto ratioUp = 1.0f;
    std::array<float, DetuneVoices::chunkLength> ratiosDown {};
    std::array<float, DetuneVoices::chunkLength> ratiosUp {};
    std::array<float, DetuneVoices::chunkLength> droppedRight {};

    const auto updateRatios = [&] {
        const auto cents = centsAt (detunePosition);
        ratioDown = std::pow (2.0f, -cents / centsPerOctave);
        ratioUp = std::pow (2.0f, cents / centsPerOctave);
        ratiosPosition = detunePosition;
        ratiosKnown = true;
    };

    for (int start = 0; start < numSamples; start += static_cast<int> (DetuneVoices::chunkLength))
    {
        const auto length = std::min (static_cast<int> (DetuneVoices::chunkLength), numSamples - start);

        // A glide step that leaves the position where it is will do so for ever after:
        // the position has settled in float, and so have the ratios.
        const auto settled = juce::exactlyEqual ((target - detunePosition) * detuneSmoothingCoeff + detunePosition, detunePosition);

        if (settled)
        {
            if (! ratiosKnown)
                updateRatios();

            std::fill_n (ratiosDown.begin(), length, ratioDown);
            std::fill_n (ratiosUp.begin(), length, ratioUp);
        }

        for (int i = 0; i < length && ! settled; ++i)
        {
            detunePosition = (target - detunePosition) * detuneSmoothingCoeff + detunePosition;

            if (! ratiosKnown || ! juce::exactlyEqual (detunePosition, ratiosPosition))
                updateRatios();

            ratiosDown[static_cast<std::size_t> (i)] = ratioDown;
            ratiosUp[static_cast<std::size_t> (i)] = ratioUp;
        }

        auto* chunkLeft = left + start;
        auto* chunkRight = twoChannels ? right + start : chunkLeft;

        // The dry path reads the input before the voices overwrite it. A chunk is far
        // shorter than the dry lines less the delay, so storing it whole before reading
        // overwrites nothing still to be read.
        const auto count = static_cast<std::size_t> (length);
        const auto readIndex = (dryWriteIndex - dryDelaySamples) & dryLineMask;
        copyIntoLine (chunkLeft, dryDelay[0], dryWriteIndex, count);
        copyIntoLine (chunkRight, dryDelay[1], dryWriteIndex, count);
        copyFromLine (dryDelay[0], readIndex, dryLeft + start, count);
        if (twoChannels)
            copyFromLine (dryDelay[1], readIndex, dryRight + start, count);
        dryWriteIndex = (dryWriteIndex + count) & dryLineMask;

        // With one channel both voices hear it; the up-shifted voice's output is dropped.
        detuneVoices.processBlock (chunkLeft, chunkRight, ratiosDown.data(), ratiosUp.data(),
                                   chunkLeft, twoChannels ? chunkRight : droppedRight.data(),
                                   static_cast<std::size_t> (length));
    }

    warmthStage.process (buffer, warmthPercent);

    if (bypassed)
    {
        // The gains keep ramping so that leaving bypass finds them where they would be.
        for (int i = 0; i < numSamples; ++i)
        {
            dryGain.getNextValue();
            wetGain.getNextValue();
            outputGain.getNextValue();
        }

        for (int c = 0; c < channelsInUse; ++c)
            buffer.copyFrom (c, 0, dryBuffer, c, 0, numSamples);

        return;
    }

    // Settled gains stay at their targets, so the ramps are only stepped while they run.
    if (! dryGain.isSmoothing() && ! wetGain.isSmoothing() && ! outputGain.isSmoothing())
    {
        const auto dg = dryGain.getTargetValue();
        const auto wg = wetGain.getTargetValue();
        const auto og = outputGain.getTargetValue();

        for (int i = 0; i < numSamples; ++i)
            left[i] = (wg * left[i] + dg * dryLeft[i]) * og;

        if (twoChannels)
            for (int i = 0; i < numSamples; ++i)
                right[i] = (wg * right[i] + dg * dryRight[i]) * og;

        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        const auto dg = dryGain.getNextValue();
        const auto wg = wetGain.getNextValue();
        const auto og = outputGain.getNextValue();

        left[i] = (wg * left[i] + dg * dryLeft[i]) * og;
        if (twoChannels)
            right[i] = (wg * right[i] + dg * dryRight[i]) * og;
    }
}
