#pragma once

#include <cstddef>
#include <cstdint>

// Single-precision tanh, cos, tan and pow over whole arrays, in place, with SLEEF's vector
// functions (within 1 ulp). The widest vector unit the processor has (AVX-512, AVX2 or
// the SSE every x86-64 machine has) is picked once, at run time.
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

// Three-point Lagrange reads of `delays` (in samples) into `out`, eight at a time, with
// the same float operations as one read at a time. Returns false, doing nothing, when the
// processor lacks AVX2; the caller then reads one at a time.
bool readHistory (const HistoryReads& where, const float* delays, float* out, std::size_t numReads) noexcept;


// The vector units the kernels can run on, narrowest first.
enum class Unit
{
    sse,
    avx2,
    avx512
};

// The unit in use: the widest the processor has, unless limitUnit narrowed it.
Unit activeUnit() noexcept;
// Runs the kernels on no wider a unit than `widest` (and never on one the processor
// lacks), so that tests can hold every path to the same results. Not for the audio
// thread: call it while nothing is being processed.
void limitUnit (Unit widest) noexcept;
} // namespace plumora::vector
