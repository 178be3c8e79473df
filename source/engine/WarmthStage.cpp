#include "WarmthStage.h"

#include "VectorKernels.h"

#include <algorithm>
#include <cmath>

WarmthStage::WarmthStage() = default;

void WarmthStage::prepare (double newSampleRate, int maximumBlockSize)
{
    const auto blockSize = std::max (maximumBlockSize, 1);
    sampleRate = std::max (newSampleRate, minSampleRate);

    latencySamples = oversampler.getLatencySamples();

    warmthSmoother.reset (sampleRate, warmthRampSeconds);

    alignedInput.setSize (numChannels, blockSize, false, false, true);
    warmthPerSample.resize (static_cast<std::size_t> (blockSize));
    silentPartner.assign (static_cast<std::size_t> (blockSize), 0.0f);
    rampLength = static_cast<std::size_t> (std::min (blockSize, maxPieceSamples));
    rampCoefficients.assign (numRampArrays * rampLength, 0.0f);

    const auto lineLength = std::max (maximumBlockSize + latencySamples + delayLineSpare, minDelayLineLength);
    for (auto& line : inputDelayLines)
        line.assign (static_cast<std::size_t> (lineLength), 0.0f);

    preparedBlockSize = blockSize;
    highPassGain = onePoleGain (highPassHz);
    lowShelfGain = onePoleGain (lowShelfHz);
    highShelfGain = onePoleGain (highShelfHz);
    saturator = computeSaturator (0.0f);
    tone = computeTone (0.0f);

    oversampler.reset();
    warmthSmoother.setCurrentAndTargetValue (0.0f);
    highPassState = {};
    lowShelfState = {};
    highShelfState = {};
    lowPassState = {};
    delayWriteIndex = 0;
}

void WarmthStage::process (juce::AudioBuffer<float>& buffer, float warmthPercent)
{
    const auto numSamples = buffer.getNumSamples();
    const auto channelsInUse = std::min (buffer.getNumChannels(), numChannels);

    if (numSamples < 1 || channelsInUse < 1 || inputDelayLines[0].empty())
        return;

    const juce::ScopedNoDenormals noDenormals;

    warmthSmoother.setTargetValue (juce::jlimit (0.0f, 1.0f, warmthPercent / percentPerUnit));

    const auto pieceLimit = std::min (preparedBlockSize, maxPieceSamples);
    auto* const* channels = buffer.getArrayOfWritePointers();

    for (int start = 0; start < numSamples; start += pieceLimit)
        processPiece (channels, channelsInUse, start, std::min (pieceLimit, numSamples - start));
}

// The held coefficients take their maths from the same kernels as a ramp's, so that a
// ramp's last sample and the held value after it agree to the bit, wherever the pieces
// of a block fall.
float WarmthStage::decibelsToGain (float decibels) noexcept
{
    auto exponent = decibels / dbPerDecade;
    plumora::vector::powInPlace (10.0f, &exponent, 1);
    return exponent;
}

float WarmthStage::powerOf (float base, float exponent) noexcept
{
    plumora::vector::powOfBasesInPlace (&base, exponent, 1);
    return base;
}

float WarmthStage::onePoleGain (float cutoffHz) const noexcept
{
    const auto cap = static_cast<float> (maxCutoffPerSampleRate * sampleRate);
    auto g = pi * std::min (cutoffHz, cap) / static_cast<float> (sampleRate);
    plumora::vector::tanInPlace (&g, 1);
    return g / (1.0f + g);
}

WarmthStage::SaturatorCoefficients WarmthStage::computeSaturator (float w) noexcept
{
    SaturatorCoefficients c;
    c.warmth = w;
    c.drive = decibelsToGain (powerOf (w, driveExponent) * maxDriveDb);
    c.bias = biasAmount * powerOf (w, biasExponent);
    // The same tanh as the saturator's, so that an input of 0 gives exactly 0.
    c.tanhBias = c.bias;
    plumora::vector::tanhInPlace (&c.tanhBias, 1);
    c.slope = std::max ((1.0f - c.tanhBias * c.tanhBias) * c.drive, minSlope);
    return c;
}

