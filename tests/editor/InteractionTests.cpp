// The four controls driven as a producer drives them, and the parameters as a host
// drives them: values must travel both ways through the bindings.
#include "EditorRig.h"

#include <cmath>
#include <set>

namespace
{
using namespace plumora::test;
namespace ids = plumora::ParameterIds;

// GoogleTest builds a new fixture for each test, so no value carries over from one case to the
// next. The editor is declared after the processor it refers to and is therefore destroyed before
// it.
class Window : public ::testing::Test
{
protected:
    PlumoraAudioProcessor processor;
    PlumoraAudioProcessorEditor editor { processor };
};

struct ControlCase
{
    const char* id;
    juce::Point<int> inWindow; // a point on the control
    juce::Point<float> grab;   // where to press, in the control's own coordinates
    // Must be a value the control can hold without snapping, as the test expects the parameter to
    // equal it; detune therefore uses whole numbers.
    float fromSlider;
    float fromHost;
    // Has to differ from defaultValue, or a double click that did nothing would pass.
    float nonDefault;
    float defaultValue;

    friend std::ostream& operator<< (std::ostream& os, const ControlCase& c) { return os << c.id; }
};

const ControlCase controls[] = {
    { ids::detune, { 252, 299 }, { 37.0f, 50.0f }, 4.0f, 2.0f, 3.0f, 1.0f },
    { ids::warmth, { 253, 181 }, { 22.0f, 30.0f }, 62.5f, 12.3f, 60.0f, 0.0f },
    { ids::mix, { 45, 43 }, { 32.0f, 32.0f }, 30.0f, 75.5f, 30.0f, 100.0f },
    { ids::output, { 470, 38 }, { 28.0f, 28.0f }, -7.5f, 6.0f, -6.0f, 0.0f },
};

class Control : public Window, public ::testing::WithParamInterface<ControlCase>
{
};

TEST_P (Control, MovesItsParameterAndFollowsTheHost)
{
    const auto& c = GetParam();
    auto& slider = sliderAt (editor, c.inWindow);
    // Mix is the bystander for the other three controls, and output stands in when mix itself is
    // tested. Building a std::string compares the characters, not the two pointers.
    const auto* untouched = std::string (c.id) == ids::mix ? ids::output : ids::mix;
    const auto untouchedBefore = parameterValue (processor, untouched);

    // The synchronous notification runs the slider's listeners before setValue returns, so the
    // parameter can be read on the next line.
    slider.setValue (c.fromSlider, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (parameterValue (processor, c.id), c.fromSlider);

    // Nothing waits between this call and the checks, so the slider must have followed by the time
    // setParameter returns.
    setParameter (processor, c.id, c.fromHost);
    EXPECT_NEAR (slider.getValue(), c.fromHost, 1.0e-4);
    EXPECT_NEAR (parameterValue (processor, c.id), c.fromHost, 1.0e-4);

    EXPECT_FLOAT_EQ (parameterValue (processor, untouched), untouchedBefore) << "moved another parameter";
}

TEST_P (Control, DoubleClickReturnsToTheDefault)
{
    const auto& c = GetParam();
    auto& slider = sliderAt (editor, c.inWindow);
    setParameter (processor, c.id, c.nonDefault);
    ASSERT_NEAR (slider.getValue(), c.nonDefault, 1.0e-4);

    // Attached after setParameter, so only gestures made by the mouse are counted.
    GestureCounter gestures (*processor.apvts.getParameter (c.id));
    Mouse (slider).doubleClick (c.grab);

    EXPECT_FLOAT_EQ (parameterValue (processor, c.id), c.defaultValue);
    EXPECT_FLOAT_EQ ((float) slider.getValue(), c.defaultValue);
    // The two presses may open one gesture or several; what matters is that there was one and that
    // each was closed.
    EXPECT_GT (gestures.begins, 0);
    EXPECT_EQ (gestures.begins, gestures.ends) << "a gesture left open for the host";
}

INSTANTIATE_TEST_SUITE_P (AllFour,
                          Control,
                          ::testing::ValuesIn (controls),
                          [] (const auto& testCase) { return std::string (testCase.param.id); });

//==============================================================================
struct DragCase
{
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // or underscores.
    const char* name;
    const char* id;
    juce::Point<int> inWindow;
    // The linear cases press where the thumb for this value sits: y = 80 for warmth 0, y = 129 for
    // detune 1. The knobs count their drag from this value.
    float initial;
    juce::Point<float> pressAt; // in the control's coordinates
    juce::Point<float> dragTo;
    // Warmth: 36 of the track's 72 px give 50. Mix: 125 px down is half of 250, so 100 falls to
    // 50. Output spans -24 to 12: 30 px up plus 30 right is 60 / 250 * 36 = 8.64, held as 8.6. A
    // drag past either end stays at that end.
    float expected;

    friend std::ostream& operator<< (std::ostream& os, const DragCase& c) { return os << c.name; }
};

class Drag : public Window, public ::testing::WithParamInterface<DragCase>
{
};

TEST_P (Drag, SetsTheParameterInOneGesture)
{
    const auto& c = GetParam();
    setParameter (processor, c.id, c.initial);
    auto& slider = sliderAt (editor, c.inWindow);
    GestureCounter gestures (*processor.apvts.getParameter (c.id));

    Mouse mouse (slider);
    mouse.press (c.pressAt);
    // Through the halfway point, as a hand would.
    mouse.drag ((c.pressAt + c.dragTo) * 0.5f);
    mouse.drag (c.dragTo);
    // Checked while the button is still down: two drag events must share the gesture already open,
    // not start one each.
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 0) << "gesture ended before the button was released";
    mouse.release (c.dragTo);

    EXPECT_NEAR (parameterValue (processor, c.id), c.expected, 1.0e-4);
    EXPECT_NEAR (slider.getValue(), c.expected, 1.0e-4);
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);
}

