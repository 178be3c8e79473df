// The four parameters as the framework holds them: identity, ranges, defaults,
// conversions both ways and value texts.
#include "processor/ParameterIds.h"
#include "processor/PlumoraAudioProcessor.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
namespace ids = plumora::ParameterIds;

// One expected definition. Ranges and defaultPlain are in the parameter's own units and
// defaultNormalised is on the host's 0 to 1 scale, so the two defaults must name the same point:
// for output, (0 - -24) / (12 - -24) = 24 / 36 = 2/3.
struct ParameterCase
{
    const char* id;
    const char* name;
    bool isInt;
    float start, end, interval;
    float defaultPlain, defaultNormalised;
};

// Row order is part of the expectation, because the layout test pairs row i with the processor's
// parameter i. A new or moved parameter needs the same change here.
const ParameterCase parameterTable[] = {
    { ids::detune, "Detune", true, 1.0f, 5.0f, 1.0f, 1.0f, 0.0f },
    { ids::warmth, "Warmth", false, 0.0f, 100.0f, 0.1f, 0.0f, 0.0f },
    { ids::mix, "Dry Wet", false, 0.0f, 100.0f, 0.1f, 100.0f, 1.0f },
    { ids::output, "Output", false, -24.0f, 12.0f, 0.1f, 0.0f, 2.0f / 3.0f },
};

// Throws on an unknown id, so a misspelt one fails with its name instead of dereferencing null.
// The reference points into the processor and must not outlive it.
juce::RangedAudioParameter& param (PlumoraAudioProcessor& p, const char* id)
{
    auto* found = p.apvts.getParameter (id);
    if (found == nullptr)
        throw std::runtime_error (std::string ("no parameter ") + id);
    return *found;
}

TEST (Parameters, AreTheFourInLayoutOrderWithTheirDefinitions)
{
    PlumoraAudioProcessor processor;
    const auto& params = processor.getParameters();
    // Checked before the loop, which walks the table and so would not notice an extra parameter at
    // the end of the processor's list.
    ASSERT_EQ (params.size(), (int) std::size (parameterTable));

    for (size_t i = 0; i < std::size (parameterTable); ++i)
    {
        const auto& expected = parameterTable[i];
        SCOPED_TRACE (expected.id);
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[(int) i]);
        // Fatal, unlike the checks after it, because they dereference the pointer.
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getParameterID(), expected.id);
        EXPECT_EQ (ranged->getName (100), expected.name);
        EXPECT_EQ (ranged->getVersionHint(), 0);
        EXPECT_TRUE (ranged->getLabel().isEmpty());
        EXPECT_EQ (ranged->getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_TRUE (ranged->isAutomatable());
        EXPECT_FALSE (ranged->isMetaParameter());
        EXPECT_FALSE (ranged->isOrientationInverted());
        // Taken together, the two casts pin the exact kind: a choice or bool parameter would fail
        // the one that expects true.
        EXPECT_EQ (dynamic_cast<juce::AudioParameterInt*> (ranged) != nullptr, expected.isInt);
        EXPECT_EQ (dynamic_cast<juce::AudioParameterFloat*> (ranged) != nullptr, ! expected.isInt);

        const auto& range = ranged->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, expected.start);
        EXPECT_FLOAT_EQ (range.end, expected.end);
        EXPECT_FLOAT_EQ (range.interval, expected.interval);
        // A skew of 1 without symmetry makes the mapping linear, which the normalised figures in
        // the tables below depend on: 0.5 on output is -24 + 0.5 * 36 = -6.
        EXPECT_FLOAT_EQ (range.skew, 1.0f);
        EXPECT_FALSE (range.symmetricSkew);

        EXPECT_FLOAT_EQ (ranged->getDefaultValue(), expected.defaultNormalised);
        EXPECT_FLOAT_EQ (ranged->getValue(), expected.defaultNormalised);
        // The raw value is in plain units while getValue() is normalised, so a fresh output
        // parameter reads 0 here and 2/3 on the line before.
        EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue (expected.id)->load(), expected.defaultPlain);
    }
}

TEST (Parameters, DetuneTakesOnlyTheFiveWholeSteps)
{
    PlumoraAudioProcessor processor;
    auto& detune = param (processor, ids::detune);
    // Counts values, not the gaps between them; five values leave four gaps, hence the division by
    // 4 below.
    EXPECT_EQ (detune.getNumSteps(), 5);
    // Discrete, so that hosts draw and automate it in steps: the VST3 step count and the
    // LV2 scale points are made from this and from the value strings.
    EXPECT_TRUE (detune.isDiscrete());
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ (detune.getAllValueStrings(), (juce::StringArray { "1", "2", "3", "4", "5" }));
    for (const auto* id : { ids::warmth, ids::mix, ids::output })
        EXPECT_FALSE (param (processor, id).isDiscrete()) << id;

    // What a host sends for step k + 1 of a five-step control is exactly k / 4.
    for (int k = 0; k <= 4; ++k)
    {
        detune.setValueNotifyingHost ((float) k / 4.0f);
        // Exact comparison is fine here, since quarters and small whole numbers have exact float
        // representations.
        EXPECT_EQ (processor.apvts.getRawParameterValue (ids::detune)->load(), (float) (k + 1));
        EXPECT_EQ (detune.getValue(), (float) k / 4.0f);
        EXPECT_EQ (detune.getValueForText (juce::String (k + 1)), (float) k / 4.0f);
    }

    // Comparing the whole set checks both directions: no in-between value is ever stored, and no
    // step is unreachable. For example, k = 400 gives 1 + 0.4 * 4 = 2.6, stored as 3.
    std::set<float> seen;
    for (int k = 0; k <= 1000; ++k)
    {
        detune.setValueNotifyingHost ((float) k / 1000.0f);
        seen.insert (processor.apvts.getRawParameterValue (ids::detune)->load());
    }
    EXPECT_EQ (seen, (std::set<float> { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f }));
}

