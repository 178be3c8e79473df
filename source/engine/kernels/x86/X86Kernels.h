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

// The SSE form the wider units share, where eight or sixteen lanes gain nothing: the tone
// chain has only two channels side by side.
namespace plumora::vector::sse
{
void shapeToneStereo (float* left, float* right, const float* alignedLeft, const float* alignedRight,
                      std::size_t numSamples, const ToneGains& gains, const ToneControls& controls,
                      ToneStates& states) noexcept;
} // namespace plumora::vector::sse