WarmthStage::ToneCoefficients WarmthStage::computeTone (float w) const noexcept
{
    ToneCoefficients c;
    c.warmth = w;
    c.blend = powerOf (w, blendExponent);
    c.lowShelf = decibelsToGain (powerOf (w, lowShelfExponent) * maxLowShelfDb);
    c.highShelf = decibelsToGain (powerOf (w, highShelfExponent) * maxHighShelfDb);
    c.lowPassGain = onePoleGain (lowPassMaxHz - lowPassRangeHz * powerOf (w, lowPassExponent));
    c.trim = decibelsToGain (c.blend * maxTrimDb);
    return c;
}

// The smoothed warmth only changes during a ramp, so the coefficients are recomputed
// only when it moves.
const WarmthStage::SaturatorCoefficients& WarmthStage::saturatorFor (float w) noexcept
{
    if (! juce::exactlyEqual (saturator.warmth, w))
        saturator = computeSaturator (w);
    return saturator;
}

const WarmthStage::ToneCoefficients& WarmthStage::toneFor (float w) noexcept
{
    if (! juce::exactlyEqual (tone.warmth, w))
        tone = computeTone (w);
    return tone;
}

void WarmthStage::processPiece (float* const* channels, int channelsInUse, int start, int length)
{
    const auto numSamples = static_cast<std::size_t> (length);
    const auto offset = static_cast<std::size_t> (start);

    // While no ramp runs, every sample of the piece has the same warmth and one set of
    // coefficients serves the whole piece.
    const auto steady = ! warmthSmoother.isSmoothing();
    const auto steadyWarmth = warmthSmoother.getTargetValue();

    if (steady)
        std::fill_n (warmthPerSample.begin(), numSamples, steadyWarmth);
    else
        for (std::size_t i = 0; i < numSamples; ++i)
            warmthPerSample[i] = warmthSmoother.getNextValue();

    delayInput (channels, channelsInUse, offset, numSamples);

    // A mono piece is paired with silence, which stays silence throughout.
    auto* right = silentPartner.data();
    if (channelsInUse > 1)
        right = channels[1] + offset;
    else
        std::fill_n (silentPartner.begin(), numSamples, 0.0f);

    if (steady)
    {
        const auto& sat = saturatorFor (steadyWarmth);
        auto shape = [&sat] (float* frames, std::size_t, std::size_t count) noexcept { saturate (frames, count, sat); };
        oversampler.process (channels[0] + offset, right, numSamples, shape);
    }
    else
    {
        computeRampCoefficients (numSamples);
        auto shape = [this] (float* frames, std::size_t first, std::size_t count) noexcept { saturateRamp (frames, first, count); };
        oversampler.process (channels[0] + offset, right, numSamples, shape);
    }

    if (channelsInUse > 1)
        shapeToneStereo (channels, offset, numSamples, steady);
    else
        shapeToneMono (channels, offset, numSamples, steady);

    recoverFromNonFiniteState (channelsInUse);
}

// Writes the piece into the delay lines and reads the input `latencySamples` back.
// A line is longer than a piece plus the latency, so storing the whole piece first
// overwrites nothing still to be read: the same as writing and reading in turn.
void WarmthStage::delayInput (float* const* channels, int channelsInUse, std::size_t offset, std::size_t numSamples) noexcept
{
    const auto lineLength = inputDelayLines[0].size();
    const auto readStart = (delayWriteIndex + lineLength - static_cast<std::size_t> (latencySamples)) % lineLength;

    // Copies `count` samples between a line and a flat array, wrapping at the end.
    const auto wrapCopy = [lineLength] (const float* from, float* to, std::size_t start, std::size_t count, bool intoLine) {
        const auto first = std::min (count, lineLength - start);

        if (intoLine)
        {
            std::copy_n (from, first, to + start);
            std::copy_n (from + first, count - first, to);
        }
        else
        {
            std::copy_n (from + start, first, to);
            std::copy_n (from, count - first, to + first);
        }
    };

    for (int c = 0; c < channelsInUse; ++c)
    {
        auto* line = inputDelayLines[static_cast<std::size_t> (c)].data();
        wrapCopy (channels[c] + offset, line, delayWriteIndex, numSamples, true);
        wrapCopy (line, alignedInput.getWritePointer (c), readStart, numSamples, false);
    }

    delayWriteIndex = (delayWriteIndex + numSamples) % lineLength;
}