struct NormalisedCase
{
    const char* id;
    float normalised;
    float plain;
    const char* text;
};

class NormalisedToPlain : public ::testing::TestWithParam<NormalisedCase>
{};

// Sends the value in as a host would, then reads it back by two routes: the plain number from the
// parameter state and the text from the parameter. A new processor per row keeps rows independent.
TEST_P (NormalisedToPlain, SnapsRoundsAndShowsText)
{
    PlumoraAudioProcessor processor;
    auto& p = param (processor, GetParam().id);
    p.setValueNotifyingHost (GetParam().normalised);
    EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue (GetParam().id)->load(), GetParam().plain);
    EXPECT_EQ (p.getCurrentValueAsText(), GetParam().text);
}

// Detune maps to 1 + 4 * normalised before rounding: 0.6 gives 3.4, so 3, and 0.7 gives 3.8, so 4.
// Warmth at 0.07263 is 7.263 and snaps to 7.3 on its 0.1 grid.
INSTANTIATE_TEST_SUITE_P (Table, NormalisedToPlain, ::testing::Values (NormalisedCase { ids::output, 0.5f, -6.0f, "-6.0" }, NormalisedCase { ids::output, 1.0f, 12.0f, "12.0" }, NormalisedCase { ids::output, 0.0f, -24.0f, "-24.0" }, NormalisedCase { ids::output, 2.0f / 3.0f, 0.0f, "0.0" }, NormalisedCase { ids::detune, 0.6f, 3.0f, "3" }, NormalisedCase { ids::detune, 0.625f, 4.0f, "4" }, // 3.5 goes to the even neighbour
                                                                       NormalisedCase { ids::detune, 0.375f, 2.0f, "2" },                                                                                                                                                                                                                                                                             // 2.5 goes to the even neighbour
                                                                       NormalisedCase { ids::detune, 0.7f, 4.0f, "4" }, NormalisedCase { ids::detune, 1.0f, 5.0f, "5" }, NormalisedCase { ids::warmth, 0.375f, 37.5f, "37.5" }, NormalisedCase { ids::warmth, 0.07263f, 7.3f, "7.3" }, NormalisedCase { ids::mix, 1.0f, 100.0f, "100.0" }, NormalisedCase { ids::mix, 0.0f, 0.0f, "0.0" }));

struct TextCase
{
    const char* id;
    const char* text;
    float plain;
};

class TextToValue : public ::testing::TestWithParam<TextCase>
{};

TEST_P (TextToValue, ReadsTheLeadingNumberClampedAndSnapped)
{
    PlumoraAudioProcessor processor;
    auto& p = param (processor, GetParam().id);
    const auto normalised = p.getValueForText (GetParam().text);
    // getValueForText answers on the 0 to 1 scale, so the result is converted back to compare in
    // plain units; a row therefore covers both conversions.
    EXPECT_FLOAT_EQ (p.convertFrom0to1 (normalised), GetParam().plain);
}

// Text without a leading number reads as 0 and is then clamped: "soft" becomes 1 on detune, whose
// range starts there, while "loud" stays 0 on output, where 0 is in range.
INSTANTIATE_TEST_SUITE_P (Table, TextToValue, ::testing::Values (TextCase { ids::detune, "7", 5.0f }, TextCase { ids::detune, "0", 1.0f }, TextCase { ids::detune, "soft", 1.0f }, TextCase { ids::detune, "3 steps", 3.0f }, TextCase { ids::mix, "150", 100.0f }, TextCase { ids::warmth, "7.26", 7.3f }, TextCase { ids::output, "-30", -24.0f }, TextCase { ids::output, "loud", 0.0f }, TextCase { ids::output, "-6.04 dB", -6.0f }));

TEST (Parameters, FloatValuesStayOnTheirGridAndTextsHaveOneDecimal)
{
    PlumoraAudioProcessor processor;
    for (const auto* id : { ids::warmth, ids::mix, ids::output })
    {
        auto& p = param (processor, id);
        const auto& range = p.getNormalisableRange();
        for (int k = 0; k <= 1000; ++k)
        {
            // The scale and offset keep the sweep within 0.0003 to 0.9993 and mostly off the grid,
            // so snapping has work to do: k = 1 on warmth is 0.1299 and must come out as 0.1.
            p.setValueNotifyingHost ((float) k / 1000.0f * 0.999f + 0.0003f);
            const auto plain = processor.apvts.getRawParameterValue (id)->load();
            const auto steps = (plain - range.start) / 0.1f;
            // The tolerance is in steps and absorbs float error, as 0.1 has no exact binary form.
            // An output of -6 is 18 / 0.1 = 180 steps from the start.
            EXPECT_NEAR (steps, std::round (steps), 1.0e-3f) << id << " " << plain;
            const auto text = p.getCurrentValueAsText();
            // Takes what follows the point, so "-6.0" leaves "0". A text with no point leaves an
            // empty string and fails too.
            EXPECT_EQ (text.fromFirstOccurrenceOf (".", false, false).length(), 1) << text;
        }
    }
}

TEST (Parameters, TextIsCutToTheLengthAHostAsksFor)
{
    PlumoraAudioProcessor processor;
    auto& mix = param (processor, ids::mix);
    // getText formats the normalised value it is given, whatever the parameter currently holds.
    // The full text "100.0" has five characters, and a limit of 3 keeps the first three.
    EXPECT_EQ (mix.getText (1.0f, 3), "100");
    EXPECT_EQ (mix.getText (1.0f, 1024), "100.0");
}
} // namespace
