/*
 * Declares buffer kernels for elementwise maths, history reads, tone shaping and oversampling. In
 * a two-tap sweep, sweepTaps turns deviations and phases into cosine arguments and read delays.
 * cosInPlace and readHistory can turn those into cosines and samples, and mixTaps weighs the two
 * taps into one output.
 */
#pragma once

#include "../KernelTable.h"

// The plain C++ kernels, one element at a time; the vector units' tables use some of
// them where a vector form would gain nothing.
namespace plumora::vector::plain
{
void tanhInPlace (float* samples, std::size_t numSamples) noexcept;
void saturateInPlace (float* samples, std::size_t numSamples, const SaturatorShape& shape) noexcept;
void cosInPlace (float* values, std::size_t numValues) noexcept;
void tanInPlace (float* values, std::size_t numValues) noexcept;
// The array holds the exponents and is overwritten with the powers; powOfBasesInPlace swaps the
// roles.
void powInPlace (float base, float* exponents, std::size_t numValues) noexcept;
void powOfBasesInPlace (float* bases, float exponent, std::size_t numValues) noexcept;
void readHistory (const HistoryReads& where, const float* delays, float* out, std::size_t numReads) noexcept;
// Arguments come as P then Q, delays as Q then P; all are float pointers, so the compiler can't
// catch a swap.
void sweepTaps (const TapSweep& sweep, const float* deviations, const float* phases,
                float* argumentsP, float* argumentsQ, float* delaysQ, float* delaysP,
                std::size_t numSamples) noexcept;
void mixTaps (const TapSweep& sweep, const float* deviations, const float* cosinesP, const float* cosinesQ,
              const float* samplesQ, const float* samplesP, float* out, std::size_t numSamples) noexcept;
void shapeToneStereo (float* left, float* right, const float* alignedLeft, const float* alignedRight,
                      std::size_t numSamples, const ToneGains& gains, const ToneControls& controls,
                      ToneStates& states) noexcept;
void oversampleFourTimes (FourTimesFilters& filters, float* left, float* right, std::size_t numSamples,
                          ShapeFrames shape, void* context) noexcept;
} // namespace plumora::vector::plain
