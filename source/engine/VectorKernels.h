#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The engine's inner loops, over whole arrays, behind one interface that every processor
// shares. Each has a plain C++ form, which runs everywhere, and vector forms for the
// units of x86-64 (SSE, AVX2, AVX-512) and of aarch64 (NEON), each in a file of its own.
// The widest unit the build and the processor have is picked once, at run time.
//
// All forms do the same float operations in the same order; only the maths functions
// may differ in the last bits: the C library's in the plain form; in the vector ones
// SLEEF's tan (within 1 ulp), and our own tanh, pow and cos, within the bounds stated in
// kernels/RationalTanh.h, kernels/ExpLog2.h and kernels/ShortCos.h. Nothing here allocates, locks or blocks.
namespace plumora::vector
{
void tanhInPlace (float* samples, std::size_t numSamples) noexcept;

// The warmth saturator with one set of coefficients: (tanh (drive * x + bias) - tanhBias)
// / slope for every sample, in that order of float operations.
struct SaturatorShape
{
    float drive = 1.0f;
    float bias = 0.0f;
    float tanhBias = 0.0f;
    float slope = 1.0f;
};

void saturateInPlace (float* samples, std::size_t numSamples, const SaturatorShape& shape) noexcept;
void cosInPlace (float* values, std::size_t numValues) noexcept;
void tanInPlace (float* values, std::size_t numValues) noexcept;
// powf (base, exponent) for each element: exponents in place, one shared base.
void powInPlace (float base, float* exponents, std::size_t numValues) noexcept;
// powf (bases[i], exponent) for each element: bases in place, one shared exponent.
void powOfBasesInPlace (float* bases, float exponent, std::size_t numValues) noexcept;

// Where to read a circular history: `mask` + 1 slots (a power of two), the newest sample
// of read j in slot (firstNewestSlot + j) & mask, delays clamped to minDelay ... maxDelay.
struct HistoryReads
{
    const float* history = nullptr;
    std::uint32_t mask = 0;
    std::uint32_t firstNewestSlot = 0;
    float minDelay = 1.0f;
    float maxDelay = 1.0f;
};

// Three-point Lagrange reads of `delays` (in samples) into `out`: for read j, with d the
// clamped delay, pos = newest slot - d wrapped into the history, i = floor (pos) and
// f = pos - i, (1 - f * f) * y[i] + (f - 1) * (0.5 * f) * y[i - 1] + (f + 1) * (0.5 * f)
// * y[i + 1], summed left to right.
void readHistory (const HistoryReads& where, const float* delays, float* out, std::size_t numReads) noexcept;

// The two-tap sweep of a detune voice (see DetuneVoices).
struct TapSweep
{
    float unityTolerance = 0.0f; // |1 - ratio| below this reads the centre alone
    float twoPi = 0.0f;
    float sweepSpan = 0.0f;   // samples
    float minTapDelay = 0.0f; // samples
    float centreDelay = 0.0f; // samples
    float minWeightSum = 0.0f;
};

// For each sample, from its deviation (1 - ratio) and the phase p of its first tap
// (0 <= p < 2): the cosine arguments twoPi * p and twoPi * q of the two weights, with
// q = (p + 0.5) - floor (p + 0.5), and the delays of the q and p taps, tap * span +
// minTapDelay with tap = p or q when pitching down and 1 - p or 1 - q when pitching up.
// At unity the q tap reads centreDelay instead.
void sweepTaps (const TapSweep& sweep, const float* deviations, const float* phases,
                float* argumentsP, float* argumentsQ, float* delaysQ, float* delaysP,
                std::size_t numSamples) noexcept;

// For each sample, from the cosines of its arguments and the samples its taps read: the
// crossfade (sampleQ * weightQ + sampleP * weightP) / max (weightQ + weightP,
// minWeightSum), with weight = 0.5 - 0.5 * cosine; at unity sampleQ alone.
void mixTaps (const TapSweep& sweep, const float* deviations, const float* cosinesP, const float* cosinesQ,
              const float* samplesQ, const float* samplesP, float* out, std::size_t numSamples) noexcept;

// The warmth stage's tone chain for one pair of channels, [0] left and [1] right.
struct ToneStates
{
    std::array<float, 2> highPass {};
    std::array<float, 2> lowShelf {};
    std::array<float, 2> highShelf {};
    std::array<float, 2> lowPass {};
};

// One-pole G of the three fixed filters.
struct ToneGains
{
    float highPass = 0.0f;
    float lowShelf = 0.0f;
    float highShelf = 0.0f;
};

// The warmth-dependent coefficients: one value each, or with perSample one per sample.
struct ToneControls
{
    const float* lowShelf = nullptr;    // linear gain
    const float* highShelf = nullptr;   // linear gain
    const float* lowPassGain = nullptr; // one-pole G
    const float* trim = nullptr;        // linear gain
    const float* blend = nullptr;       // 0 ... 1, share of the processed signal
    bool perSample = false;
};

// In place, sample by sample and both channels alike, with the topology-preserving
// one-pole low-pass lp (x) (d = G * (x - s), y = d + s, s = y + d):
// h = x - lp (x), p = lowShelf * lp (h) + (h - lp (h)), u = lp (p) + highShelf *
// (p - lp (p)), v = lp (u), out = (v * trim - a) * blend + a, with a the aligned input.
void shapeToneStereo (float* left, float* right, const float* alignedLeft, const float* alignedRight,
                      std::size_t numSamples, const ToneGains& gains, const ToneControls& controls,
                      ToneStates& states) noexcept;

// Four times oversampling of a stereo pair and back, with a shaping step between: two 2x
// polyphase half-band stages each way, each an allpass cascade per path, and on the way
// out a first-order allpass (Thiran) delay that rounds the latency up to whole samples.
// A cascade step filters four lanes: the direct path of left and right in lanes 0 and 1
// and the delayed path in lanes 2 and 3, section m of both side by side; a direct path's
// extra section comes last, with alpha 0 in lanes 2 and 3. The arrays are plain so that
// every unit's file can read them without inline code of another unit (see
// kernels/VectorLoops.h).
struct FourTimesFilters
{
    static constexpr std::size_t lanes = 4;
    // Sections per step of each cascade, in the order the signal meets them.
    static constexpr std::size_t upFirst = 4;
    static constexpr std::size_t upSecond = 3;
    static constexpr std::size_t downSecond = 2;
    static constexpr std::size_t downFirst = 3;
    static constexpr std::size_t sections = upFirst + upSecond + downSecond + downFirst;
    // Host samples shaped at a time, and the floats of four interleaved stereo frames.
    static constexpr std::size_t runLength = 16;
    static constexpr std::size_t framesPerSample = 8;
    static constexpr std::size_t framesPerRun = framesPerSample * runLength;

