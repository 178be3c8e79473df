// The picture's PNG writer, read back by JUCE's PNG reader: every pixel must come back as
// it went in, in either byte order, whatever lies between the rows.
#include "PngEncoder.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <functional>
#include <random>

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

void expectReadBackAs (const std::vector<uint8_t>& png, const Pixels& image, bool blueFirst, const char* what)
{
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
        { "one colour", 300, 40, 0, flat },
        { "panels, bars and noise", 400, 60, 2, panels },
    };
    for (const auto& c : cases)
        for (const auto blueFirst : { false, true })
        {
            const auto image = makeImage (c.width, c.height, c.padding, blueFirst, c.colour);
            const auto png = encodeRgbPng (image.bytes.data(), c.width, c.height, image.stride, blueFirst);
            expectReadBackAs (png, image, blueFirst, c.what);
        }
}

TEST (PngEncoder, RefusesAnEmptyImage)
{
    const std::vector<uint8_t> pixels (300 * 3, 0);
    EXPECT_TRUE (encodeRgbPng (pixels.data(), 0, 1, 900, false).empty());
    EXPECT_TRUE (encodeRgbPng (pixels.data(), 300, 0, 900, false).empty());
}
