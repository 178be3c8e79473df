#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace plumora::render
{
// A PNG of an 8-bit RGB image, for pictures made of flat panels and curves: most of each
// row repeats the row above or the pixel before it, and it is coded as just that, each
// run a deflate match with deflate's fixed codes, everything else a literal byte. It
// takes a few cycles a byte where a general compressor searches for matches; the file
// comes out a little larger than zlib's fastest level makes it.
//
// `rows` points at the top row, each row `stride` bytes after the one above, each pixel
// three bytes; `blueFirst`: stored blue, green, red, as JUCE keeps them on most
// platforms. Empty if the image has no pixels.
std::vector<uint8_t> encodeRgbPng (const uint8_t* rows, int width, int height, ptrdiff_t stride, bool blueFirst);
} // namespace plumora::render
