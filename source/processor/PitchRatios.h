#pragma once

#include <cstddef>

// The detune voices' pitch ratios of a run of detunes in cents: down[i] = 2^(-cents[i] /
// 1200) and up[i] = 2^(cents[i] / 1200), each the very float that std::pow (2.0f,
// ±cents[i] / 1200.0f) gives, for any input. The voices' phases add the ratios up sample
// after sample, so a ratio one ulp away from the C library's would move them for good.
//
// A run is worked out a vector at a time in double precision, far closer to 2^y than a
// float can hold; only where a value that close could round either way (about one ratio
// in a hundred), or the cents lie beyond the short series' range, is std::pow asked. The
// same code runs on every processor, so every kernel unit hears the same ratios.
namespace plumora
{
void pitchRatios (const float* cents, float* down, float* up, std::size_t count) noexcept;
} // namespace plumora
