// The window's artwork as it ships (BinaryData::PLUMORA_png): its format, what lies under
// each control the editor draws over it, and that plumora-artwork reproduces it.

#include "support/TargetProgram.h"

#include <BinaryData.h>

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>

namespace
{
constexpr int artworkWidth = 1449;
constexpr int artworkHeight = 1086;

juce::Image decodeShippedArtwork()
{
    return juce::ImageFileFormat::loadFrom (BinaryData::PLUMORA_png, (size_t) BinaryData::PLUMORA_pngSize);
}

const juce::Image& shippedArtwork()
{
    static const auto image = decodeShippedArtwork();
    return image;
}

juce::uint32 readBigEndian32 (const unsigned char* bytes)
{
    return (juce::uint32) bytes[0] << 24 | (juce::uint32) bytes[1] << 16
           | (juce::uint32) bytes[2] << 8 | (juce::uint32) bytes[3];
}

//==============================================================================
TEST (ArtworkFile, IsAnEightBitRgbaPngOfTheWindowArtworkSize)
{
    // The IHDR chunk comes first, right after the signature; JUCE's decoder would hide
    // the stored colour type, so read it from the bytes.
    constexpr std::array<unsigned char, 8> signature { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
    const auto* bytes = reinterpret_cast<const unsigned char*> (BinaryData::PLUMORA_png);
    ASSERT_GT (BinaryData::PLUMORA_pngSize, 33);

    EXPECT_TRUE (std::equal (signature.begin(), signature.end(), bytes));
    EXPECT_EQ (std::string (reinterpret_cast<const char*> (bytes + 12), 4), "IHDR");
    EXPECT_EQ (readBigEndian32 (bytes + 16), (juce::uint32) artworkWidth);
    EXPECT_EQ (readBigEndian32 (bytes + 20), (juce::uint32) artworkHeight);
    EXPECT_EQ (bytes[24], 8) << "bit depth";
    EXPECT_EQ (bytes[25], 6) << "colour type (6 is RGBA)";
}

TEST (ArtworkFile, DecodesToAFullyOpaqueImage)
{
    const auto& image = shippedArtwork();
    ASSERT_TRUE (image.isValid());
    ASSERT_EQ (image.getWidth(), artworkWidth);
    ASSERT_EQ (image.getHeight(), artworkHeight);

    int translucent = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 255)
                ++translucent;

    EXPECT_EQ (translucent, 0);
}

//==============================================================================
// What lies under each control. The rectangles are where the editor's controls land once
// the artwork is stretched to the 507 x 380 window.
bool isCloudYellow (juce::Colour c)
{
    const auto hue = c.getHue() * 360.0f;
    return hue >= 38.0f && hue <= 62.0f && c.getSaturation() >= 0.3f && c.getBrightness() >= 0.7f;
}

bool isTrunkPink (juce::Colour c)
{
    const auto hue = c.getHue() * 360.0f;
    return (hue >= 330.0f || hue <= 10.0f) && c.getSaturation() >= 0.2f && c.getBrightness() >= 0.55f;
}

// A pixel this far from its area's mean luma is a mark, not grain.
constexpr double outlierLevels = 24.0;

struct Patch
{
    juce::Colour mean;
    float lumaDeviation = 0.0f; // standard deviation, 0..255
    float outlierShare = 0.0f;  // share of pixels more than outlierLevels from the mean luma
};

float luma (juce::Colour c)
{
    return 0.299f * (float) c.getRed() + 0.587f * (float) c.getGreen() + 0.114f * (float) c.getBlue();
}

Patch measure (const juce::Image& image, juce::Rectangle<int> area)
{
    double r = 0.0, g = 0.0, b = 0.0, l = 0.0, ll = 0.0;
    const auto count = (double) area.getWidth() * area.getHeight();

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            const auto v = (double) luma (c);
            r += c.getRed();
            g += c.getGreen();
            b += c.getBlue();
            l += v;
            ll += v * v;
        }
    }

    const auto meanLuma = l / count;
    int outliers = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (std::abs ((double) luma (image.getPixelAt (x, y)) - meanLuma) > outlierLevels)
                ++outliers;

    Patch patch;
    patch.mean = juce::Colour ((juce::uint8) juce::roundToInt (r / count),
                               (juce::uint8) juce::roundToInt (g / count),
                               (juce::uint8) juce::roundToInt (b / count));
    patch.lumaDeviation = (float) std::sqrt (juce::jmax (0.0, ll / count - meanLuma * meanLuma));
    patch.outlierShare = (float) (outliers / count);
    return patch;
}

/** The spread between the darkest and lightest 8 x 8 block of an area: grain averages
    out within a block, while a crease, an edge or a shape does not. */
