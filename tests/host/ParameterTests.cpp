// The five parameters as a VST3 host sees them through the built module.
#include "HostRig.h"

#include <gtest/gtest.h>

namespace
{
using plumora::test::loadPlumora;

constexpr int continuous = 0x7fffffff; // what JUCE's hosts report for a parameter without steps

struct HostParameter
{
    const char* name;
    float defaultNormalised;
    int numSteps;
    bool isDiscrete;
    const char* defaultText;
};

// A row's position is the index its parameter must have. Output's default of 2/3 is where 0 lies
// on its range of -24 to 12: 24 / 36.
const HostParameter hostParameters[] = {
    // Detune's VST3 step count is 4, which JUCE's hosting reports as five steps.
    { "Detune", 0.0f, 5, true, "1" },
    { "Warmth", 0.0f, continuous, false, "0.0" },
    { "Dry Wet", 1.0f, continuous, false, "100.0" },
    { "Output", 2.0f / 3.0f, continuous, false, "0.0" },
    { "Bypass", 0.0f, 2, true, "Off" },
};

TEST (HostParameters, FiveInOrderWithNamesDefaultsStepsAndTexts)
{
    auto plugin = loadPlumora();
    ASSERT_NE (plugin, nullptr);
    const auto& params = plugin->getParameters();
    // A wrong count stops the test here, so the loop below can't index past the end of a shorter
    // list.
    ASSERT_EQ (params.size(), (int) std::size (hostParameters));
    for (size_t i = 0; i < std::size (hostParameters); ++i)
    {
        const auto& expected = hostParameters[i];
        auto* p = params[(int) i];
        SCOPED_TRACE (expected.name);
        EXPECT_EQ (p->getName (100), expected.name);
        EXPECT_NEAR (p->getDefaultValue(), expected.defaultNormalised, 1.0e-6f);
        // Nothing has been set yet, so a new instance must already hold its default.
        EXPECT_NEAR (p->getValue(), expected.defaultNormalised, 1.0e-6f);
        EXPECT_EQ (p->getNumSteps(), expected.numSteps);
        EXPECT_EQ (p->isDiscrete(), expected.isDiscrete);
        EXPECT_EQ (p->getText (p->getValue(), 1024), expected.defaultText);
        EXPECT_TRUE (p->getLabel().isEmpty());
        EXPECT_TRUE (p->isAutomatable());
    }
}

struct TextCase
{
    int index;
    float normalised;
    const char* text;
};

class HostValueTexts : public ::testing::TestWithParam<TextCase>
{};

TEST_P (HostValueTexts, NormalisedValuesReadAsThePlainText)
{
    auto plugin = loadPlumora();
    ASSERT_NE (plugin, nullptr);
    auto* p = plugin->getParameters()[GetParam().index];
    // The text is asked for the value passed in, not for the one the parameter holds, so nothing
    // has to be set first.
    EXPECT_EQ (p->getText (GetParam().normalised, 1024), GetParam().text);
}

// Detune reads as 1 + 4 * value rounded to a whole step, and the two halfway cases go to the even
// one: 0.375 is 2.5 and reads 2, 0.625 is 3.5 and reads 4. Output reads as -24 + 36 * value, so
// 0.5 gives -6.0.
INSTANTIATE_TEST_SUITE_P (Table, HostValueTexts, ::testing::Values (TextCase { 3, 0.5f, "-6.0" }, TextCase { 3, 1.0f, "12.0" }, TextCase { 3, 0.0f, "-24.0" }, TextCase { 0, 0.0f, "1" }, TextCase { 0, 0.25f, "2" }, TextCase { 0, 0.5f, "3" }, TextCase { 0, 0.75f, "4" }, TextCase { 0, 0.6f, "3" }, TextCase { 0, 0.625f, "4" }, TextCase { 0, 0.375f, "2" }, TextCase { 0, 0.7f, "4" }, TextCase { 0, 1.0f, "5" }, TextCase { 1, 0.375f, "37.5" }, TextCase { 1, 0.07263f, "7.3" }, TextCase { 2, 0.0f, "0.0" }));

struct TypedCase
{
    int index;
    const char* typed;
    float normalised;
    const char* text;
};

class HostTypedValues : public ::testing::TestWithParam<TypedCase>
{};

TEST_P (HostTypedValues, TypedTextBecomesAClampedSnappedValue)
{
    auto plugin = loadPlumora();
    ASSERT_NE (plugin, nullptr);
    auto* p = plugin->getParameters()[GetParam().index];
    const auto value = p->getValueForText (GetParam().typed);
    EXPECT_NEAR (value, GetParam().normalised, 1.0e-6f);
    EXPECT_EQ (p->getText (value, 1024), GetParam().text);
}

// Numbers outside a range stop at its ends, so 150 reads 100.0. Text without a number gives 1 for
// Detune and 0.0 for Output, the same as their defaults; for Output that is 24 / 36, not a
// normalised zero.
INSTANTIATE_TEST_SUITE_P (Table, HostTypedValues, ::testing::Values (TypedCase { 0, "7", 1.0f, "5" }, TypedCase { 0, "0", 0.0f, "1" }, TypedCase { 0, "none", 0.0f, "1" }, TypedCase { 2, "150", 1.0f, "100.0" }, TypedCase { 1, "7.26", 0.073f, "7.3" }, TypedCase { 3, "-30", 0.0f, "-24.0" }, TypedCase { 3, "loud", 2.0f / 3.0f, "0.0" }));

TEST (HostParameters, ValuesSetByTheHostReachTheProcessorSnapped)
{
    auto plugin = loadPlumora();
    ASSERT_NE (plugin, nullptr);
    auto* output = plugin->getParameters()[3];
    output->setValueNotifyingHost (0.5f);
    EXPECT_EQ (output->getCurrentValueAsText(), "-6.0");
    auto* detune = plugin->getParameters()[0];
    detune->setValueNotifyingHost (0.6f);
    // 0.6 is 1 + 0.6 * 4 = 3.4, which lies between two steps and must settle on 3.
    EXPECT_EQ (detune->getCurrentValueAsText(), "3");
}
} // namespace
