// The vector units' own maths against the C library's in double precision, on each
// vector unit this build and processor have: the tanh (a rational function) over every
// float of the range the saturator drives it through, and the powf (exp2 of a log2) over
// the warmth powers and decibel gains the warmth ramp asks of it, and the cos over the
// crossfade windows' turn. The plain unit's maths
// are the C library's.
#include "engine/OnEachUnit.h"
#include "engine/VectorKernels.h"
#include "engine/WarmthStage.h"
#include "engine/kernels/ExpLog2.h"
#include "engine/kernels/RationalTanh.h"
#include "engine/kernels/ShortCos.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace
{
using plumora::vector::Unit;
namespace rational = plumora::vector::kernels::rationalTanh;

// The saturator's input is drive (at most +9 dB) times a signal that may run 12 dB over
// full scale, plus a small bias: well inside +-12. Beyond it the function is constant.
constexpr float rangeEnd = 12.0f;
constexpr std::size_t chunk = 1 << 16;

class VectorMaths : public ::testing::TestWithParam<Unit>
{
protected:
    void SetUp() override
    {
        plumora::vector::limitUnit (GetParam());

        if (plumora::vector::activeUnit() != GetParam())
            GTEST_SKIP() << "this build or processor lacks the unit";
    }

    void TearDown() override { plumora::vector::limitUnit (plumora::vector::widestUnit()); }
};

// Every non-negative float up to rangeEnd, a chunk at a time; by the odd symmetry checked
// below, that covers the negative ones too.
TEST_P (VectorMaths, TanhIsWithinItsBoundForEveryFloatInRange)
{
    if (GetParam() == Unit::plain)
        GTEST_SKIP() << "the plain unit runs the C library's tanh";

    const auto last = std::bit_cast<std::uint32_t> (rangeEnd);
    std::vector<float> values (chunk);
    double worstError = 0.0;
    float worstAt = 0.0f;
    std::uint64_t belowThresholdNotExact = 0;

    for (std::uint64_t first = 0; first <= last; first += chunk)
    {
        const auto count = static_cast<std::size_t> (std::min<std::uint64_t> (chunk, last - first + 1));

        for (std::size_t k = 0; k < count; ++k)
            values[k] = std::bit_cast<float> (static_cast<std::uint32_t> (first + k));

        plumora::vector::tanhInPlace (values.data(), count);

        for (std::size_t k = 0; k < count; ++k)
        {
            const auto x = std::bit_cast<float> (static_cast<std::uint32_t> (first + k));

            if (x < rational::passThroughBelow)
            {
                // tanh (x) rounds to x there, and the units return x itself.
                belowThresholdNotExact += std::bit_cast<std::uint32_t> (values[k]) == std::bit_cast<std::uint32_t> (x) ? 0u : 1u;
                continue;
            }

            const auto error = std::abs (static_cast<double> (values[k]) - std::tanh (static_cast<double> (x)));

            if (error > worstError)
            {
                worstError = error;
                worstAt = x;
            }
        }
    }

    EXPECT_EQ (belowThresholdNotExact, 0u);
    EXPECT_LE (worstError, rational::tanhErrorBound) << "worst at x = " << worstAt;
}

TEST_P (VectorMaths, TanhIsOddSaturatesAndPassesNaNOn)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> inputs { 0.0f, 1.0e-30f, 3.0e-4f, 0.1f, 0.5f, 1.0f, 2.5f, 5.126f, 7.9f, 8.0f, 20.0f, 1.0e30f, inf };

    auto positive = inputs;
    auto negative = inputs;
    for (auto& x : negative)
        x = -x;

    plumora::vector::tanhInPlace (positive.data(), positive.size());
    plumora::vector::tanhInPlace (negative.data(), negative.size());

    for (std::size_t k = 0; k < inputs.size(); ++k)
    {
        EXPECT_EQ (std::bit_cast<std::uint32_t> (negative[k]), std::bit_cast<std::uint32_t> (-positive[k])) << "x = " << inputs[k];
        EXPECT_LE (positive[k], 1.0f) << "x = " << inputs[k];
    }

    EXPECT_NEAR (positive.back(), 1.0f, rational::tanhErrorBound);

    // A NaN must reach the warmth stage's filters, whose check then resets them.
    std::vector<float> nan (5, std::numeric_limits<float>::quiet_NaN());
    plumora::vector::tanhInPlace (nan.data(), nan.size());
    for (const auto y : nan)
        EXPECT_TRUE (std::isnan (y));
}