float blockMeanRange (const juce::Image& image, juce::Rectangle<int> area)
{
    constexpr int block = 8;
    auto darkest = 255.0f;
    auto lightest = 0.0f;

    for (int by = area.getY(); by + block <= area.getBottom(); by += block)
    {
        for (int bx = area.getX(); bx + block <= area.getRight(); bx += block)
        {
            auto sum = 0.0f;

            for (int y = by; y < by + block; ++y)
                for (int x = bx; x < bx + block; ++x)
                    sum += luma (image.getPixelAt (x, y));

            const auto mean = sum / (float) (block * block);
            darkest = juce::jmin (darkest, mean);
            lightest = juce::jmax (lightest, mean);
        }
    }

    return lightest - darkest;
}

float shareOf (const juce::Image& image, juce::Rectangle<int> area, const std::function<bool (juce::Colour)>& test)
{
    int hits = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (test (image.getPixelAt (x, y)))
                ++hits;

    return (float) hits / (float) (area.getWidth() * area.getHeight());
}

enum class Ground
{
    plainCard, // the bare card: light, warm, unpatterned
    cloud,     // the middle of the yellow cloud, calm enough for the flame and caption
    trunk      // the pink trunk, from its top to near its bottom
};

struct RegionCase
{
    const char* name;
    juce::Rectangle<int> area;
    Ground ground;
};

void PrintTo (const RegionCase& c, std::ostream* os) { *os << c.name; }

class ArtworkRegion : public ::testing::TestWithParam<RegionCase>
{};

void expectPlainCard (const juce::Image& image, juce::Rectangle<int> area)
{
    const auto patch = measure (image, area);
    const auto hue = patch.mean.getHue() * 360.0f;

    // Cream or kraft: a light, weakly saturated orange-yellow.
    EXPECT_GE (patch.mean.getBrightness(), 0.8f) << patch.mean.toDisplayString (false);
    EXPECT_GE (hue, 25.0f) << patch.mean.toDisplayString (false);
    EXPECT_LE (hue, 55.0f) << patch.mean.toDisplayString (false);
    EXPECT_GE (patch.mean.getSaturation(), 0.08f) << patch.mean.toDisplayString (false);
    EXPECT_LE (patch.mean.getSaturation(), 0.3f) << patch.mean.toDisplayString (false);

    // Plain: grain only, no crease, edge or shape for a knob or plate to fight with.
    EXPECT_LE (patch.lumaDeviation, 5.0f);
    EXPECT_LE (patch.outlierShare, 0.002f);
    EXPECT_LE (blockMeanRange (image, area), 14.0f);
}

void expectCloud (const juce::Image& image, juce::Rectangle<int> area)
{
    EXPECT_GE (shareOf (image, area, isCloudYellow), 0.97f);

    // The flame (0xffffd04a to 0xffef4770) and the dark brown caption need a light,
    // even ground.
    const auto patch = measure (image, area);
    EXPECT_GE (patch.mean.getBrightness(), 0.9f) << patch.mean.toDisplayString (false);
    EXPECT_LE (patch.lumaDeviation, 8.0f);
}

void expectTrunk (const juce::Image& image, juce::Rectangle<int> area)
{
    // Band by band, so a trunk that starts late or stops early fails at its end.
    constexpr int bands = 8;
    const auto bandHeight = area.getHeight() / bands;

    for (int band = 0; band < bands; ++band)
    {
        const auto strip = area.withY (area.getY() + band * bandHeight).withHeight (bandHeight);
        EXPECT_GE (shareOf (image, strip, isTrunkPink), 0.95f) << "band " << band << " from the top";
    }

    // The tick marks and numerals (0xaa5b3529) need an even ground.
    EXPECT_LE (measure (image, area).lumaDeviation, 10.0f);
}

TEST_P (ArtworkRegion, ShowsWhatTheControlNeedsUnderIt)
{
    const auto& image = shippedArtwork();
    ASSERT_EQ (image.getBounds(), juce::Rectangle<int> (artworkWidth, artworkHeight));

    const auto& region = GetParam();

    switch (region.ground)
    {
        case Ground::plainCard:
            expectPlainCard (image, region.area);
            break;
        case Ground::cloud:
            expectCloud (image, region.area);
            break;
        case Ground::trunk:
            expectTrunk (image, region.area);
            break;
    }
}

