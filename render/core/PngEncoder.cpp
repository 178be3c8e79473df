// The picture's PNG, through libpng and zlib, set for pictures of flat panels and curves.
#include "PngEncoder.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>

namespace plumora::render
{
namespace
{
// A flat panel repeats its pixel three bytes back, and most rows repeat the row above:
// zlib's fastest level finds both as plain matches, so the rows need no filter. Measured
// on the renderer's pictures (1400 x 900): the quickest of the filters and strategies, and
// smaller than the "up" filter with run-length coding; higher levels take twice as long
// for a file a fifth smaller.
constexpr int rowFilters = PNG_FILTER_NONE;
constexpr int strategy = Z_DEFAULT_STRATEGY;
constexpr int level = 1;

void appendBytes (png_structp png, png_bytep data, size_t length)
{
    auto& out = *static_cast<std::vector<uint8_t>*> (png_get_io_ptr (png));
    out.insert (out.end(), data, data + length);
}

void flushNothing (png_structp) {}
} // namespace

std::vector<uint8_t> encodeRgbPng (const uint8_t* rows, int width, int height, ptrdiff_t stride, bool blueFirst)
{
    if (width <= 0 || height <= 0)
        return {};
    std::vector<uint8_t> out;
    auto* png = png_create_write_struct (PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    auto* info = png != nullptr ? png_create_info_struct (png) : nullptr;
    if (info == nullptr || setjmp (png_jmpbuf (png)) != 0) // libpng reports its errors by longjmp here
    {
        png_destroy_write_struct (&png, &info);
        return {};
    }
    png_set_write_fn (png, &out, appendBytes, flushNothing);
    png_set_IHDR (png, info, (png_uint_32) width, (png_uint_32) height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                  PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter (png, PNG_FILTER_TYPE_BASE, rowFilters);
    png_set_compression_strategy (png, strategy);
    png_set_compression_level (png, level);
    png_write_info (png, info);
    if (blueFirst)
        png_set_bgr (png);
    for (int y = 0; y < height; ++y)
        png_write_row (png, rows + (ptrdiff_t) y * stride);
    png_write_end (png, nullptr);
    png_destroy_write_struct (&png, &info);
    return out;
}
} // namespace plumora::render
