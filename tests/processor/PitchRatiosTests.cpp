// The glide's pitch ratios against std::pow (2.0f, ±cents / 1200.0f), to the bit: the
// voices' phases add them up sample after sample, so any ratio one ulp off would move
// the detuned output for good.
#include "processor/PitchRatios.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace
{
constexpr float centsPerOctave = 1200.0f;

// Ratios of `cents`, taken in runs of `runLength` (not a multiple of the function's
// pieces), compared bit for bit with the C library's.
void expectPowBits (const std::vector<float>& cents, std::size_t runLength)
{
    std::vector<float> down (cents.size()), up (cents.size());

    for (std::size_t start = 0; start < cents.size(); start += runLength)
        plumora::pitchRatios (cents.data() + start, down.data() + start, up.data() + start,
                              std::min (runLength, cents.size() - start));

    for (std::size_t i = 0; i < cents.size(); ++i)
    {
        const auto expectedDown = std::pow (2.0f, -cents[i] / centsPerOctave);
        const auto expectedUp = std::pow (2.0f, cents[i] / centsPerOctave);

        // NaN's bits may differ; NaN in is NaN out either way.
        if (std::isnan (expectedUp))
        {
            ASSERT_TRUE (std::isnan (up[i]) && std::isnan (down[i])) << "cents " << cents[i];
            continue;
        }

        ASSERT_EQ (std::bit_cast<std::uint32_t> (down[i]), std::bit_cast<std::uint32_t> (expectedDown))
            << std::hexfloat << "down, cents " << cents[i] << ": " << down[i] << " against " << expectedDown;
        ASSERT_EQ (std::bit_cast<std::uint32_t> (up[i]), std::bit_cast<std::uint32_t> (expectedUp))
            << std::hexfloat << "up, cents " << cents[i] << ": " << up[i] << " against " << expectedUp;
    }
}

// Every 97th float from 0 to 19 cents, the detune table's whole range, and the same
// below 0.
TEST (PitchRatios, MatchThePowOfTheCLibraryAcrossTheDetuneRange)
{
    constexpr std::uint32_t stride = 97;
    constexpr float topCents = 19.0f;
    std::vector<float> cents;

    for (std::uint32_t bits = 0; bits <= std::bit_cast<std::uint32_t> (topCents); bits += stride)
    {
        cents.push_back (std::bit_cast<float> (bits));
        cents.push_back (-std::bit_cast<float> (bits));
    }

    cents.push_back (topCents);
    expectPowBits (cents, 1000);
}

// Inputs where the ratio is close enough to a rounding tie that the double estimate
// rounds one way and the C library's powf the other (found by going through every float
// from 0 to 19 cents), the edges of the table and of the short series, values beyond it,
// and no numbers at all.
TEST (PitchRatios, MatchThePowOfTheCLibraryAtTiesEdgesAndBeyond)
{
    const auto infinity = std::numeric_limits<float>::infinity();
    const std::vector<float> cents { 0x1.94b67ep-4f, 0x1.b571cp-4f, 0x1.b83804p-4f, 0x1.583e5ap-3f, 0x1.583e5cp-3f,
                                     0.0f, -0.0f, std::numeric_limits<float>::denorm_min(), 1.8f, 4.5f, 9.5f, 19.0f,
                                     37.5f, -37.5f, 37.6f, 100.0f, 1200.0f, -2400.0f, 1.0e6f, infinity, -infinity,
                                     std::numeric_limits<float>::quiet_NaN() };

    for (const auto runLength : { std::size_t { 1 }, std::size_t { 7 }, cents.size() })
        expectPowBits (cents, runLength);
}
} // namespace
