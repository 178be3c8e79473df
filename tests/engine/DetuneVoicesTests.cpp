// The two pitch-shifting voices driven as the signal chain drives them: write the
// input, ask both voices for a sample, advance.
#include "engine/DetuneVoices.h"
#include "engine/SignalAnalysis.h"
#include "engine/VoiceSteps.h"

#include <gtest/gtest.h>

#include <memory>
#include <tuple>

namespace
{
using namespace plumora::test;

constexpr double rate = 48000.0;
constexpr std::size_t centre = 1088;

struct VoiceOutput
{
    std::vector<float> left, right;
};

// Feeds the same input to both voices; voice 0 shifts by ratioLeft, voice 1 by ratioRight.
VoiceOutput run (DetuneVoices& voices, const std::vector<float>& input, float ratioLeft, float ratioRight)
{
    VoiceOutput out { std::vector<float> (input.size()), std::vector<float> (input.size()) };
    for (std::size_t i = 0; i < input.size(); ++i)
    {
        std::tie (out.left[i], out.right[i]) = stepVoices (voices, input[i], input[i], ratioLeft, ratioRight);
    }
    return out;
}

std::unique_ptr<DetuneVoices> freshVoices()
{
    auto v = std::make_unique<DetuneVoices>(); // 128 KiB of history: keep it off the stack
    v->reset();
    return v;
}

float ratioForCents (float cents) { return std::pow (2.0f, cents / 1200.0f); }

struct PitchCase
{
    int step;
    float cents;
};

class DetunePitch : public ::testing::TestWithParam<PitchCase>
{};

// A 1 kHz tone comes out lower on the left and higher on the right by the step's cents.
TEST_P (DetunePitch, ShiftsLeftDownAndRightUpByTheStepsCents)
{
    const auto cents = GetParam().cents;
    auto voices = freshVoices();
    const auto out = run (*voices, sine (1000.0, rate, 24000), ratioForCents (-cents), ratioForCents (cents));

    const auto expectedLeft = 1000.0 * std::pow (2.0, -cents / 1200.0);
    const auto expectedRight = 1000.0 * std::pow (2.0, cents / 1200.0);
    // A fifth of a second early in the sweep, while one tap dominates the crossfade.
    const auto left = estimateFrequency (out.left, 1200, 9600, rate);
    const auto right = estimateFrequency (out.right, 1200, 9600, rate);
    EXPECT_NEAR (left, expectedLeft, 0.1) << "step " << GetParam().step;
    EXPECT_NEAR (right, expectedRight, 0.1) << "step " << GetParam().step;
}

INSTANTIATE_TEST_SUITE_P (Steps, DetunePitch,
                          ::testing::Values (PitchCase { 1, 0.0f }, PitchCase { 2, 1.8f }, PitchCase { 3, 4.5f },
                                             PitchCase { 4, 9.5f }, PitchCase { 5, 19.0f }));

class UnityPath : public ::testing::TestWithParam<float>
{};

// A ratio of 1, or within 1e-7 of it, is a plain delay of the centre delay, and the
// phase stays where it was.
TEST_P (UnityPath, IsTheInputDelayedByExactly1088Samples)
{
    auto voices = freshVoices();
    const auto input = noise (6000, 7);
    const auto out = run (*voices, input, GetParam(), GetParam());

    for (std::size_t i = 0; i < input.size(); ++i)
    {
        const auto expected = i >= centre ? input[i - centre] : 0.0f;
        ASSERT_EQ (out.left[i], expected) << i;
        ASSERT_EQ (out.right[i], expected) << i;
    }
    EXPECT_EQ (voices->phase[0], 0.0f);
    EXPECT_EQ (voices->phase[1], 0.0f);
}

INSTANTIATE_TEST_SUITE_P (Ratios, UnityPath, ::testing::Values (1.0f, 1.0f + 5.0e-8f, 1.0f - 5.0e-8f));

// Leaving unity from a fresh phase continues the same 1088-sample delay: no click.
TEST (DetuneVoices, StartsShiftingSeamlesslyFromUnity)
{
    auto voices = freshVoices();
    const auto input = sine (997.0, rate, 8000);
    const std::vector<float> before (input.begin(), input.begin() + 4000);
    const std::vector<float> after (input.begin() + 4000, input.end());
    run (*voices, before, 1.0f, 1.0f);
    const auto shifted = run (*voices, after, ratioForCents (-19.0f), ratioForCents (19.0f));

    // Off only by the first phase step: 0.011 samples of the tone's slope (about 0.0014).
    EXPECT_NEAR (shifted.left[0], input[4000 - centre], 2.0e-3);
    EXPECT_NEAR (shifted.right[0], input[4000 - centre], 2.0e-3);
    // The largest sample-to-sample step stays that of the (1 % higher) tone itself.
    const auto toneStep = 2.0 * std::sin (twoPi * 997.0 / rate / 2.0);
    double largestStep = 0.0;
    for (std::size_t i = 1; i < 64; ++i)
        largestStep = std::max ({ largestStep, std::abs (double (shifted.left[i] - shifted.left[i - 1])),
                                  std::abs (double (shifted.right[i] - shifted.right[i - 1])) });
    EXPECT_LT (largestStep, toneStep * 1.02);
}

struct ConstantCase
{
    float value;
    float cents;
};

class ConstantInput : public ::testing::TestWithParam<ConstantCase>
{};

// Interpolation and crossfade weights each sum to one: a constant stays that constant,
// through a whole tap sweep including both jumps; silence stays exact silence.
TEST_P (ConstantInput, ComesOutUnchangedAtEveryRatio)
{
    const auto [value, cents] = GetParam();
    auto voices = freshVoices();
    // Long enough for every tap to wrap once at 19 cents (about 186,000 samples per sweep)
    const auto out = run (*voices, std::vector<float> (200000, value), ratioForCents (-cents), ratioForCents (cents));

    double worst = 0.0;
    for (std::size_t i = 2200; i < out.left.size(); ++i)
        worst = std::max ({ worst, std::abs (double (out.left[i] - value)), std::abs (double (out.right[i] - value)) });
    if (cents <= 0.0f || std::abs (value) <= 0.0f)
        EXPECT_EQ (worst, 0.0);
    else
        EXPECT_LT (worst, 1.0e-5 * std::abs (value));
}

INSTANTIATE_TEST_SUITE_P (Values, ConstantInput,
                          ::testing::Values (ConstantCase { 1.0f, 0.0f }, ConstantCase { 1.0f, 19.0f },
                                             ConstantCase { -0.5f, 4.5f }, ConstantCase { 0.0f, 19.0f }));

struct ReadCase
{
    const char* name;
    std::uint64_t writeIndex;
    float delay;
    double expected; // from a history that holds its own slot number in every slot
};

// Lagrange value through slots i - 1, i, i + 1 holding values a, b, c, at fraction f.
constexpr double lagrange (double a, double b, double c, double f)
{
    return (1.0 - f * f) * b + (f - 1.0) * 0.5 * f * a + (f + 1.0) * 0.5 * f * c;
}

class ReadDelayed : public ::testing::TestWithParam<ReadCase>
{};

TEST_P (ReadDelayed, ClampsTheDelayAndWrapsAroundTheHistory)
{
    auto voices = freshVoices();
    for (std::size_t k = 0; k < DetuneVoices::historyLength; ++k)
        voices->history[0][k] = static_cast<float> (k);
    voices->writeIndex = GetParam().writeIndex;

    EXPECT_NEAR (voices->readDelayed (0, GetParam().delay), GetParam().expected, 1.0e-2) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P (
    Cases, ReadDelayed,
    ::testing::Values (ReadCase { "whole delay", 5000, 100.0f, 4900.0 },
                       ReadCase { "fraction", 5000, 100.25f, lagrange (4898.0, 4899.0, 4900.0, 0.75) },
                       ReadCase { "below one reads as one", 5000, 0.5f, 4999.0 },
                       ReadCase { "zero reads as one", 5000, 0.0f, 4999.0 },
                       ReadCase { "above the limit reads as 16381", 16383, 20000.0f, 2.0 },
                       ReadCase { "wraps below slot zero", 0, 1.0f, 16383.0 },
                       ReadCase { "slot 16383 takes its next from slot 0", 1, 1.5f, lagrange (16382.0, 16383.0, 0.0, 0.5) },
                       ReadCase { "slot 0 takes its previous from 16383", 2, 1.75f, lagrange (16383.0, 0.0, 1.0, 0.25) }),
    [] (const auto& testInfo) { return std::to_string (testInfo.index); });
} // namespace