// The crossfade windows' arguments are 2 pi times a phase in [0, 1); every 61st float of
// -2 pi ... 2 pi is checked, a stride prime to the mantissa's patterns.
TEST_P (VectorMaths, CosIsWithinItsBoundOverTwoTurns)
{
    if (GetParam() == Unit::plain)
        GTEST_SKIP() << "the plain unit runs the C library's cos";

    constexpr float twoPi = 6.2831855f;
    constexpr std::uint32_t stride = 61;
    std::vector<float> arguments;
    for (auto bits = std::uint32_t { 0 }; bits <= std::bit_cast<std::uint32_t> (twoPi); bits += stride)
    {
        arguments.push_back (std::bit_cast<float> (bits));
        arguments.push_back (-std::bit_cast<float> (bits));
    }

    auto cosines = arguments;
    plumora::vector::cosInPlace (cosines.data(), cosines.size());

    double worst = 0.0;
    float worstAt = 0.0f;
    for (std::size_t k = 0; k < arguments.size(); ++k)
    {
        const auto error = std::abs (static_cast<double> (cosines[k]) - std::cos (static_cast<double> (arguments[k])));
        if (error > worst)
        {
            worst = error;
            worstAt = arguments[k];
        }
    }

    EXPECT_LE (worst, plumora::vector::kernels::shortCos::cosErrorBound) << "worst at x = " << worstAt;
    EXPECT_EQ (cosines[0], 1.0f) << "cos (0)";
}

// The relative error of pow (b, e) may grow with |e * log2 (b)|, the exponent of 2 that
// the float must carry: (4 + |y|) float epsilons, with a margin of two.
double powBound (double base, double exponent)
{
    return (4.0 + std::abs (exponent * std::log2 (base))) * std::numeric_limits<float>::epsilon();
}

double relativeError (float value, double expected) { return std::abs (static_cast<double> (value) - expected) / expected; }

TEST_P (VectorMaths, PowOfWarmthIsWithinItsBound)
{
    if (GetParam() == Unit::plain)
        GTEST_SKIP() << "the plain unit runs the C library's powf";

    // Every 61st float from 2^-20 up to 1: all the warmth amounts a ramp passes through
    // but its last few steps to 0, a stride prime to the mantissa's patterns.
    constexpr float smallest = 1.0f / 1048576.0f;
    constexpr std::uint32_t stride = 61;
    std::vector<float> bases;
    for (auto bits = std::bit_cast<std::uint32_t> (smallest); bits <= std::bit_cast<std::uint32_t> (1.0f); bits += stride)
        bases.push_back (std::bit_cast<float> (bits));
    bases.push_back (1.0f);

    for (const auto exponent : { WarmthStage::driveExponent, WarmthStage::biasExponent, WarmthStage::blendExponent,
                                 WarmthStage::lowShelfExponent, WarmthStage::highShelfExponent, WarmthStage::lowPassExponent })
    {
        auto powers = bases;
        plumora::vector::powOfBasesInPlace (powers.data(), exponent, powers.size());

        double worst = 0.0;
        float worstAt = 0.0f;
        for (std::size_t k = 0; k < bases.size(); ++k)
        {
            const auto expected = std::pow (static_cast<double> (bases[k]), static_cast<double> (exponent));
            const auto share = relativeError (powers[k], expected) / powBound (bases[k], exponent);
            if (share > worst)
            {
                worst = share;
                worstAt = bases[k];
            }
        }

        EXPECT_LE (worst, 1.0) << "exponent " << exponent << ", worst at base " << worstAt;
        EXPECT_EQ (powers.back(), 1.0f) << "1 to any power";
    }

    std::vector<float> zeros (3, 0.0f);
    plumora::vector::powOfBasesInPlace (zeros.data(), WarmthStage::blendExponent, zeros.size());
    for (const auto z : zeros)
        EXPECT_EQ (std::bit_cast<std::uint32_t> (z), 0u) << "a ramp that ends at warmth 0 ends at exactly 0";
}

TEST_P (VectorMaths, PowOfTenIsWithinItsBound)
{
    if (GetParam() == Unit::plain)
        GTEST_SKIP() << "the plain unit runs the C library's powf";

    // Every 61st float between -2 and 2: decibels / 20 of every gain the ramp sets, and
    // far beyond; 0 gives exactly 1.
    std::vector<float> exponents;
    for (auto bits = std::uint32_t { 0 }; bits <= std::bit_cast<std::uint32_t> (2.0f); bits += 61)
    {
        exponents.push_back (std::bit_cast<float> (bits));
        exponents.push_back (-std::bit_cast<float> (bits));
    }

    auto gains = exponents;
    plumora::vector::powInPlace (10.0f, gains.data(), gains.size());

    double worst = 0.0;
    float worstAt = 0.0f;
    for (std::size_t k = 0; k < exponents.size(); ++k)
    {
        const auto share = relativeError (gains[k], std::pow (10.0, static_cast<double> (exponents[k]))) / powBound (10.0, exponents[k]);
        if (share > worst)
        {
            worst = share;
            worstAt = exponents[k];
        }
    }

    EXPECT_LE (worst, 1.0) << "worst at exponent " << worstAt;
    EXPECT_EQ (gains[0], 1.0f) << "10 to the 0";
}

INSTANTIATE_TEST_SUITE_P (EachUnit, VectorMaths, plumora::test::allUnits,
                          [] (const ::testing::TestParamInfo<Unit>& test) { return plumora::test::unitName (test.param); });
} // namespace
