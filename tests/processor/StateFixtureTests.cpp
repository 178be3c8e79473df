// Projects saved by Plumora 1.1.0 open as they were saved: each committed fixture loads
// to its values, and a save right after the load gives the same bytes back.
#include "fixtures/state/StateFixtures.h"
#include "processor/PlumoraAudioProcessor.h"

#include <gtest/gtest.h>

namespace
{
using plumora::test::StateFixture;
using plumora::test::stateFixtureIds;
using plumora::test::stateFixtures;

juce::MemoryBlock fixtureBlock (const StateFixture& fixture)
{
    juce::MemoryBlock block;
    juce::File (PLUMORA_STATE_FIXTURES).getChildFile (juce::String (fixture.name) + ".bin").loadFileAsData (block);
    return block;
}

class StateFixtures : public ::testing::TestWithParam<StateFixture>
{};

TEST_P (StateFixtures, LoadToTheirValuesAndSaveBackTheSameBytes)
{
    const auto& fixture = GetParam();
    const auto block = fixtureBlock (fixture);
    ASSERT_GT (block.getSize(), 8u) << fixture.name;

    // Loaded over values that differ from every fixture's, so each one must be set.
    PlumoraAudioProcessor processor;
    for (const auto& [id, normalised] : { std::pair { "detune", 0.5f }, std::pair { "warmth", 0.5f }, std::pair { "mix", 0.5f }, std::pair { "output", 0.5f } })
        processor.apvts.getParameter (id)->setValueNotifyingHost (normalised);

    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));

    for (size_t i = 0; i < fixture.values.size(); ++i)
    {
        SCOPED_TRACE (stateFixtureIds[i]);
        EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue (stateFixtureIds[i])->load(), fixture.values[i]);
        EXPECT_EQ (processor.apvts.getParameter (stateFixtureIds[i])->getCurrentValueAsText(), fixture.texts[i]);
    }

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    EXPECT_EQ (saved, block);

    // And a fresh processor, as a host opening the project makes one.
    PlumoraAudioProcessor reopened;
    reopened.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    juce::MemoryBlock savedAgain;
    reopened.getStateInformation (savedAgain);
    EXPECT_EQ (savedAgain, block);
}

INSTANTIATE_TEST_SUITE_P (Saved, StateFixtures, ::testing::ValuesIn (stateFixtures), [] (const auto& testInfo) { return juce::String (testInfo.param.name).removeCharacters ("-").toStdString(); });
} // namespace
