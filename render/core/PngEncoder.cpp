// The picture's PNG, through libpng's simplified writer.
#include "PngEncoder.h"

#include <png.h>

#include <memory>

namespace plumora::render
{
std::vector<uint8_t> encodeRgbPng (const uint8_t* rows, int width, int height, ptrdiff_t stride, bool blueFirst)
{
    if (width <= 0 || height <= 0)
        return {};
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    image.width = (png_uint_32) width;
    image.height = (png_uint_32) height;
    image.format = blueFirst ? PNG_FORMAT_BGR : PNG_FORMAT_RGB;
    // Rows unfiltered and a fast zlib level: a flat panel repeats its pixel three bytes
    // back and most rows repeat the one above, which plain matches find. Measured on the
    // renderer's pictures, libpng's default takes four times as long for a file 7 % smaller.
    image.flags = PNG_IMAGE_FLAG_FAST;
    // Room for the largest PNG the image can make, in pages only written ones occupy.
    auto size = (png_alloc_size_t) PNG_IMAGE_PNG_SIZE_MAX (image);
    // NOLINTNEXTLINE(modernize-avoid-c-arrays): left unwritten, where a vector would clear it
    const auto memory = std::make_unique_for_overwrite<uint8_t[]> (size);
    if (png_image_write_to_memory (&image, memory.get(), &size, 0, rows, (png_int_32) stride, nullptr) == 0)
        return {};
    return { memory.get(), memory.get() + size };
}
} // namespace plumora::render