// Linear tracks run from y = 8 (maximum) to height - 8 (minimum); the knobs move one
// full range per 250 px of combined upward and rightward drag.
INSTANTIATE_TEST_SUITE_P (
    Controls,
    Drag,
    ::testing::Values (DragCase { "WarmthUpToHalf", ids::warmth, { 253, 181 }, 0.0f, { 22.5f, 80.0f }, { 22.5f, 44.0f }, 50.0f },
                       DragCase { "DetuneUpToFour", ids::detune, { 252, 299 }, 1.0f, { 37.0f, 129.0f }, { 37.0f, 38.25f }, 4.0f },
                       DragCase { "MixDownToHalf", ids::mix, { 45, 43 }, 100.0f, { 32.0f, 32.0f }, { 32.0f, 157.0f }, 50.0f },
                       DragCase { "OutputUpAndRight", ids::output, { 470, 38 }, 0.0f, { 28.0f, 28.0f }, { 58.0f, -2.0f }, 8.6f },
                       DragCase { "OutputStopsAtItsEnd", ids::output, { 470, 38 }, 0.0f, { 28.0f, 28.0f }, { 28.0f, -400.0f }, 12.0f },
                       DragCase { "MixStopsAtItsStart", ids::mix, { 45, 43 }, 10.0f, { 32.0f, 32.0f }, { -100.0f, 400.0f }, 0.0f }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

//==============================================================================
TEST_F (Window, DetuneStopsOnlyAtTheFiveWholeSteps)
{
    auto& slider = sliderAt (editor, { 252, 299 });
    // An exact set: a value a hair off a whole number could slip past EXPECT_FLOAT_EQ but would
    // appear here as an extra element.
    std::set<float> reached;

    const auto expectWholeStep = [&] (const juce::String& how) {
        const auto value = parameterValue (processor, ids::detune);
        EXPECT_FLOAT_EQ (value, std::round (value)) << how;
        EXPECT_GE (value, 1.0f) << how;
        EXPECT_LE (value, 5.0f) << how;
        EXPECT_FLOAT_EQ ((float) slider.getValue(), value) << how;
        reached.insert (value);
    };

    // Every pixel of the control and beyond, top to bottom.
    Mouse mouse (slider);
    mouse.press ({ 37.0f, -10.0f });
    // Starts and ends 10 px outside the 137 px control, so both ends are overshot. Steps of 0.5
    // are exact in a float, so the last pass lands on 147.
    for (float y = -10.0f; y <= 147.0f; y += 0.5f)
    {
        mouse.drag ({ 37.0f, y });
        expectWholeStep ("dragged to y = " + juce::String (y));
    }
    mouse.release ({ 37.0f, 147.0f });
    // Compared before the loops below add their values, so the drag alone has to reach all five
    // steps.
    EXPECT_EQ (reached, (std::set<float> { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f }));

    // Values in between, from the slider and from the host, land on a step too.
    for (const auto value : { 0.0, 1.4, 2.6, 4.49, 4.51, 7.0 })
    {
        // 0.0 and 7.0 lie outside the range, 4.49 and 4.51 on either side of a midpoint. The check
        // asks for a whole step from 1 to 5, not for a particular one.
        slider.setValue (value, juce::sendNotificationSync);
        expectWholeStep ("slider set to " + juce::String (value));
    }
    for (const auto normalised : { 0.1f, 0.3f, 0.55f, 0.9f })
    {
        // Takes a position from 0 to 1, not a step: over 1 to 5, 0.3 means 1 + 0.3 * 4 = 2.2,
        // which must not survive as it is.
        processor.apvts.getParameter (ids::detune)->setValueNotifyingHost (normalised);
        expectWholeStep ("host set " + juce::String (normalised));
    }
}
} // namespace
