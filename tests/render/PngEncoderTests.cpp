// The picture's PNG writer, read back by JUCE's PNG reader (libpng): every pixel must
// come back as it went in, whichever of its runs and literals coded it.
#include "PngEncoder.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <zlib.h>

namespace
{
using namespace plumora::render;

struct Pixels
{
    int width = 0, height = 0;
    ptrdiff_t stride = 0;
    std::vector<uint8_t> bytes;
};

// An image whose pixel (x, y) is colour (x, y), as red, green and blue; rows padded by
// `padding` bytes of noise the writer must skip; stored blue first if asked.
Pixels makeImage (int width, int height, int padding, bool blueFirst,
                  const std::function<std::array<uint8_t, 3> (int, int)>& colour)
{
    Pixels image { width, height, (ptrdiff_t) width * 3 + padding, {} };
    image.bytes.assign ((size_t) image.stride * (size_t) height, 0xa5);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            auto rgb = colour (x, y);
            if (blueFirst)
                std::swap (rgb[0], rgb[2]);
            std::copy (rgb.begin(), rgb.end(), image.bytes.begin() + (ptrdiff_t) y * image.stride + 3 * x);
        }
    return image;
}

uint32_t bigEndianAt (const std::vector<uint8_t>& bytes, size_t at)
{
    return (uint32_t) bytes[at] << 24 | (uint32_t) bytes[at + 1] << 16 | (uint32_t) bytes[at + 2] << 8 | bytes[at + 3];
}

// What a lenient reader may skip: every chunk's CRC, and the end of the zlib stream with
// its checksum, which inflating to the end checks.
void expectStrictlyValid (const std::vector<uint8_t>& png, const Pixels& image, const char* what)
{
    std::vector<uint8_t> compressed;
    for (size_t at = 8; at + 12 <= png.size();)
    {
        const auto length = bigEndianAt (png, at);
        ASSERT_LE (at + 12 + length, png.size()) << what;
        EXPECT_EQ (crc32 (0, png.data() + at + 4, 4 + length), bigEndianAt (png, at + 8 + length)) << what << ", chunk at " << at;
        if (std::equal (png.begin() + (ptrdiff_t) at + 4, png.begin() + (ptrdiff_t) at + 8, "IDAT"))
            compressed.insert (compressed.end(), png.begin() + (ptrdiff_t) at + 8, png.begin() + (ptrdiff_t) (at + 8 + length));
        at += 12 + length;
    }
    const auto rawBytes = (size_t) image.height * ((size_t) image.width * 3 + 1);
    std::vector<uint8_t> raw (rawBytes + 1);
    z_stream stream {};
    ASSERT_EQ (inflateInit (&stream), Z_OK);
    stream.next_in = compressed.data();
    stream.avail_in = (uInt) compressed.size();
    stream.next_out = raw.data();
    stream.avail_out = (uInt) raw.size();
    EXPECT_EQ (inflate (&stream, Z_FINISH), Z_STREAM_END) << what << ": " << (stream.msg != nullptr ? stream.msg : "");
    EXPECT_EQ (stream.total_out, rawBytes) << what;
    inflateEnd (&stream);
}

void expectReadBackAs (const std::vector<uint8_t>& png, const Pixels& image, bool blueFirst, const char* what)
{
    expectStrictlyValid (png, image, what);
    const auto decoded = juce::ImageFileFormat::loadFrom (png.data(), png.size());
    ASSERT_TRUE (decoded.isValid()) << what << ": not a PNG libpng reads";
    ASSERT_EQ (decoded.getWidth(), image.width) << what;
    ASSERT_EQ (decoded.getHeight(), image.height) << what;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
        {
            const auto* p = image.bytes.data() + (ptrdiff_t) y * image.stride + 3 * x;
            const auto expected = blueFirst ? juce::Colour (p[2], p[1], p[0]) : juce::Colour (p[0], p[1], p[2]);
            ASSERT_EQ (decoded.getPixelAt (x, y).getARGB(), expected.getARGB()) << what << ", pixel " << x << ", " << y;
        }
}
} // namespace

TEST (PngEncoder, EveryPixelReadsBackAsItWent)
{
    std::mt19937 random (3);
    const auto noise = [&random] (int, int) { return std::array { (uint8_t) random(), (uint8_t) random(), (uint8_t) random() }; };
    const auto flat = [] (int, int) { return std::array<uint8_t, 3> { 0x12, 0x14, 0x1a }; };
    // Noise whose second row repeats the first, then fresh noise.
    const auto repeatedRow = [] (int x, int y) {
        const auto seed = (uint32_t) x * 2654435761u ^ (uint32_t) (y == 1 ? 0 : y) * 40503u;
        return std::array { (uint8_t) seed, (uint8_t) (seed >> 8), (uint8_t) (seed >> 16) };
    };
    // Panels, a bar per column of varying height, and a run of noise: rows that repeat
    // the one above in part, pixels that repeat the one before, literals between.
    const auto panels = [&random] (int x, int y) {
        if (x > 40 && x < 60)
            return std::array { (uint8_t) random(), (uint8_t) 0, (uint8_t) 0 };
        if (y > 10 + (x * 7) % 23)
            return std::array<uint8_t, 3> { 0x4f, 0xb3, 0xff };
        return x < 120 ? std::array<uint8_t, 3> { 0x1a, 0x1d, 0x25 } : std::array<uint8_t, 3> { 0x12, 0x14, 0x1a };
    };
    struct Case
    {
        const char* what;
        int width, height, padding;
        std::function<std::array<uint8_t, 3> (int, int)> colour;
    };
    const std::vector<Case> cases {
        { "one pixel", 1, 1, 0, flat },
        { "noise, odd sizes, padded rows", 7, 5, 5, noise },
        { "one colour, runs longer than 258", 300, 40, 0, flat },
        { "a row of 259 bytes, one past a whole run, repeated", 86, 3, 0, repeatedRow },
        { "panels, bars and noise", 400, 60, 2, panels },
        { "rows too long to match the one above", 11000, 3, 0, panels },
    };
    for (const auto& c : cases)
        for (const auto blueFirst : { false, true })
        {
            const auto image = makeImage (c.width, c.height, c.padding, blueFirst, c.colour);
            const auto png = encodeRgbPng (image.bytes.data(), c.width, c.height, image.stride, blueFirst);
            expectReadBackAs (png, image, blueFirst, c.what);
        }
}

TEST (PngEncoder, CodesRepeatsAsRunsAndRefusesAnEmptyImage)
{
    // 36 000 bytes of one colour: a few runs a row, not a literal a byte.
    const auto flat = makeImage (300, 40, 0, false, [] (int, int) { return std::array<uint8_t, 3> { 1, 2, 3 }; });
    EXPECT_LT (encodeRgbPng (flat.bytes.data(), 300, 40, flat.stride, false).size(), flat.bytes.size() / 30);
    EXPECT_TRUE (encodeRgbPng (flat.bytes.data(), 0, 40, flat.stride, false).empty());
    EXPECT_TRUE (encodeRgbPng (flat.bytes.data(), 300, 0, flat.stride, false).empty());
}
