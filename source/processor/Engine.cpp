#include "PlumoraAudioProcessor.h"

#include <algorithm>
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

float detuneTarget (float detuneStep) noexcept
{
    return juce::jlimit (0.0f, maxDetunePosition, detuneStep - firstDetuneStep);
}

float mixAngle (float mixPercent) noexcept
{
    return juce::jlimit (0.0f, 1.0f, mixPercent / percentPerUnit) * quarterTurn;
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

    detunePosition = detuneTarget (detuneParameter->load());

    for (auto& line : dryDelay)
        line.fill (0.0f);
    dryWriteIndex = 0;

    dryBuffer.setSize (processedChannels, largestBlock, false, false, true);

    const auto rampSteps = static_cast<int> (std::floor (sampleRate * gainRampSeconds));
    dryGain.reset (rampSteps);
    wetGain.reset (rampSteps);
    outputGain.reset (rampSteps);

    const auto theta = mixAngle (mixParameter->load());
    dryGain.setCurrentAndTargetValue (std::cos (theta));
    wetGain.setCurrentAndTargetValue (std::sin (theta));
    outputGain.setCurrentAndTargetValue (juce::Decibels::decibelsToGain (outputParameter->load()));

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

    const auto target = detuneTarget (detuneParameter->load());
    const auto warmthPercent = warmthParameter->load();
    const auto theta = mixAngle (mixParameter->load());
    dryGain.setTargetValue (std::cos (theta));
    wetGain.setTargetValue (std::sin (theta));
    outputGain.setTargetValue (juce::Decibels::decibelsToGain (outputParameter->load()));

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

    for (int i = 0; i < numSamples; ++i)
    {
        detunePosition = (target - detunePosition) * detuneSmoothingCoeff + detunePosition;

        const auto inLeft = left[i];
        const auto inRight = twoChannels ? right[i] : inLeft;

        dryDelay[0][dryWriteIndex] = inLeft;
        dryDelay[1][dryWriteIndex] = inRight;
        const auto readIndex = (dryWriteIndex - dryDelaySamples) & dryLineMask;
        dryLeft[i] = dryDelay[0][readIndex];
        if (twoChannels)
            dryRight[i] = dryDelay[1][readIndex];
        dryWriteIndex = (dryWriteIndex + 1) & dryLineMask;

        detuneVoices.writeInput (inLeft, inRight);
        const auto cents = centsAt (detunePosition);
        const auto wetLeft = detuneVoices.processVoice (0, std::pow (2.0f, -cents / centsPerOctave));
        const auto wetRight = detuneVoices.processVoice (1, std::pow (2.0f, cents / centsPerOctave));
        detuneVoices.advance();

        left[i] = wetLeft;
        if (twoChannels)
            right[i] = wetRight;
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
