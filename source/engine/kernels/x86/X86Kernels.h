#pragma once

#include "../KernelTable.h"

// The x86-64 kernels. Each unit's translation unit is the only one built for that unit;
// a table is used only once the processor is known to have its unit.
namespace plumora::vector::kernels
{
extern const Table sseTable;
extern const Table avx2Table;
extern const Table avx512Table;
} // namespace plumora::vector::kernels

// The SSE forms the wider units share where eight or sixteen lanes gain nothing: the
// tap maths run between reads, and the tone chain has only two channels side by side.
namespace plumora::vector::sse
{
void sweepTaps (const TapSweep& sweep, const float* deviations, const float* phases,
                float* argumentsP, float* argumentsQ, float* delaysQ, float* delaysP,
                std::size_t numSamples) noexcept;
void mixTaps (const TapSweep& sweep, const float* deviations, const float* cosinesP, const float* cosinesQ,
              const float* samplesQ, const float* samplesP, float* out, std::size_t numSamples) noexcept;
void shapeToneStereo (float* left, float* right, const float* alignedLeft, const float* alignedRight,
                      std::size_t numSamples, const ToneGains& gains, const ToneControls& controls,
                      ToneStates& states) noexcept;
} // namespace plumora::vector::sse