void WarmthStage::saturate (float* frames, std::size_t count, const SaturatorCoefficients& sat) noexcept
{
    plumora::vector::saturateInPlace (frames, framesPerHostSample * count, { sat.drive, sat.bias, sat.tanhBias, sat.slope });
}

void WarmthStage::saturateRamp (float* frames, std::size_t first, std::size_t count) const noexcept
{
    const auto* drive = ramp (RampArray::drive) + first;
    const auto* bias = ramp (RampArray::bias) + first;
    const auto* tanhBias = ramp (RampArray::tanhBias) + first;
    const auto* slope = ramp (RampArray::slope) + first;

    // By host sample, so that its coefficients are read once for its frames.
    for (std::size_t j = 0; j < count; ++j)
        for (std::size_t m = 0; m < framesPerHostSample; ++m)
            frames[j * framesPerHostSample + m] = drive[j] * frames[j * framesPerHostSample + m] + bias[j];

    plumora::vector::tanhInPlace (frames, framesPerHostSample * count);

    for (std::size_t j = 0; j < count; ++j)
        for (std::size_t m = 0; m < framesPerHostSample; ++m)
            frames[j * framesPerHostSample + m] = (frames[j * framesPerHostSample + m] - tanhBias[j]) / slope[j];
}

// The coefficients of computeSaturator and computeTone for every sample of a ramping
// piece, each maths function a vector at a time over the piece, the rest in the same
// float operations.
void WarmthStage::computeRampCoefficients (std::size_t numSamples) noexcept
{
    using namespace plumora::vector;
    const auto* w = warmthPerSample.data();
    auto* drive = ramp (RampArray::drive);
    auto* bias = ramp (RampArray::bias);
    auto* tanhBias = ramp (RampArray::tanhBias);
    auto* slope = ramp (RampArray::slope);
    auto* blend = ramp (RampArray::blend);
    auto* lowShelf = ramp (RampArray::lowShelf);
    auto* highShelf = ramp (RampArray::highShelf);
    auto* lowPassGain = ramp (RampArray::lowPassGain);
    auto* trim = ramp (RampArray::trim);

    const auto powersOfWarmth = [w, numSamples] (float* out, float exponent) {
        std::copy_n (w, numSamples, out);
        powOfBasesInPlace (out, exponent, numSamples);
    };

    const auto decibelsToGains = [numSamples] (float* decibels) {
        for (std::size_t i = 0; i < numSamples; ++i)
            decibels[i] = decibels[i] / dbPerDecade;

        powInPlace (10.0f, decibels, numSamples);
    };

    // Saturator: w^1.32 serves the bias here and the low-pass cut-off below.
    powersOfWarmth (drive, driveExponent);
    for (std::size_t i = 0; i < numSamples; ++i)
        drive[i] = drive[i] * maxDriveDb;
    decibelsToGains (drive);

    powersOfWarmth (lowPassGain, biasExponent);
    for (std::size_t i = 0; i < numSamples; ++i)
        bias[i] = biasAmount * lowPassGain[i];

    std::copy_n (bias, numSamples, tanhBias);
    tanhInPlace (tanhBias, numSamples);

    for (std::size_t i = 0; i < numSamples; ++i)
        slope[i] = std::max ((1.0f - tanhBias[i] * tanhBias[i]) * drive[i], minSlope);

    // Tone.
    powersOfWarmth (blend, blendExponent);

    powersOfWarmth (lowShelf, lowShelfExponent);
    for (std::size_t i = 0; i < numSamples; ++i)
        lowShelf[i] = lowShelf[i] * maxLowShelfDb;
    decibelsToGains (lowShelf);

    powersOfWarmth (highShelf, highShelfExponent);
    for (std::size_t i = 0; i < numSamples; ++i)
        highShelf[i] = highShelf[i] * maxHighShelfDb;
    decibelsToGains (highShelf);

    const auto cap = static_cast<float> (maxCutoffPerSampleRate * sampleRate);
    const auto rate = static_cast<float> (sampleRate);
    for (std::size_t i = 0; i < numSamples; ++i)
        lowPassGain[i] = pi * std::min (lowPassMaxHz - lowPassRangeHz * lowPassGain[i], cap) / rate;
    tanInPlace (lowPassGain, numSamples);
    for (std::size_t i = 0; i < numSamples; ++i)
        lowPassGain[i] = lowPassGain[i] / (1.0f + lowPassGain[i]);

    for (std::size_t i = 0; i < numSamples; ++i)
        trim[i] = blend[i] * maxTrimDb;
    decibelsToGains (trim);
}

