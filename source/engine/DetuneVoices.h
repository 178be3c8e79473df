#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <immintrin.h>

#include "VectorMaths.h"

// Two delay-line pitch shifters, one per channel. Each voice reads its own input
// history through two taps whose delays sweep half a cycle apart and crossfades them
// with raised-cosine weights; a tap jumps back by a whole sweep only while its weight
// is zero. The caller writes each input sample into `history` at `writeIndex`, asks
// both voices for one sample, then advances `writeIndex`; or hands whole runs of samples
// to processBlock, which does the same with the cosines and reads done in vectors.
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
        return readDelayedAt (history[static_cast<std::size_t> (voiceIndex)], writeIndex, delaySamples);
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

    // Both voices over a run of samples: stores the inputs, produces the down-shifted
    // left and up-shifted right outputs with the given per-sample ratios, and advances
    // `writeIndex`. Gives the same output as writeInput, processVoice (0, ...),
    // processVoice (1, ...) and advance sample by sample, with the cosines of the weights
    // computed a vector at a time. `right` may equal `left` for a mono input.
    void processBlock (const float* left, const float* right,
                       const float* ratiosDown, const float* ratiosUp,
                       float* outLeft, float* outRight, std::size_t numSamples) noexcept
    {
        for (std::size_t done = 0; done < numSamples; done += chunkLength)
        {
            const auto length = std::min (chunkLength, numSamples - done);

            // A tap never reads fewer than 63 samples back, so the whole run's inputs can
            // be stored first; the run is far too short to overwrite anything still read.
            const auto first = std::min (length, static_cast<std::size_t> (historyLength - writeIndex));
            const auto store = [this, first, length] (std::size_t voice, const float* in) {
                auto& h = history[voice];
                std::copy_n (in, first, h.begin() + static_cast<std::ptrdiff_t> (writeIndex));
                std::copy_n (in + first, length - first, h.begin());
            };

            store (0, left + done);
            store (1, right + done);

            advancePhases (ratiosDown + done, ratiosUp + done, length);
            processRun (0, outLeft + done, length);
            processRun (1, outRight + done, length);
            writeIndex = (writeIndex + length) & historyMask;
        }
    }

    // Longest run whose phases and cosines are worked out together, in samples.
    static constexpr std::size_t chunkLength = 256;
    static constexpr std::size_t sseLanes = 4; // floats in one SSE register

    // Slot of both histories that holds the newest input, 0 ... 16383.
    std::uint64_t writeIndex = 0;
    // Sweep phase of each voice, cycles in [0, 1).
    std::array<float, numVoices> phase {};
    // Input history of each voice (voice 0: first channel, voice 1: second), in samples.
    std::array<std::array<float, historyLength>, numVoices> history {};