    float alphas[sections * lanes] {}; // NOLINT(modernize-avoid-c-arrays)
    float states[sections * lanes] {}; // NOLINT(modernize-avoid-c-arrays)
    // In lanes 0 and 1: each down stage's delayed path output of its last step, and the
    // compensation's last input, last output and coefficient.
    float secondDownDelay[lanes] {};              // NOLINT(modernize-avoid-c-arrays)
    float firstDownDelay[lanes] {};               // NOLINT(modernize-avoid-c-arrays)
    float compensationInput[lanes] {};            // NOLINT(modernize-avoid-c-arrays)
    float compensationState[lanes] {};            // NOLINT(modernize-avoid-c-arrays)
    float compensationAlpha[lanes] {};            // NOLINT(modernize-avoid-c-arrays)
    float half[lanes] { 0.5f, 0.5f, 0.5f, 0.5f }; // NOLINT(modernize-avoid-c-arrays)
};

// Shapes `numSamples` host samples' worth of frames in place, from host sample
// `firstSample` of the call on: four stereo frames per host sample, interleaved (left,
// right, left, right ...).
using ShapeFrames = void (*) (void* context, float* frames, std::size_t firstSample, std::size_t numSamples) noexcept;

// Up-samples left and right, calls `shape` on every run of at most runLength host
// samples, and down-samples the result back into left and right.
void oversampleFourTimes (FourTimesFilters& filters, float* left, float* right, std::size_t numSamples,
                          ShapeFrames shape, void* context) noexcept;

// The units the kernels can run on. On x86-64 the vector ones are SSE, AVX2 and AVX-512,
// narrowest first; on aarch64 NEON; plain runs everywhere.
enum class Unit
{
    plain,
    sse,
    avx2,
    avx512,
    neon
};

// The unit in use: the widest this build and processor have, unless limitUnit narrowed it.
Unit activeUnit() noexcept;
// The widest unit this build and processor have.
Unit widestUnit() noexcept;
// Runs the kernels on `widest`, or the widest narrower unit of its family that this build
// and processor have (plain when none, or when `widest` is of another processor), so
// that tests can hold every path to the same results. Not for the audio thread: call it
// while nothing is being processed.
void limitUnit (Unit widest) noexcept;
} // namespace plumora::vector
