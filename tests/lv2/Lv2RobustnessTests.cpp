// What LV2 hosts get away with: blocks longer than they announced, a mono track wired
// into both inputs, optional ports left unconnected, and patch:Set messages naming no
// parameter or carrying values no parameter can take. Each gets a safe result.
#include "Lv2Signals.h"

#include <gtest/gtest.h>

namespace
{
using namespace plumora::lv2test;
using plumora::test::estimateFrequency;
using plumora::test::sine;

constexpr double rate = 48000.0;

TEST (Lv2Robustness, BlocksLongerThanAnnouncedSoundAsInAnnouncedBlocks)
{
    constexpr std::uint32_t announced = 256, given = 4096;
    Lv2Plumora longBlocks (rate, announced), fitting (rate, announced);
    ASSERT_TRUE (longBlocks.isValid());
    ASSERT_TRUE (fitting.isValid());
    for (auto* plugin : { &longBlocks, &fitting })
    {
        plugin->set ("detune", 3.0f);
        plugin->set ("warmth", 40.0f);
    }

    const auto input = stereoNoise (8 * given);
    const auto expected = fitting.process (input, announced);
    const auto output = longBlocks.process (input, given);
    EXPECT_LT (distance (output.left, expected.left), 1.0e-5f);
    EXPECT_LT (distance (output.right, expected.right), 1.0e-5f);
    EXPECT_EQ (longBlocks.latencyPort(), static_cast<float> (latency));
}

TEST (Lv2Robustness, AMonoTrackInBothInputsComesBackInPlace)
{
    Lv2Plumora plugin (rate, hostBlock, { .mono = true });
    ASSERT_TRUE (plugin.isValid());
    const auto input = plumora::test::noise (24000, 3);
    const auto atDefaults = plugin.process ({ input, {} }, hostBlock);
    EXPECT_LT (distanceFromDelayed (atDefaults.left, input), 1.0e-6f);

    plugin.set ("detune", 5.0f);
    const auto tone = sine (1000.0, rate, 48000, 0.5f);
    const auto detuned = plugin.process ({ tone, {} }, hostBlock);
    EXPECT_NEAR (estimateFrequency (detuned.left, 14400, 28800, rate), detunedDown, 0.5);
}

TEST (Lv2Robustness, OptionalPortsLeftUnconnectedChangeNothingElse)
{
    Lv2Plumora bare (rate, hostBlock, { .connectOptionalPorts = false });
    ASSERT_TRUE (bare.isValid());
    const auto input = stereoNoise (24000);
    const auto output = bare.process (input, hostBlock);
    EXPECT_LT (distanceFromDelayed (output.left, input.left), 1.0e-6f);
    EXPECT_LT (distanceFromDelayed (output.right, input.right), 1.0e-6f);
    EXPECT_EQ (bare.latencyPort(), -1.0f); // the plug-in had nowhere to write it
}

TEST (Lv2Robustness, PatchSetOfAnUnknownPropertyIsIgnored)
{
    Lv2Plumora plugin (rate, hostBlock), untouched (rate, hostBlock);
    ASSERT_TRUE (plugin.isValid());
    ASSERT_TRUE (untouched.isValid());
    auto& world = Lv2World::get();
    for (const auto& uri : { parameterUri ("bypass"), parameterUri ("Detune"), std::string (pluginUri), std::string ("urn:plumora:test:nothing") })
        plugin.setProperty (world.map (uri.c_str()), 5.0f);

    const auto input = stereoNoise (24000);
    const auto output = plugin.process (input, hostBlock);
    const auto expected = untouched.process (input, hostBlock);
    EXPECT_EQ (distance (output.left, expected.left), 0.0f);
    EXPECT_EQ (distance (output.right, expected.right), 0.0f);
    EXPECT_TRUE (plugin.announced().empty());
}

struct OutOfRangeCase
{
    const char* name;
    const char* id;
    float sent;
    float held; // what the parameter holds afterwards
};

class Lv2OutOfRange : public ::testing::TestWithParam<OutOfRangeCase>
{};

// Values beyond the range are clamped; Detune takes whole steps, a value halfway going to
// the even one. Read back the way a host learns the values: the state saved after the
// change, restored into a second instance, which announces what it holds.
TEST_P (Lv2OutOfRange, IsClampedIntoTheRangeAndSnapped)
{
    const auto& c = GetParam();
    Lv2Plumora plugin (rate, hostBlock);
    ASSERT_TRUE (plugin.isValid());
    plugin.set (c.id, c.sent);
    const auto output = plugin.process (stereoNoise (4096), hostBlock);
    EXPECT_TRUE (allFinite (output.left) && allFinite (output.right));

    // The second instance starts away from the expected value, so that it announces it.
    const std::map<std::string, std::pair<float, float>> ranges { { "detune", { 1.0f, 5.0f } }, { "warmth", { 0.0f, 100.0f } }, { "mix", { 0.0f, 100.0f } }, { "output", { -24.0f, 12.0f } } };
    const auto [low, high] = ranges.at (c.id);
    Lv2Plumora second (rate, hostBlock);
    ASSERT_TRUE (second.isValid());
    second.set (c.id, c.held > low ? low : high);
    second.process (stereoNoise (hostBlock), hostBlock);
    ASSERT_TRUE (second.restoreState (plugin.saveState()));
    second.process (stereoNoise (hostBlock), hostBlock);
    ASSERT_EQ (second.announced().count (c.id), 1u);
    EXPECT_FLOAT_EQ (second.announced().at (c.id), c.held);
}

INSTANTIATE_TEST_SUITE_P (Values, Lv2OutOfRange, ::testing::Values (OutOfRangeCase { "DetuneAboveFive", "detune", 9.0f, 5.0f }, OutOfRangeCase { "DetuneBelowOne", "detune", -3.0f, 1.0f }, OutOfRangeCase { "DetuneBetweenSteps", "detune", 2.6f, 3.0f }, OutOfRangeCase { "DetuneHalfwayDownToEven", "detune", 2.5f, 2.0f }, OutOfRangeCase { "DetuneHalfwayUpToEven", "detune", 3.5f, 4.0f }, OutOfRangeCase { "DetuneInfinite", "detune", INFINITY, 5.0f }, OutOfRangeCase { "WarmthAboveHundred", "warmth", 150.0f, 100.0f }, OutOfRangeCase { "MixBelowZero", "mix", -20.0f, 0.0f }, OutOfRangeCase { "OutputAboveTwelve", "output", 40.0f, 12.0f }, OutOfRangeCase { "OutputMinusInfinity", "output", -INFINITY, -24.0f }), [] (const auto& testInfo) { return std::string (testInfo.param.name); });

// A value that is no number reads as 0, as it does in a saved state, clamped into the
// range; it must not stick in the engine once a real value follows.
TEST (Lv2Robustness, PatchSetOfNotANumberReadsAsZero)
{
    for (const auto* id : { "detune", "warmth", "mix", "output" })
    {
        SCOPED_TRACE (id);
        Lv2Plumora plugin (rate, hostBlock), zero (rate, hostBlock);
        ASSERT_TRUE (plugin.isValid());
        ASSERT_TRUE (zero.isValid());
        plugin.set (id, NAN);
        zero.set (id, 0.0f);
        const auto input = stereoNoise (24000);
        auto output = plugin.process (input, hostBlock);
        auto expected = zero.process (input, hostBlock);
        EXPECT_EQ (distance (output.left, expected.left), 0.0f);
        EXPECT_EQ (distance (output.right, expected.right), 0.0f);

        plugin.set (id, 3.0f);
        zero.set (id, 3.0f);
        output = plugin.process (input, hostBlock);
        expected = zero.process (input, hostBlock);
        EXPECT_EQ (distance (output.left, expected.left), 0.0f);
        EXPECT_EQ (distance (output.right, expected.right), 0.0f);
    }
}
} // namespace
