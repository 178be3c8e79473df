// Saved state through the LV2 state interface, as hosts keep it in projects: a second
// instance restores the same values and sounds the same, and the blocks saved by
// Plumora 1.1.0 load to the values they were saved with.
#include "Lv2Signals.h"
#include "fixtures/state/StateFixtures.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace
{
using namespace plumora::lv2test;
using plumora::test::stateFixtureIds;
using plumora::test::stateFixtures;

class Lv2State : public ::testing::TestWithParam<double>
{};

TEST_P (Lv2State, ASecondInstanceRestoresTheSameValuesAndSoundsTheSame)
{
    const auto rate = GetParam();
    const std::map<std::string, float> values { { "detune", 4.0f }, { "warmth", 37.5f }, { "mix", 62.3f }, { "output", -6.0f } };
    const auto input = stereoNoise (static_cast<std::size_t> (0.5 * rate));

    Lv2Plumora first (rate, hostBlock);
    ASSERT_TRUE (first.isValid());
    for (const auto& [id, value] : values)
        first.set (id, value);
    const auto firstOutput = first.process (input, hostBlock);
    const auto saved = first.saveState();
    ASSERT_FALSE (saved.empty());

    Lv2Plumora second (rate, hostBlock);
    ASSERT_TRUE (second.isValid());
    ASSERT_TRUE (second.restoreState (saved));
    const auto secondOutput = second.process (input, hostBlock);

    ASSERT_EQ (second.announced().size(), values.size());
    for (const auto& [id, value] : values)
        EXPECT_FLOAT_EQ (second.announced().at (id), value) << id;

    EXPECT_EQ (distance (secondOutput.left, firstOutput.left), 0.0f);
    EXPECT_EQ (distance (secondOutput.right, firstOutput.right), 0.0f);
}

INSTANTIATE_TEST_SUITE_P (Rates, Lv2State, ::testing::Values (44100.0, 48000.0, 96000.0), [] (const auto& testInfo) { return std::to_string (static_cast<int> (testInfo.param)) + "Hz"; });

juce::MemoryBlock fixtureBlock (const char* name)
{
    juce::MemoryBlock block;
    juce::File (PLUMORA_STATE_FIXTURES).getChildFile (juce::String (name) + ".bin").loadFileAsData (block);
    return block;
}

// The one property the plug-in stores, and the block it holds: the wrapper keeps the
// processor's block as JUCE's base-64 text, with its terminating zero.
juce::MemoryBlock blockIn (const StoredState& state)
{
    juce::MemoryBlock block;
    if (state.size() == 1 && ! state.begin()->second.value.empty() && state.begin()->second.value.back() == '\0')
        block.fromBase64Encoding (juce::String (state.begin()->second.value.c_str()));
    return block;
}

class Lv2StateFixture : public ::testing::TestWithParam<plumora::test::StateFixture>
{};

TEST_P (Lv2StateFixture, LoadsToTheValuesItWasSavedWith)
{
    const auto& fixture = GetParam();
    const auto block = fixtureBlock (fixture.name);
    ASSERT_GT (block.getSize(), 8u);

    Lv2Plumora plugin (48000.0, hostBlock);
    ASSERT_TRUE (plugin.isValid());

    // Start every value away from the fixture's, so that the load changes, and the
    // plug-in announces, all four.
    const float away[] = { fixture.values[0] < 3.0f ? 5.0f : 1.0f, fixture.values[1] < 50.0f ? 100.0f : 0.0f, fixture.values[2] < 50.0f ? 100.0f : 0.0f, fixture.values[3] < 0.0f ? 12.0f : -24.0f };
    for (size_t i = 0; i < 4; ++i)
        plugin.set (stateFixtureIds[i], away[i]);
    plugin.process (stereoNoise (hostBlock), hostBlock);

    // The stored form of a state, with the fixture in place of what was saved.
    auto state = plugin.saveRawState();
    ASSERT_EQ (state.size(), 1u);
    const auto fresh = blockIn (state);
    ASSERT_GT (fresh.getSize(), 8u);
    ASSERT_EQ (juce::ByteOrder::littleEndianInt (fresh.getData()), 0x21324356u); // a Plumora block
    const auto encoded = block.toBase64Encoding();
    state.begin()->second.value = std::string (encoded.toRawUTF8(), encoded.getNumBytesAsUTF8() + 1);
    ASSERT_EQ (plugin.restoreRawState (state), LV2_STATE_SUCCESS);

    plugin.process (stereoNoise (hostBlock), hostBlock);
    ASSERT_EQ (plugin.announced().size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ (plugin.announced().at (stateFixtureIds[i]), fixture.values[i]) << stateFixtureIds[i];

    // Saved again through the bundle, it is the same block.
    EXPECT_EQ (blockIn (plugin.saveRawState()), block);
}

INSTANTIATE_TEST_SUITE_P (Fixtures, Lv2StateFixture, ::testing::ValuesIn (stateFixtures), [] (const auto& testInfo) { return juce::String (testInfo.param.name).removeCharacters ("-").toStdString(); });
} // namespace
