#pragma once

#include "VectorMaths.h"

#include <cstddef>

// The 8-lane kernels behind VectorMaths.h. Their translation unit is the only one built
// for AVX2; call them only once the processor is known to have it.
namespace plumora::vector::avx2
{
void readHistory (const HistoryReads& where, const float* delays, float* out, std::size_t numReads) noexcept;
void tanhInPlace (float* samples, std::size_t numSamples) noexcept;
void saturateInPlace (float* samples, std::size_t numSamples, const SaturatorShape& shape) noexcept;
void cosInPlace (float* values, std::size_t numValues) noexcept;
void tanInPlace (float* values, std::size_t numValues) noexcept;
void powInPlace (float base, float* exponents, std::size_t numValues) noexcept;
void powOfBasesInPlace (float* bases, float exponent, std::size_t numValues) noexcept;
} // namespace plumora::vector::avx2
