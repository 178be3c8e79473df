#pragma once

// The engine in its plain, one-sample-at-a-time form: the detune voices, the warmth stage
// and the signal chain as they were before any speed work, with std::cos, std::pow and
// std::tanh on every sample. The equivalence tests hold the plug-in's engine to it, and the
// benchmarks measure the plug-in against it. Never part of the plug-in.
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace plumora::reference
{
// Two delay-line pitch shifters, one per channel. Each voice reads its own input
// history through two taps whose delays sweep half a cycle apart and crossfades them
// with raised-cosine weights; a tap jumps back by a whole sweep only while its weight
// is zero. The caller writes each input sample into `history` at `writeIndex`, asks
// both voices for one sample, then advances `writeIndex`.
class DetuneVoices
{
public:
    static constexpr std::uint64_t historyLength = 16384; // samples, a power of two
    static constexpr std::uint64_t historyMask = historyLength - 1;
    static constexpr float historyLengthFloat = static_cast<float> (historyLength);
    static constexpr float minReadDelay = 1.0f;     // samples: never the slot just written
    static constexpr float maxReadDelay = 16381.0f; // samples: keeps both neighbours stored
    static constexpr int sweepSpanSamples = 2048;   // swept by one tap per cycle
    static constexpr int minTapDelaySamples = 64;
    // Delay of the unity path and the mean delay of a shifting voice: 1088 samples.
    static constexpr int centreDelaySamples = minTapDelaySamples + sweepSpanSamples / 2;
    static constexpr float sweepSpan = static_cast<float> (sweepSpanSamples);
    static constexpr float phasePerDeviation = 1.0f / sweepSpan;
    static constexpr float minTapDelay = static_cast<float> (minTapDelaySamples);
    static constexpr float centreDelay = static_cast<float> (centreDelaySamples);
    static constexpr float unityTolerance = 1e-7f; // |1 - ratio| below this counts as unity
    static constexpr float minWeightSum = 0.001f;  // guards the weight normalisation
    static constexpr float twoPi = 6.2831855f;
    static constexpr int numVoices = 2;

    // Back to silence: both histories cleared, write index and phases at 0.
    void reset() noexcept
    {
        writeIndex = 0;
        phase = {};
        for (auto& h : history)
            h.fill (0.0f);
    }

    // Stores one input sample of each channel in the slot being processed.
    void writeInput (float left, float right) noexcept
    {
        history[0][writeIndex] = left;
        history[1][writeIndex] = right;
    }

    // Moves on to the next slot once both voices have produced their sample.
    void advance() noexcept { writeIndex = (writeIndex + 1) & historyMask; }

    // The signal of voice `voiceIndex` `delaySamples` before the newest sample, by
    // three-point Lagrange interpolation; delays are clamped to 1 ... 16381.
    float readDelayed (int voiceIndex, float delaySamples) const noexcept
    {
        const auto d = std::clamp (delaySamples, minReadDelay, maxReadDelay);
        auto pos = static_cast<float> (writeIndex) - d;

        while (pos < 0.0f)
            pos += historyLengthFloat;
        while (pos >= historyLengthFloat)
            pos -= historyLengthFloat;

        const auto whole = std::floor (pos);
        const auto i = static_cast<std::uint64_t> (whole);
        const auto f = pos - whole;

        const auto& h = history[static_cast<std::size_t> (voiceIndex)];
        const auto yPrev = h[(i + historyLength - 1) & historyMask];
        const auto y0 = h[i & historyMask];
        const auto yNext = h[(i + 1) & historyMask];

        const auto halfF = 0.5f * f;
        return (1.0f - f * f) * y0 + (f - 1.0f) * halfF * yPrev + (f + 1.0f) * halfF * yNext;
    }

    // The next output sample of voice `voiceIndex`, pitched by `ratio`. Call exactly once
    // per sample and voice, after writeInput and before advance.
    float processVoice (int voiceIndex, float ratio) noexcept
    {
        const auto deviation = 1.0f - ratio;
        const auto amount = std::abs (deviation);

        if (amount < unityTolerance)
            return readDelayed (voiceIndex, centreDelay);

        auto& voicePhase = phase[static_cast<std::size_t> (voiceIndex)];
        auto p = voicePhase + amount * phasePerDeviation;
        p = p - std::floor (p);
        voicePhase = p;

        const auto q = (p + 0.5f) - std::floor (p + 0.5f);

        const auto weightP = 0.5f - 0.5f * std::cos (twoPi * p);
        const auto weightQ = 0.5f - 0.5f * std::cos (twoPi * q);
        const auto weightSum = std::max (weightQ + weightP, minWeightSum);

        // Pitch down lets the delays grow, pitch up lets them shrink.
        const auto pitchDown = deviation > 0.0f;
        const auto tapP = pitchDown ? p : 1.0f - p;
        const auto tapQ = pitchDown ? q : 1.0f - q;

        const auto sampleQ = readDelayed (voiceIndex, tapQ * sweepSpan + minTapDelay);
        const auto sampleP = readDelayed (voiceIndex, tapP * sweepSpan + minTapDelay);

        return (sampleQ * weightQ + sampleP * weightP) / weightSum;
    }

    // Slot of both histories that holds the newest input, 0 ... 16383.
    std::uint64_t writeIndex = 0;
    // Sweep phase of each voice, cycles in [0, 1).
    std::array<float, numVoices> phase {};
    // Input history of each voice (voice 0: first channel, voice 1: second), in samples.
    std::array<std::array<float, historyLength>, numVoices> history {};
};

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
    static constexpr double minSampleRate = 8000.0; // Hz
    static constexpr double warmthRampSeconds = 0.03;
    static constexpr float percentPerUnit = 100.0f;
    static constexpr int delayLineSpare = 8;      // samples beyond block + latency
    static constexpr int minDelayLineLength = 64; // samples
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
        float drive = 1.0f; // linear gain
        float bias = 0.0f;
        float tanhBias = 0.0f;
        float slope = 1.0f; // normalises the small-signal gain to 1
    };

    struct ToneCoefficients
    {
        float warmth = -1.0f;
        float blend = 0.0f;       // 0 ... 1, share of the processed signal
        float lowShelf = 1.0f;    // linear gain
        float highShelf = 1.0f;   // linear gain
        float lowPassGain = 0.0f; // one-pole G of the warmth-dependent low-pass
        float trim = 1.0f;        // linear gain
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

// The signal chain around the two classes above, driven by raw parameter values instead
// of a parameter container: detune step 1 ... 5, warmth and mix in percent, output in dB.
class ReferenceEngine
{
public:
    struct Settings
    {
        float detune = 1.0f;
        float warmth = 0.0f;
        float mix = 100.0f;
        float output = 0.0f;
    };

    static constexpr std::array<float, 5> detuneCentsTable { 0.0f, 1.8f, 4.5f, 9.5f, 19.0f };
    static constexpr float maxDetunePosition = static_cast<float> (detuneCentsTable.size() - 1);
    static constexpr std::size_t lastDetuneIndex = detuneCentsTable.size() - 1;
    static constexpr float firstDetuneStep = 1.0f;
    static constexpr float centsPerOctave = 1200.0f;
    static constexpr float quarterTurn = 1.5707964f;
    static constexpr float percentPerUnit = 100.0f;
    static constexpr float glideTimeConstantSeconds = 0.014f;
    static constexpr double gainRampSeconds = 0.02;
    static constexpr int processedChannels = 2;
    static constexpr std::size_t dryLineLength = 8192;
    static constexpr std::uint64_t dryLineMask = dryLineLength - 1;

    int totalLatencySamples() const noexcept
    {
        return DetuneVoices::centreDelaySamples + warmthStage.latencySamples;
    }

    void prepare (double sampleRate, int maximumExpectedSamplesPerBlock, const Settings& settings)
    {
        const auto largestBlock = juce::jmax (1, maximumExpectedSamplesPerBlock);

        detuneVoices.reset();

        const auto fs = static_cast<float> (std::max (sampleRate, 1.0));
        detuneSmoothingCoeff = 1.0f - std::exp (-1.0f / (fs * glideTimeConstantSeconds));

        warmthStage.prepare (sampleRate, largestBlock);

        detunePosition = detuneTarget (settings.detune);

        for (auto& line : dryDelay)
            line.fill (0.0f);
        dryWriteIndex = 0;

        dryBuffer.setSize (processedChannels, largestBlock, false, false, true);

        const auto rampSteps = static_cast<int> (std::floor (sampleRate * gainRampSeconds));
        dryGain.reset (rampSteps);
        wetGain.reset (rampSteps);
        outputGain.reset (rampSteps);

        const auto theta = mixAngle (settings.mix);
        dryGain.setCurrentAndTargetValue (std::cos (theta));
        wetGain.setCurrentAndTargetValue (std::sin (theta));
        outputGain.setCurrentAndTargetValue (juce::Decibels::decibelsToGain (settings.output));
    }

    void process (juce::AudioBuffer<float>& buffer, const Settings& settings)
    {
        juce::ScopedNoDenormals noDenormals;

        const auto numChannels = buffer.getNumChannels();
        const auto numSamples = buffer.getNumSamples();

        if (numChannels <= 0 || numSamples <= 0)
            return;

        const auto target = detuneTarget (settings.detune);
        const auto warmthPercent = settings.warmth;
        const auto theta = mixAngle (settings.mix);
        dryGain.setTargetValue (std::cos (theta));
        wetGain.setTargetValue (std::sin (theta));
        outputGain.setTargetValue (juce::Decibels::decibelsToGain (settings.output));

        const auto channelsInUse = std::min (numChannels, processedChannels);
        const auto twoChannels = channelsInUse > 1;

        for (int extra = channelsInUse; extra < numChannels; ++extra)
            buffer.clear (extra, 0, numSamples);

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

private:
    static float detuneTarget (float detuneStep) noexcept
    {
        return juce::jlimit (0.0f, maxDetunePosition, detuneStep - firstDetuneStep);
    }

    static float mixAngle (float mixPercent) noexcept
    {
        return juce::jlimit (0.0f, 1.0f, mixPercent / percentPerUnit) * quarterTurn;
    }

    static float centsAt (float position) noexcept
    {
        const auto q = juce::jlimit (0.0f, maxDetunePosition, position);
        const auto j = static_cast<std::size_t> (std::floor (q));
        const auto f = q - static_cast<float> (j);
        const auto c0 = detuneCentsTable[j];
        const auto c1 = detuneCentsTable[std::min (j + 1, lastDetuneIndex)];
        return (c1 - c0) * f + c0;
    }

    DetuneVoices detuneVoices;
    WarmthStage warmthStage;
    // One-pole glide coefficient per sample, 0 ... 1.
    float detuneSmoothingCoeff = 0.001f;
    // Glided detune position, 0 ... 4.
    float detunePosition = 2.0f;
    // Linear gains ramped over 20 ms.
    juce::LinearSmoothedValue<float> dryGain { 0.0f };
    juce::LinearSmoothedValue<float> wetGain { 0.0f };
    juce::LinearSmoothedValue<float> outputGain { 0.0f };
    // Circular dry lines of both channels, in signal units.
    std::array<std::array<float, dryLineLength>, 2> dryDelay {};
    // This block's delayed dry input.
    juce::AudioBuffer<float> dryBuffer;
    // Write slot shared by both dry lines, 0 ... 8191.
    std::uint64_t dryWriteIndex = 0;
};
} // namespace plumora::reference
