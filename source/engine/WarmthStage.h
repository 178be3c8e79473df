#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

// Colours a stereo signal: a biased tanh saturator at four times the sample rate, a
// fixed tone chain (14 Hz high-pass, 220 Hz low shelf, 6500 Hz high shelf and a
// warmth-dependent low-pass), a small trim, and a blend with the stage's own input
// delayed by the stage's latency. One warmth amount, smoothed per sample, drives it all;
// at warmth 0 the output is the input delayed by exactly `latencySamples`.
//
// Only the first two channels are processed; further channels are left as they are.
// Blocks longer than the prepared size are processed in pieces, which gives the same
// output as a stage prepared for the longer block, without allocating.
class WarmthStage
{
public:
    static constexpr int numChannels = 2;
    static constexpr std::size_t oversamplingOrder = 2; // 2^2 = 4 times the sample rate
    static constexpr int oversamplingFactor = 4;
    static constexpr double minSampleRate = 8000.0;      // Hz
    static constexpr double warmthRampSeconds = 0.03;
    static constexpr float percentPerUnit = 100.0f;
    static constexpr int delayLineSpare = 8;             // samples beyond block + latency
    static constexpr int minDelayLineLength = 64;        // samples
    // Longest run processed between two checks for non-finite filter state: bounds how
    // long one bad input sample can keep the stage silent.
    static constexpr int maxPieceSamples = 1024;

    // Saturator: drive up to +9 dB and a bias that makes the curve asymmetric.
    static constexpr float driveExponent = 1.42f;
    static constexpr float maxDriveDb = 9.0f;
    static constexpr float biasAmount = 0.09f;
    static constexpr float biasExponent = 1.32f;
    static constexpr float minSlope = 0.001f;

    // Tone chain.
    static constexpr float highPassHz = 14.0f;
    static constexpr float lowShelfHz = 220.0f;
    static constexpr float lowShelfExponent = 1.28f;
    static constexpr float maxLowShelfDb = 2.2f;
    static constexpr float highShelfHz = 6500.0f;
    static constexpr float highShelfExponent = 1.18f;
    static constexpr float maxHighShelfDb = -2.6f;
    static constexpr float lowPassMaxHz = 20000.0f;
    static constexpr float lowPassRangeHz = 9000.0f;
    static constexpr float lowPassExponent = 1.32f;
    static constexpr double maxCutoffPerSampleRate = 0.45;
    static constexpr float blendExponent = 1.25f;
    static constexpr float maxTrimDb = -0.18f;

    static constexpr float pi = 3.1415927f;
    static constexpr float dbPerDecade = 20.0f;

    WarmthStage()
        : oversampler (static_cast<std::size_t> (numChannels),
                       oversamplingOrder,
                       juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR,
                       true,
                       true)
    {
    }

