#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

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
    static constexpr int sweepSpanSamples = 2048;  // swept by one tap per cycle
    static constexpr int minTapDelaySamples = 64;
    // Delay of the unity path and the mean delay of a shifting voice: 1088 samples.
    static constexpr int centreDelaySamples = minTapDelaySamples + sweepSpanSamples / 2;
    static constexpr float sweepSpan = static_cast<float> (sweepSpanSamples);
    static constexpr float phasePerDeviation = 1.0f / sweepSpan;
    static constexpr float minTapDelay = static_cast<float> (minTapDelaySamples);
    static constexpr float centreDelay = static_cast<float> (centreDelaySamples);
    static constexpr float unityTolerance = 1e-7f;  // |1 - ratio| below this counts as unity
    static constexpr float minWeightSum = 0.001f;   // guards the weight normalisation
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