INSTANTIATE_TEST_SUITE_P (ControlsOverTheCard, ArtworkRegion, ::testing::Values (RegionCase { "mixKnob", { 37, 31, 183, 183 }, Ground::plainCard }, RegionCase { "dryWetPlate", { 37, 203, 183, 51 }, Ground::plainCard }, RegionCase { "outputKnob", { 1263, 29, 163, 163 }, Ground::plainCard }, RegionCase { "outputPlate", { 1252, 197, 177, 51 }, Ground::plainCard }, RegionCase { "warmthSlider", { 660, 392, 129, 251 }, Ground::cloud }, RegionCase { "detuneSlider", { 617, 660, 206, 392 }, Ground::trunk }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (ArtworkLogo, StandsInkDarkAcrossTheTopBetweenTheKnobs)
{
    const auto& image = shippedArtwork();
    ASSERT_TRUE (image.isValid());

    // The plum letters lie between the knobs (which end at x = 220 and start at 1263).
    const auto isInk = [] (juce::Colour c) { return c.getBrightness() < 0.55f && c.getSaturation() > 0.25f; };
    const auto between = juce::Rectangle<int> (300, 60, 850, 150);
    EXPECT_GE (shareOf (image, between, isInk), 0.2f);

    // It spans the strip: its left and right quarters both carry letters.
    const auto quarter = between.getWidth() / 4;
    EXPECT_GE (shareOf (image, between.withWidth (quarter), isInk), 0.1f);
    EXPECT_GE (shareOf (image, between.withTrimmedLeft (3 * quarter), isInk), 0.1f);
}

//==============================================================================
// The committed file and the generator must never drift apart.
int runGenerator (const juce::StringArray& arguments)
{
    juce::ChildProcess generator;
    juce::StringArray command;
    for (const auto& word : plumora::test::commandFor (PLUMORA_ARTWORK_GENERATOR))
        command.add (word);
    command.addArray (arguments);

    if (! generator.start (command, juce::ChildProcess::wantStdErr))
        return -1;

    constexpr int generatorTimeoutMs = 120000;

    if (! generator.waitForProcessToFinish (generatorTimeoutMs))
    {
        generator.kill();
        return -1;
    }

    return (int) generator.getExitCode();
}

TEST (ArtworkGenerator, ReproducesTheCommittedArtworkPixelForPixel)
{
#if ! defined(__x86_64__)
    // The committed file is painted on x86-64, and only there is it promised to the
    // pixel: elsewhere the maths library rounds some float functions differently (glibc's
    // atan2f on aarch64, for one), which moves the paper's creases and shades; there nine
    // pixels in ten differ, by up to 48 levels. The module ships the committed file on
    // every CPU, and the checks of that file above run everywhere.
    GTEST_SKIP() << "the artwork is reproduced to the pixel only on x86-64, where it is made";
#endif
    const juce::TemporaryFile output (".png");
    ASSERT_EQ (runGenerator ({ "--out", output.getFile().getFullPathName() }), 0);

    const auto regenerated = juce::ImageFileFormat::loadFrom (output.getFile());
    const auto committed = juce::ImageFileFormat::loadFrom (juce::File (PLUMORA_ARTWORK_FILE));
    ASSERT_TRUE (regenerated.isValid());
    ASSERT_TRUE (committed.isValid());
    ASSERT_EQ (regenerated.getBounds(), committed.getBounds());

    int differing = 0;
    juce::Point<int> first;

    for (int y = 0; y < committed.getHeight(); ++y)
    {
        for (int x = 0; x < committed.getWidth(); ++x)
        {
            if (regenerated.getPixelAt (x, y) != committed.getPixelAt (x, y) && differing++ == 0)
                first = { x, y };
        }
    }

    EXPECT_EQ (differing, 0) << "first at " << first.toString()
                             << "; regenerate with plumora-artwork --out resources/PLUMORA.png";
}

TEST (ArtworkGenerator, AcceptsTheOutputFileAfterAnEqualsSign)
{
    const juce::TemporaryFile output (".png");
    ASSERT_EQ (runGenerator ({ "--out=" + output.getFile().getFullPathName() }), 0);
    EXPECT_TRUE (juce::ImageFileFormat::loadFrom (output.getFile()).isValid());
}

TEST (ArtworkGenerator, FailsWithoutAWritableOutputFile)
{
    // A plain file cannot be the folder of the output.
    const juce::TemporaryFile blocker;
    ASSERT_TRUE (blocker.getFile().create().wasOk());
    const auto unwritable = blocker.getFile().getChildFile ("artwork.png").getFullPathName();

    for (const auto& arguments : { juce::StringArray {},
                                   juce::StringArray { "--out" },
                                   juce::StringArray { "--out", "--verbose" },
                                   juce::StringArray { "--out", unwritable } })
    {
        EXPECT_NE (runGenerator (arguments), 0) << arguments.joinIntoString (" ");
    }
}
} // namespace
