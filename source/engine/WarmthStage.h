#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include "VectorMaths.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <immintrin.h>
#include <vector>

// Colours a stereo signal: a biased tanh saturator at four times the sample rate, a
// fixed tone chain (14 Hz high-pass, 220 Hz low shelf, 6500 Hz high shelf and a
// warmth-dependent low-pass), a small trim, and a blend with the stage's own input
// delayed by the stage's latency. One warmth amount, smoothed per sample, drives it all;
// at warmth 0 the output is the input delayed by exactly `latencySamples`.
//
// Only the first two channels are processed; further channels are left as they are.
// Blocks longer than the prepared size are processed in pieces, which gives the same
// output as a stage prepared for the longer block, without allocating. The saturator's
// tanh, and the coefficients while the warmth ramps, are computed a vector at a time.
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
        // The same tanh as the saturator's, so that an input of 0 gives exactly 0.
        c.tanhBias = c.bias;
        plumora::vector::tanhInPlace (&c.tanhBias, 1);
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

        // The oversampler's compensation delay insists on all the channels it was built
        // for, so a mono piece is paired with silence, which stays silence throughout.
        std::array<float*, numChannels> blockChannels { channels[0] + offset, silentPartner.data() };
        if (channelsInUse > 1)
            blockChannels[1] = channels[1] + offset;
        else
            std::fill_n (silentPartner.begin(), numSamples, 0.0f);

        juce::dsp::AudioBlock<float> block (blockChannels.data(), static_cast<std::size_t> (numChannels), numSamples);

        auto upsampled = oversampler.processSamplesUp (block);

        if (steady)
        {
            const auto sat = saturatorFor (steadyWarmth);

            for (std::size_t c = 0; c < static_cast<std::size_t> (channelsInUse); ++c)
                saturate (upsampled.getChannelPointer (c), upsampled.getNumSamples(), sat);
        }
        else
        {
            computeRampCoefficients (numSamples);

            for (std::size_t c = 0; c < static_cast<std::size_t> (channelsInUse); ++c)
                saturateRamp (upsampled.getChannelPointer (c), upsampled.getNumSamples());
        }

        oversampler.processSamplesDown (block);

        if (channelsInUse > 1)
            shapeToneStereo (channels, offset, numSamples, steady);
        else
            shapeTone<1> (channels, offset, numSamples, steady);

        recoverFromNonFiniteState (channelsInUse);
    }

    // Writes the piece into the delay lines and reads the input `latencySamples` back.
    // A line is longer than a piece plus the latency, so storing the whole piece first
    // overwrites nothing still to be read: the same as writing and reading in turn.
    void delayInput (float* const* channels, int channelsInUse, std::size_t offset, std::size_t numSamples) noexcept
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

    // The saturator over one channel of the oversampled piece, with one set of
    // coefficients.
    static void saturate (float* samples, std::size_t numSamples, const SaturatorCoefficients& sat) noexcept
    {
        plumora::vector::saturateInPlace (samples, numSamples, { sat.drive, sat.bias, sat.tanhBias, sat.slope });
    }

    // As saturate, while the warmth ramps: each host sample's coefficients hold over its
    // four oversampled samples.
    void saturateRamp (float* samples, std::size_t numSamples) const noexcept
    {
        constexpr auto factor = static_cast<std::size_t> (oversamplingFactor);
        const auto* drive = ramp (RampArray::drive);
        const auto* bias = ramp (RampArray::bias);
        const auto* tanhBias = ramp (RampArray::tanhBias);
        const auto* slope = ramp (RampArray::slope);

        for (std::size_t k = 0; k < numSamples; ++k)
            samples[k] = drive[k / factor] * samples[k] + bias[k / factor];

        plumora::vector::tanhInPlace (samples, numSamples);

        for (std::size_t k = 0; k < numSamples; ++k)
            samples[k] = (samples[k] - tanhBias[k / factor]) / slope[k / factor];
    }

    enum class RampArray : std::size_t
    {
        drive,
        bias,
        tanhBias,
        slope,
        blend,
        lowShelf,
        highShelf,
        lowPassGain,
        trim,
        count
    };

    static constexpr auto numRampArrays = static_cast<std::size_t> (RampArray::count);

    float* ramp (RampArray which) noexcept { return rampCoefficients.data() + static_cast<std::size_t> (which) * rampLength; }
    const float* ramp (RampArray which) const noexcept { return rampCoefficients.data() + static_cast<std::size_t> (which) * rampLength; }

    // The coefficients of computeSaturator and computeTone for every sample of a ramping
    // piece, each maths function a vector at a time over the piece, the rest in the same
    // float operations.
    void computeRampCoefficients (std::size_t numSamples) noexcept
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

    // The tone chain and the blend at the host rate, for `channelCount` channels in one
    // loop; the filters are recursive along time, so only the channels can run side by
    // side. Mono blocks use it; stereo ones the SSE form below.
    template <std::size_t channelCount>
    void shapeTone (float* const* channels, std::size_t offset, std::size_t numSamples, bool steady) noexcept
    {
        std::array<float*, channelCount> out {};
        std::array<const float*, channelCount> aligned {};
        std::array<float, channelCount> hp {}, ls {}, hs {}, lp {};

        for (std::size_t c = 0; c < channelCount; ++c)
        {
            out[c] = channels[c] + offset;
            aligned[c] = alignedInput.getReadPointer (static_cast<int> (c));
            hp[c] = highPassState[c];
            ls[c] = lowShelfState[c];
            hs[c] = highShelfState[c];
            lp[c] = lowPassState[c];
        }

        const auto hpGain = highPassGain;
        const auto lsGain = lowShelfGain;
        const auto hsGain = highShelfGain;
        auto t = steady ? toneFor (warmthPerSample[0]) : ToneCoefficients {};

        for (std::size_t i = 0; i < numSamples; ++i)
        {
            if (! steady)
            {
                t.blend = ramp (RampArray::blend)[i];
                t.lowShelf = ramp (RampArray::lowShelf)[i];
                t.highShelf = ramp (RampArray::highShelf)[i];
                t.lowPassGain = ramp (RampArray::lowPassGain)[i];
                t.trim = ramp (RampArray::trim)[i];
            }

            for (std::size_t c = 0; c < channelCount; ++c)
            {
                const auto x = out[c][i];
                const auto h = x - onePole (x, hpGain, hp[c]);
                const auto lowP = onePole (h, lsGain, ls[c]);
                const auto p = t.lowShelf * lowP + (h - lowP);
                const auto lowU = onePole (p, hsGain, hs[c]);
                const auto u = lowU + t.highShelf * (p - lowU);
                const auto v = onePole (u, t.lowPassGain, lp[c]);

                const auto a = aligned[c][i];
                out[c][i] = (v * t.trim - a) * t.blend + a;
            }
        }

        for (std::size_t c = 0; c < channelCount; ++c)
        {
            highPassState[c] = hp[c];
            lowShelfState[c] = ls[c];
            highShelfState[c] = hs[c];
            lowPassState[c] = lp[c];
        }
    }

    // shapeTone for two channels, one in each of the two lower lanes of SSE vectors: the
    // same float operations, both channels at once.
    void shapeToneStereo (float* const* channels, std::size_t offset, std::size_t numSamples, bool steady) noexcept
    {
        auto* left = channels[0] + offset;
        auto* right = channels[1] + offset;
        const auto* alignedLeft = alignedInput.getReadPointer (0);
        const auto* alignedRight = alignedInput.getReadPointer (1);

        const auto pair = [] (float a, float b) { return _mm_unpacklo_ps (_mm_set_ss (a), _mm_set_ss (b)); };
        const auto onePoleSse = [] (__m128 x, __m128 gain, __m128& state) {
            const auto d = _mm_mul_ps (gain, _mm_sub_ps (x, state));
            const auto y = _mm_add_ps (d, state);
            state = _mm_add_ps (y, d);
            return y;
        };

        auto hp = pair (highPassState[0], highPassState[1]);
        auto ls = pair (lowShelfState[0], lowShelfState[1]);
        auto hs = pair (highShelfState[0], highShelfState[1]);
        auto lp = pair (lowPassState[0], lowPassState[1]);
        const auto hpGain = _mm_set1_ps (highPassGain);
        const auto lsGain = _mm_set1_ps (lowShelfGain);
        const auto hsGain = _mm_set1_ps (highShelfGain);

        const auto held = steady ? toneFor (warmthPerSample[0]) : ToneCoefficients {};
        auto lowShelf = _mm_set1_ps (held.lowShelf);
        auto highShelf = _mm_set1_ps (held.highShelf);
        auto lowPassGain = _mm_set1_ps (held.lowPassGain);
        auto trim = _mm_set1_ps (held.trim);
        auto blend = _mm_set1_ps (held.blend);

        for (std::size_t i = 0; i < numSamples; ++i)
        {
            if (! steady)
            {
                lowShelf = _mm_set1_ps (ramp (RampArray::lowShelf)[i]);
                highShelf = _mm_set1_ps (ramp (RampArray::highShelf)[i]);
                lowPassGain = _mm_set1_ps (ramp (RampArray::lowPassGain)[i]);
                trim = _mm_set1_ps (ramp (RampArray::trim)[i]);
                blend = _mm_set1_ps (ramp (RampArray::blend)[i]);
            }

            const auto x = pair (left[i], right[i]);
            const auto h = _mm_sub_ps (x, onePoleSse (x, hpGain, hp));
            const auto lowP = onePoleSse (h, lsGain, ls);
            const auto p = _mm_add_ps (_mm_mul_ps (lowShelf, lowP), _mm_sub_ps (h, lowP));
            const auto lowU = onePoleSse (p, hsGain, hs);
            const auto u = _mm_add_ps (lowU, _mm_mul_ps (highShelf, _mm_sub_ps (p, lowU)));
            const auto v = onePoleSse (u, lowPassGain, lp);

            const auto a = pair (alignedLeft[i], alignedRight[i]);
            const auto out = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (_mm_mul_ps (v, trim), a), blend), a);
            left[i] = _mm_cvtss_f32 (out);
            right[i] = _mm_cvtss_f32 (_mm_shuffle_ps (out, out, _MM_SHUFFLE (1, 1, 1, 1)));
        }

        const auto store = [] (__m128 both, std::array<float, numChannels>& state) {
            state[0] = _mm_cvtss_f32 (both);
            state[1] = _mm_cvtss_f32 (_mm_shuffle_ps (both, both, _MM_SHUFFLE (1, 1, 1, 1)));
        };

        store (hp, highPassState);
        store (ls, lowShelfState);
        store (hs, highShelfState);
        store (lp, lowPassState);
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
    // While the warmth ramps: the saturator and tone coefficients of each host sample of
    // the current piece, numRampArrays arrays of rampLength (the largest piece) each.
    std::vector<float> rampCoefficients;
    std::size_t rampLength = 0;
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