    // Sizes everything for blocks of up to `maximumBlockSize` samples and resets all
    // signal state; the warmth amount starts at 0.
    void prepare (double newSampleRate, int maximumBlockSize)
    {
        const auto blockSize = std::max (maximumBlockSize, 1);
        sampleRate = std::max (newSampleRate, minSampleRate);

        oversampler.setUsingIntegerLatency (true);
        oversampler.initProcessing (static_cast<std::size_t> (blockSize));
        // Only valid after initProcessing, which sets the fractional compensation delay.
        latencySamples = static_cast<int> (std::lround (oversampler.getLatencyInSamples()));

        warmthSmoother.reset (sampleRate, warmthRampSeconds);

        alignedInput.setSize (numChannels, blockSize, false, false, true);
        warmthPerSample.resize (static_cast<std::size_t> (blockSize));
        silentPartner.assign (static_cast<std::size_t> (blockSize), 0.0f);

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

    // Processes the first two channels of `buffer` in place. `warmthPercent` is the
    // raw parameter value, clamped to 0 ... 100 here.
    void process (juce::AudioBuffer<float>& buffer, float warmthPercent)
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

    // The smoothed warmth amount (0 ... 1) reached by the last processed sample.
    float getCurrentWarmth() const noexcept { return warmthSmoother.getCurrentValue(); }

    // Host-rate latency of the stage, 6 samples after every prepare (0 before).
    int latencySamples = 0;

private:
    struct SaturatorCoefficients
    {
        float warmth = -1.0f;
        float drive = 1.0f;    // linear gain
        float bias = 0.0f;
        float tanhBias = 0.0f;
        float slope = 1.0f;    // normalises the small-signal gain to 1
    };

    struct ToneCoefficients
    {
        float warmth = -1.0f;
        float blend = 0.0f;         // 0 ... 1, share of the processed signal
        float lowShelf = 1.0f;      // linear gain
        float highShelf = 1.0f;     // linear gain
        float lowPassGain = 0.0f;   // one-pole G of the warmth-dependent low-pass
        float trim = 1.0f;          // linear gain
    };

    static float decibelsToGain (float decibels) noexcept
    {
        return std::pow (10.0f, decibels / dbPerDecade);
    }

    // G of the one-pole low-pass at `cutoffHz` (capped below Nyquist) at `sampleRate`.
    float onePoleGain (float cutoffHz) const noexcept
    {
        const auto cap = static_cast<float> (maxCutoffPerSampleRate * sampleRate);
        const auto g = std::tan (pi * std::min (cutoffHz, cap) / static_cast<float> (sampleRate));
        return g / (1.0f + g);
    }

    // Topology-preserving one-pole low-pass; returns the low-passed sample.
    static float onePole (float x, float gain, float& state) noexcept
    {
        const auto d = gain * (x - state);
        const auto y = d + state;
        state = y + d;
        return y;
    }

    static SaturatorCoefficients computeSaturator (float w) noexcept
    {
        SaturatorCoefficients c;
        c.warmth = w;
        c.drive = decibelsToGain (std::pow (w, driveExponent) * maxDriveDb);
        c.bias = biasAmount * std::pow (w, biasExponent);
        c.tanhBias = std::tanh (c.bias);
        c.slope = std::max ((1.0f - c.tanhBias * c.tanhBias) * c.drive, minSlope);
        return c;
    }

    ToneCoefficients computeTone (float w) const noexcept
    {
        ToneCoefficients c;
        c.warmth = w;
        c.blend = std::pow (w, blendExponent);
        c.lowShelf = decibelsToGain (std::pow (w, lowShelfExponent) * maxLowShelfDb);
        c.highShelf = decibelsToGain (std::pow (w, highShelfExponent) * maxHighShelfDb);
        c.lowPassGain = onePoleGain (lowPassMaxHz - lowPassRangeHz * std::pow (w, lowPassExponent));
        c.trim = decibelsToGain (c.blend * maxTrimDb);
        return c;
    }

    // The smoothed warmth only changes during a ramp, so the coefficients are recomputed
    // only when it moves.
    const SaturatorCoefficients& saturatorFor (float w) noexcept
    {
        if (! juce::exactlyEqual (saturator.warmth, w))
            saturator = computeSaturator (w);
        return saturator;
    }

    const ToneCoefficients& toneFor (float w) noexcept
    {
        if (! juce::exactlyEqual (tone.warmth, w))
            tone = computeTone (w);
        return tone;
    }

    void processPiece (float* const* channels, int channelsInUse, int start, int length)
    {
        const auto numSamples = static_cast<std::size_t> (length);
        const auto lineLength = inputDelayLines[0].size();
        const auto readOffset = lineLength - static_cast<std::size_t> (latencySamples);

        // Smoothed warmth per sample, and the input delayed to line up with the output.
        for (std::size_t i = 0; i < numSamples; ++i)
        {
            warmthPerSample[i] = warmthSmoother.getNextValue();

            for (int c = 0; c < channelsInUse; ++c)
            {
                auto& line = inputDelayLines[static_cast<std::size_t> (c)];
                line[delayWriteIndex] = channels[c][static_cast<std::size_t> (start) + i];
                alignedInput.getWritePointer (c)[i] = line[(delayWriteIndex + readOffset) % lineLength];
            }

            delayWriteIndex = (delayWriteIndex + 1) % lineLength;
        }

        // The oversampler's compensation delay insists on all the channels it was built
        // for, so a mono piece is paired with silence, which stays silence throughout.
        std::array<float*, numChannels> blockChannels { channels[0] + start, silentPartner.data() };
        if (channelsInUse > 1)
            blockChannels[1] = channels[1] + start;
        else
            std::fill_n (silentPartner.begin(), numSamples, 0.0f);

        juce::dsp::AudioBlock<float> block (blockChannels.data(), static_cast<std::size_t> (numChannels), numSamples);

        auto upsampled = oversampler.processSamplesUp (block);

        for (std::size_t c = 0; c < static_cast<std::size_t> (channelsInUse); ++c)
        {
            auto* samples = upsampled.getChannelPointer (c);

            for (std::size_t k = 0; k < upsampled.getNumSamples(); ++k)
            {
                const auto& sat = saturatorFor (warmthPerSample[k / static_cast<std::size_t> (oversamplingFactor)]);
                samples[k] = (std::tanh (sat.drive * samples[k] + sat.bias) - sat.tanhBias) / sat.slope;
            }
        }

        oversampler.processSamplesDown (block);

        for (std::size_t i = 0; i < numSamples; ++i)
        {
            const auto& t = toneFor (warmthPerSample[i]);

            for (std::size_t c = 0; c < static_cast<std::size_t> (channelsInUse); ++c)
            {
                auto& out = channels[c][static_cast<std::size_t> (start) + i];
                const auto x = out;

                const auto h = x - onePole (x, highPassGain, highPassState[c]);
                const auto lowP = onePole (h, lowShelfGain, lowShelfState[c]);
                const auto p = t.lowShelf * lowP + (h - lowP);
                const auto lowU = onePole (p, highShelfGain, highShelfState[c]);
                const auto u = lowU + t.highShelf * (p - lowU);
                const auto v = onePole (u, t.lowPassGain, lowPassState[c]);

                const auto a = alignedInput.getReadPointer (static_cast<int> (c))[i];
                out = (v * t.trim - a) * t.blend + a;
            }
        }

        recoverFromNonFiniteState (channelsInUse);
    }

    // A NaN or infinity reaching the oversampler or the filters would stay in their
    // recursive state for good. Every non-finite sample that leaves the oversampler also
    // lands in the filter states, so checking those few values per piece is enough; the
    // oversampler can only be reset as a whole.
    void recoverFromNonFiniteState (int channelsInUse) noexcept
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

    juce::dsp::Oversampling<float> oversampler;
    // Warmth amount 0 ... 1, ramped linearly over 30 ms.
    juce::LinearSmoothedValue<float> warmthSmoother;
    // One-pole integrator states per channel, in signal units.
    std::array<float, numChannels> highPassState {};
    std::array<float, numChannels> lowShelfState {};
    std::array<float, numChannels> highShelfState {};
    std::array<float, numChannels> lowPassState {};
    // The current piece's input delayed by latencySamples: 2 channels x prepared size.
    juce::AudioBuffer<float> alignedInput;
    // Smoothed warmth (0 ... 1) of each host sample of the current piece.
    std::vector<float> warmthPerSample;
    // Stands in for the second channel of a mono block inside the oversampler: zeros.
    std::vector<float> silentPartner;
    // Circular lines, one per channel, max (block + latency + 8, 64) samples long.
    std::array<std::vector<float>, numChannels> inputDelayLines;
    // Next write slot of both delay lines, 0 ... line length - 1.
    std::size_t delayWriteIndex = 0;
    // Working sample rate in Hz, never below 8000.
    double sampleRate = 48000.0;

    // Largest piece the buffers above hold, in samples (the prepared block size).
    int preparedBlockSize = 1;
    // One-pole G of the three fixed filters at sampleRate, 0 ... 1.
    float highPassGain = 0.0f;
    float lowShelfGain = 0.0f;
    float highShelfGain = 0.0f;
    SaturatorCoefficients saturator;
    ToneCoefficients tone;
};