private:
    using History = std::array<float, historyLength>;

    static float readDelayedAt (const History& h, std::uint64_t newestSlot, float delaySamples) noexcept
    {
        const auto d = std::clamp (delaySamples, minReadDelay, maxReadDelay);
        auto pos = static_cast<float> (newestSlot) - d;

        while (pos < 0.0f)
            pos += historyLengthFloat;
        while (pos >= historyLengthFloat)
            pos -= historyLengthFloat;

        const auto whole = std::floor (pos);
        const auto i = static_cast<std::uint64_t> (whole);
        const auto f = pos - whole;

        const auto yPrev = h[(i + historyLength - 1) & historyMask];
        const auto y0 = h[i & historyMask];
        const auto yNext = h[(i + 1) & historyMask];

        const auto halfF = 0.5f * f;
        return (1.0f - f * f) * y0 + (f - 1.0f) * halfF * yPrev + (f + 1.0f) * halfF * yNext;
    }

    // The phases of both voices over a run, in order: each depends on the one before, so
    // the two voices' chains run side by side. A phase stays below 2, so p - floor (p)
    // only differs from p once it reaches 1; testing for that keeps the floor off the
    // chain from one sample to the next.
    void advancePhases (const float* ratiosDown, const float* ratiosUp, std::size_t length) noexcept
    {
        auto p0 = phase[0];
        auto p1 = phase[1];

        const auto step = [] (float ratio, float& deviationOut, float& p) {
            const auto deviation = 1.0f - ratio;
            deviationOut = deviation;

            if (! (std::abs (deviation) < unityTolerance))
            {
                p = p + std::abs (deviation) * phasePerDeviation;

                if (p >= 1.0f)
                    p = p - std::floor (p);
            }
        };

        for (std::size_t i = 0; i < length; ++i)
        {
            step (ratiosDown[i], runDeviation[0][i], p0);
            step (ratiosUp[i], runDeviation[1][i], p1);
            runPhaseP[0][i] = p0;
            runPhaseP[1][i] = p1;
        }

        phase[0] = p0;
        phase[1] = p1;
    }

    // One voice over a run whose inputs are stored and whose phases are worked out; the
    // slot of sample i is writeIndex + i.
    void processRun (int voiceIndex, float* out, std::size_t length) noexcept
    {
        const auto v = static_cast<std::size_t> (voiceIndex);
        auto& deviations = runDeviation[v];
        auto& phases = runPhaseP[v];

        // Second tap, cosine arguments and tap delays; the unity path reads the centre.
        // Four samples at a time in SSE, operation for operation as in processVoice; a
        // phase stays below 2, so (p + 0.5) - floor (p + 0.5) is a conditional - 1.
        const auto ones = _mm_set1_ps (1.0f);
        const auto halves = _mm_set1_ps (0.5f);
        const auto signBits = _mm_set1_ps (-0.0f);
        const auto tolerance = _mm_set1_ps (unityTolerance);
        const auto turn = _mm_set1_ps (twoPi);
        const auto span = _mm_set1_ps (sweepSpan);
        const auto shortest = _mm_set1_ps (minTapDelay);
        const auto centre = _mm_set1_ps (centreDelay);
        const auto select = [] (__m128 mask, __m128 ifTrue, __m128 ifFalse) {
            return _mm_or_ps (_mm_and_ps (mask, ifTrue), _mm_andnot_ps (mask, ifFalse));
        };

        // The run's arrays are filled up to the next whole vector with harmless values.
        const auto padded = (length + sseLanes - 1) / sseLanes * sseLanes;
        std::fill (deviations.begin() + static_cast<std::ptrdiff_t> (length), deviations.begin() + static_cast<std::ptrdiff_t> (padded), 0.0f);
        std::fill (phases.begin() + static_cast<std::ptrdiff_t> (length), phases.begin() + static_cast<std::ptrdiff_t> (padded), 0.0f);

        for (std::size_t i = 0; i < padded; i += sseLanes)
        {
            const auto deviation = _mm_load_ps (deviations.data() + i);
            const auto phaseP = _mm_load_ps (phases.data() + i);
            const auto shifted = _mm_add_ps (phaseP, halves);
            const auto phaseQ = select (_mm_cmpge_ps (shifted, ones), _mm_sub_ps (shifted, ones), shifted);
            const auto unity = _mm_cmplt_ps (_mm_andnot_ps (signBits, deviation), tolerance);
            const auto pitchDown = _mm_cmpgt_ps (deviation, _mm_setzero_ps());
            const auto tapP = select (pitchDown, phaseP, _mm_sub_ps (ones, phaseP));
            const auto tapQ = select (pitchDown, phaseQ, _mm_sub_ps (ones, phaseQ));

            _mm_store_ps (cosines.data() + i, _mm_mul_ps (turn, phaseP));
            _mm_store_ps (cosines.data() + chunkLength + i, _mm_mul_ps (turn, phaseQ));
            _mm_store_ps (tapDelays.data() + i, select (unity, centre, _mm_add_ps (_mm_mul_ps (tapQ, span), shortest)));
            _mm_store_ps (tapDelays.data() + chunkLength + i, _mm_add_ps (_mm_mul_ps (tapP, span), shortest));
        }

        plumora::vector::cosInPlace (cosines.data(), padded);
        plumora::vector::cosInPlace (cosines.data() + chunkLength, padded);
        readTaps (v, length);

        // The shifted mix is worked out for unity samples too, and then not used.
        const auto minSum = _mm_set1_ps (minWeightSum);

        for (std::size_t i = 0; i < padded; i += sseLanes)
        {
            const auto sampleQ = _mm_load_ps (tapSamples.data() + i);
            const auto sampleP = _mm_load_ps (tapSamples.data() + chunkLength + i);
            const auto weightP = _mm_sub_ps (halves, _mm_mul_ps (halves, _mm_load_ps (cosines.data() + i)));
            const auto weightQ = _mm_sub_ps (halves, _mm_mul_ps (halves, _mm_load_ps (cosines.data() + chunkLength + i)));
            // std::max (sum, floor) is (sum < floor ? floor : sum).
            const auto sum = _mm_add_ps (weightQ, weightP);
            const auto weightSum = select (_mm_cmplt_ps (sum, minSum), minSum, sum);
            const auto shifted = _mm_div_ps (_mm_add_ps (_mm_mul_ps (sampleQ, weightQ), _mm_mul_ps (sampleP, weightP)), weightSum);
            const auto deviation = _mm_load_ps (deviations.data() + i);
            const auto unity = _mm_cmplt_ps (_mm_andnot_ps (signBits, deviation), tolerance);
            _mm_store_ps (runOutput.data() + i, select (unity, sampleQ, shifted));
        }

        std::copy_n (runOutput.begin(), length, out);
    }

    // Reads both taps of every sample of the run: the q taps into the first half of
    // tapSamples, the p taps into the second (from chunkLength on).
    void readTaps (std::size_t voice, std::size_t length) noexcept
    {
        const auto& h = history[voice];

        for (std::size_t half = 0; half < 2; ++half)
        {
            const auto* delays = tapDelays.data() + half * chunkLength;
            auto* samples = tapSamples.data() + half * chunkLength;
            const plumora::vector::HistoryReads where { h.data(),
                                                        static_cast<std::uint32_t> (historyMask),
                                                        static_cast<std::uint32_t> (writeIndex),
                                                        minReadDelay,
                                                        maxReadDelay };

            if (! plumora::vector::readHistory (where, delays, samples, length))
                for (std::size_t i = 0; i < length; ++i)
                    samples[i] = readDelayedAt (h, (writeIndex + i) & historyMask, delays[i]);
        }
    }

    // Scratch of a run, aligned for SSE. Per voice and sample: 1 - ratio and the phase.
    // For the voice being processed: the arguments and then the cosines of the weights,
    // the tap delays in samples and the samples read, each for the p or q taps and then
    // the other, in halves of chunkLength; and the output.
    alignas (16) std::array<std::array<float, chunkLength>, numVoices> runDeviation {};
    alignas (16) std::array<std::array<float, chunkLength>, numVoices> runPhaseP {};
    alignas (16) std::array<float, 2 * chunkLength> cosines {};
    alignas (16) std::array<float, 2 * chunkLength> tapDelays {};
    alignas (16) std::array<float, 2 * chunkLength> tapSamples {};
    alignas (16) std::array<float, chunkLength> runOutput {};
};
