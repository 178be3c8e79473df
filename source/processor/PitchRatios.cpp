#include "PitchRatios.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace
{
constexpr float centsPerOctave = 1200.0f;
// The series below serves up to a 32nd of an octave (37.5 cents) either way; the
// detune table ends at 19.
constexpr float maxSeriesOctaves = 1.0f / 32.0f;
constexpr double ln2 = 0.6931471805599453;
// The estimate stands only if every value within this relative distance of it rounds to
// the same float. The series and its rounding come within 2^-50 of 2^y, the C library's
// powf (glibc's) within 1.7 * 2^-34 before it rounds: checked over every float from 0 to
// 19 cents, where the margin leaves about one ratio in a hundred to std::pow.
constexpr double roundingMargin = 0x1p-31;
constexpr std::size_t pieceLength = 64;

// 1 / n!, n = 2 ... 7: e^x = even + odd, e^-x = even - odd.
constexpr double inverseFactorial2 = 1.0 / 2.0;
constexpr double inverseFactorial3 = 1.0 / 6.0;
constexpr double inverseFactorial4 = 1.0 / 24.0;
constexpr double inverseFactorial5 = 1.0 / 120.0;
constexpr double inverseFactorial6 = 1.0 / 720.0;
constexpr double inverseFactorial7 = 1.0 / 5040.0;

// 1 where values within the margin of `estimate` (positive) round to different floats.
// A number rather than a bool, so that the caller can combine them without branches.
std::uint8_t roundsEitherWay (double estimate) noexcept
{
    return static_cast<float> (estimate * (1.0 - roundingMargin)) < static_cast<float> (estimate * (1.0 + roundingMargin)) ? 1 : 0;
}
} // namespace

void plumora::pitchRatios (const float* cents, float* down, float* up, std::size_t count) noexcept
{
    for (std::size_t done = 0; done < count; done += pieceLength)
    {
        const auto length = std::min (pieceLength, count - done);
        const auto* c = cents + done;
        auto* d = down + done;
        auto* u = up + done;
        std::array<std::uint8_t, pieceLength> unsure {};
        std::uint8_t anyUnsure = 0;

        // Branch-free, so that it runs a vector at a time.
        for (std::size_t i = 0; i < length; ++i)
        {
            const auto octaves = c[i] / centsPerOctave;
            const auto x = static_cast<double> (octaves) * ln2;
            const auto x2 = x * x;
            const auto even = 1.0 + x2 * (inverseFactorial2 + x2 * (inverseFactorial4 + x2 * inverseFactorial6));
            const auto odd = x * (1.0 + x2 * (inverseFactorial3 + x2 * (inverseFactorial5 + x2 * inverseFactorial7)));
            const auto rise = even + odd;
            const auto fall = even - odd;

            u[i] = static_cast<float> (rise);
            d[i] = static_cast<float> (fall);

            // Also 1 for NaN cents.
            const std::uint8_t outOfRange = std::abs (octaves) <= maxSeriesOctaves ? 0 : 1;
            unsure[i] = static_cast<std::uint8_t> (outOfRange | roundsEitherWay (rise) | roundsEitherWay (fall));
            anyUnsure |= unsure[i];
        }

        if (anyUnsure == 0)
            continue;

        for (std::size_t i = 0; i < length; ++i)
        {
            if (unsure[i] != 0)
            {
                u[i] = std::pow (2.0f, c[i] / centsPerOctave);
                d[i] = std::pow (2.0f, -c[i] / centsPerOctave);
            }
        }
    }
}
