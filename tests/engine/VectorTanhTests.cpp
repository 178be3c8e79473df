// The vector units' tanh (a rational function, not SLEEF's) against the C library's
// double tanh over every float of the range the saturator drives it through, on each
// vector unit this build and processor have. The plain unit's tanh is the C library's.
#include "engine/VectorKernels.h"
#include "engine/kernels/RationalTanh.h"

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

class VectorTanh : public ::testing::TestWithParam<Unit>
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
TEST_P (VectorTanh, IsWithinItsBoundOfTanhForEveryFloatInRange)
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

TEST_P (VectorTanh, IsOddSaturatesAndPassesNaNOn)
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

INSTANTIATE_TEST_SUITE_P (EachUnit, VectorTanh, ::testing::Values (Unit::plain, Unit::sse, Unit::avx2, Unit::avx512, Unit::neon),
                          [] (const ::testing::TestParamInfo<Unit>& test) {
    switch (test.param)
    {
        case Unit::plain:
            return "Plain";
        case Unit::sse:
            return "Sse";
        case Unit::avx2:
            return "Avx2";
        case Unit::avx512:
            return "Avx512";
        case Unit::neon:
            return "Neon";
    }
    return "Unknown";
});
} // namespace
