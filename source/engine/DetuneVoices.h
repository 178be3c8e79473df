#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Two delay-line pitch shifters, one per channel. Each voice reads its own input
// history through two taps whose delays sweep half a cycle apart and crossfades them
// with raised-cosine weights; a tap jumps back by a whole sweep only while its weight
// is zero. Per sample, each input is written into `history` at `writeIndex`, both voices
// are asked for one sample, then `writeIndex` moves on; processBlock does the same over
// a whole run, with the cosines and reads done in vectors.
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
    void reset() noexcept;

    // The signal of voice `voiceIndex` `delaySamples` before the newest sample, by
    // three-point Lagrange interpolation; delays are clamped to 1 ... 16381.
    float readDelayed (int voiceIndex, float delaySamples) const noexcept;

    // The next output sample of voice `voiceIndex`, pitched by `ratio`. Call exactly once
    // per sample and voice, after the sample is written and before `writeIndex` moves on.
    // The engine runs processBlock; this per-sample form is what it is held to.
    float processVoice (int voiceIndex, float ratio) noexcept;

    // Both voices over a run of samples: stores the inputs, produces the down-shifted
    // left and up-shifted right outputs with the given per-sample ratios, and advances
    // `writeIndex`. Gives the same output as writing the inputs, processVoice (0, ...),
    // processVoice (1, ...) and moving on, sample by sample, with the cosines of the weights
    // and the reads computed a vector at a time. `right` may equal `left` for a mono
    // input, and the outputs may be the inputs.
    void processBlock (const float* left, const float* right,
                       const float* ratiosDown, const float* ratiosUp,
                       float* outLeft, float* outRight, std::size_t numSamples) noexcept;

    // Longest run whose phases and cosines are worked out together, in samples.
    static constexpr std::size_t chunkLength = 256;

    // Slot of both histories that holds the newest input, 0 ... 16383.
    std::uint64_t writeIndex = 0;
    // Sweep phase of each voice, cycles in [0, 1).
    std::array<float, numVoices> phase {};
    // Input history of each voice (voice 0: first channel, voice 1: second), in samples.
    std::array<std::array<float, historyLength>, numVoices> history {};

private:
    void advancePhases (const float* ratiosDown, const float* ratiosUp, std::size_t length) noexcept;
    void processRun (int voiceIndex, float* out, std::size_t length) noexcept;
    void readUnity (std::size_t voice, float* out, std::size_t length) noexcept;
    void readTaps (std::size_t voice, std::size_t length) noexcept;

    // Scratch of a run. Per voice and sample: 1 - ratio and the phase. For the voice
    // being processed: the arguments and then the cosines of the weights, the tap delays
    // in samples and the samples read, each for the p or q taps and then the other, in
    // halves of chunkLength.
    std::array<std::array<float, chunkLength>, numVoices> runDeviation {};
    std::array<std::array<float, chunkLength>, numVoices> runPhaseP {};
    // Whether every ratio of the run is unity for that voice.
    std::array<bool, numVoices> runIsUnity {};
    std::array<float, 2 * chunkLength> cosines {};
    std::array<float, 2 * chunkLength> tapDelays {};
    std::array<float, 2 * chunkLength> tapSamples {};
};
