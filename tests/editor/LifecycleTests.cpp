// Opening and closing the window, as hosts do many times in a session: the processor
// and its parameters must come out of it exactly as they went in.
#include "EditorRig.h"

namespace
{
using namespace plumora::test;
namespace ids = plumora::ParameterIds;

// Everything a host could read back: the four values and the whole state tree.
struct ProcessorSnapshot
{
    explicit ProcessorSnapshot (PlumoraAudioProcessor& p)
        : detune (parameterValue (p, ids::detune)),
          warmth (parameterValue (p, ids::warmth)),
          mix (parameterValue (p, ids::mix)),
          output (parameterValue (p, ids::output)),
          state (p.apvts.copyState().toXmlString())
    {
    }

    // Exactly: closing a window must not move a value by the smallest step.
    bool operator== (const ProcessorSnapshot& other) const
    {
        return juce::exactlyEqual (detune, other.detune) && juce::exactlyEqual (warmth, other.warmth)
               && juce::exactlyEqual (mix, other.mix) && juce::exactlyEqual (output, other.output)
               && state == other.state;
    }

    float detune, warmth, mix, output;
    juce::String state;
};

std::ostream& operator<< (std::ostream& os, const ProcessorSnapshot& s)
{
    return os << "detune " << s.detune << ", warmth " << s.warmth << ", mix " << s.mix << ", output " << s.output;
}

constexpr juce::Point<int> mixKnob { 45, 43 };
constexpr juce::Point<int> outputKnob { 470, 38 };

class Session : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setParameter (processor, ids::detune, 3.0f);
        setParameter (processor, ids::warmth, 42.0f);
        setParameter (processor, ids::mix, 64.0f);
        setParameter (processor, ids::output, -5.0f);
    }

    PlumoraAudioProcessor processor;
};

TEST_F (Session, WindowsOpenedAndClosedInARowLeaveTheProcessorAsItWas)
{
    const ProcessorSnapshot before (processor);

    for (int round = 0; round < 6; ++round)
    {
        SCOPED_TRACE (round);
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (processor.getActiveEditor(), editor.get());

        // Each new window shows the values it finds.
        EXPECT_FLOAT_EQ ((float) sliderAt (*editor, mixKnob).getValue(), 64.0f);
        EXPECT_FLOAT_EQ ((float) sliderAt (*editor, outputKnob).getValue(), -5.0f);
        paint (*editor, round % 2 == 0 ? 1.0f : 2.0f);

        editor.reset();
        EXPECT_EQ (processor.getActiveEditor(), nullptr);
        EXPECT_EQ (ProcessorSnapshot (processor), before);
    }
}

TEST_F (Session, TwoWindowsAtOnceAreBothBoundAndEitherCanCloseFirst)
{
    std::unique_ptr<juce::AudioProcessorEditor> first (processor.createEditor());
    std::unique_ptr<juce::AudioProcessorEditor> second (processor.createEditor());
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    ASSERT_NE (first.get(), second.get());

    sliderAt (*first, mixKnob).setValue (20.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ ((float) sliderAt (*second, mixKnob).getValue(), 20.0f);

    const ProcessorSnapshot beforeClosing (processor);
    first.reset();
    EXPECT_EQ (ProcessorSnapshot (processor), beforeClosing);

    // The one left open still works both ways.
    sliderAt (*second, outputKnob).setValue (3.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (parameterValue (processor, ids::output), 3.0f);
    setParameter (processor, ids::mix, 80.0f);
    EXPECT_FLOAT_EQ ((float) sliderAt (*second, mixKnob).getValue(), 80.0f);

    const ProcessorSnapshot beforeClosingSecond (processor);
    second.reset();
    EXPECT_EQ (ProcessorSnapshot (processor), beforeClosingSecond);
}

// The host closes the window while the knob is held: the binding goes before its
// slider, the look-and-feel after both, and the value the drag reached stays.
TEST_F (Session, ClosingTheWindowMidDragKeepsTheDraggedValue)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    auto& knob = sliderAt (*editor, mixKnob);

    GestureCounter gestures (*processor.apvts.getParameter (ids::mix));
    Mouse mouse (knob);
    mouse.press ({ 32.0f, 32.0f });
    mouse.drag ({ 32.0f, 7.0f }); // up 25 px: a tenth of the range
    ASSERT_NEAR (parameterValue (processor, ids::mix), 74.0f, 1.0e-4);
    ASSERT_EQ (gestures.begins, 1);

    const ProcessorSnapshot midDrag (processor);
    editor.reset();
    EXPECT_EQ (ProcessorSnapshot (processor), midDrag);
    EXPECT_EQ (processor.getActiveEditor(), nullptr);
    // The host must not be left recording a touch that no one holds any more.
    EXPECT_EQ (gestures.ends, 1);

    // A window opened afterwards shows that value and can be dragged as usual.
    editor.reset (processor.createEditorIfNeeded());
    auto& reopened = sliderAt (*editor, mixKnob);
    EXPECT_FLOAT_EQ ((float) reopened.getValue(), 74.0f);
    Mouse again (reopened);
    again.press ({ 32.0f, 32.0f });
    again.drag ({ 32.0f, 57.0f });
    again.release ({ 32.0f, 57.0f });
    EXPECT_NEAR (parameterValue (processor, ids::mix), 64.0f, 1.0e-4);
    EXPECT_EQ (gestures.begins, 2);
    EXPECT_EQ (gestures.ends, 2);
}
} // namespace