// The tone chain for the first channel alone: the stereo kernel with the oversampler's
// silent partner beside it, whose lane is discarded. The second channel's own states are
// kept for when the input turns stereo again.
void WarmthStage::shapeToneMono (float* const* channels, std::size_t offset, std::size_t numSamples, bool steady) noexcept
{
    const auto secondStates = std::array { highPassState[1], lowShelfState[1], highShelfState[1], lowPassState[1] };

    shapeTone (channels[0] + offset, silentPartner.data(), silentPartner.data(), numSamples, steady);

    highPassState[1] = secondStates[0];
    lowShelfState[1] = secondStates[1];
    highShelfState[1] = secondStates[2];
    lowPassState[1] = secondStates[3];
}

// Both channels side by side in the vector kernels.
void WarmthStage::shapeToneStereo (float* const* channels, std::size_t offset, std::size_t numSamples, bool steady) noexcept
{
    shapeTone (channels[0] + offset, channels[1] + offset, alignedInput.getReadPointer (1), numSamples, steady);
}

void WarmthStage::shapeTone (float* left, float* right, const float* alignedRight, std::size_t numSamples, bool steady) noexcept
{
    plumora::vector::ToneControls controls { ramp (RampArray::lowShelf), ramp (RampArray::highShelf), ramp (RampArray::lowPassGain), ramp (RampArray::trim), ramp (RampArray::blend), true };

    if (steady)
    {
        const auto& held = toneFor (warmthPerSample[0]);
        controls = { &held.lowShelf, &held.highShelf, &held.lowPassGain, &held.trim, &held.blend, false };
    }

    plumora::vector::ToneStates states { highPassState, lowShelfState, highShelfState, lowPassState };

    plumora::vector::shapeToneStereo (left, right, alignedInput.getReadPointer (0), alignedRight, numSamples,
                                      { highPassGain, lowShelfGain, highShelfGain }, controls, states);

    highPassState = states.highPass;
    lowShelfState = states.lowShelf;
    highShelfState = states.highShelf;
    lowPassState = states.lowPass;
}

// A NaN or infinity reaching the oversampler or the filters would stay in their
// recursive state for good. Every non-finite sample that leaves the oversampler also
// lands in the filter states, so checking those few values per piece is enough; the
// oversampler can only be reset as a whole.
void WarmthStage::recoverFromNonFiniteState (int channelsInUse) noexcept
{
    auto anyReset = false;

    for (std::size_t c = 0; c < static_cast<std::size_t> (channelsInUse); ++c)
    {
        for (auto* state : { &highPassState[c], &lowShelfState[c], &highShelfState[c], &lowPassState[c] })
        {
            if (! std::isfinite (*state))
            {
                *state = 0.0f;
                anyReset = true;
            }
        }
    }

    if (anyReset)
        oversampler.reset();
}
