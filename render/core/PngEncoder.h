// The picture's PNG, through libpng.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace plumora::render
{
// A PNG of an 8-bit RGB image. `rows` points at the top row, each row `stride` bytes after
// the one above, each pixel three bytes; `blueFirst`: stored blue, green, red, as JUCE
// keeps them on most platforms. Empty if the image has no pixels or libpng fails.
std::vector<uint8_t> encodeRgbPng (const uint8_t* rows, int width, int height, ptrdiff_t stride, bool blueFirst);
} // namespace plumora::render
