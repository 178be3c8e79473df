// What the window shows, read back pixel by pixel from the painted editor. Most cases
// paint over the flat fallback fill, so every expected colour can be worked out from
// the drawing's own colours; the artwork case compares against the embedded PNG.
#include "EditorRig.h"

#include "BinaryData.h"

#include <cmath>
#include <vector>

namespace
{
using namespace plumora::test;
namespace ids = plumora::ParameterIds;

const juce::Colour fallbackFill (0xff8d6b48);
const juce::Colour plateFill = fallbackFill.overlaidWith (juce::Colour (0xb8d6b57d));
const juce::Colour plateText (0xff2d2119);
const juce::Colour knobShadow (0x55000000);
const juce::Colour knobBody (0xdd3a2b20);
const juce::Colour knobPointer (0xffead5a8);
const juce::Colour warmthGroove (0x442d2119);
const juce::Colour flameUnlit (0x55372a22);
const juce::Colour flameTip (0xffffd04a);
const juce::Colour flameBase (0xffef4770);
const juce::Colour warmthThumb (0xff24a8aa);
const juce::Colour detuneTick (0xaa5b3529);
const juce::Colour detuneThumb (0xff17999e);

// A processor and its window with artwork that does not decode.
struct FlatWindow
{
    PlumoraAudioProcessor processor;
    std::unique_ptr<PlumoraAudioProcessorEditor> editor = makeEditorWithBrokenArtwork (processor);

    juce::Image paintWith (const char* id, float value)
    {
        setParameter (processor, id, value);
        return paint (*editor);
    }
};

//==============================================================================
TEST (WindowPixels, FallbackFillCoversTheWindowAndEveryControlIsStillDrawn)
{
    FlatWindow window;
    const auto image = paint (*window.editor);

    ASSERT_EQ (image.getWidth(), 507);
    ASSERT_EQ (image.getHeight(), 380);

    // Corners, the logo band and the card beside the controls: nothing but the fill.
    for (auto p : { juce::Point { 0, 0 }, { 506, 0 }, { 0, 379 }, { 506, 379 }, { 250, 60 }, { 120, 250 }, { 400, 300 } })
        EXPECT_TRUE (looksLike (pixelAt (image, p), fallbackFill, 0)) << p.toString();

    EXPECT_TRUE (looksLike (pixelAt (image, { 40, 87 }), plateFill)) << "DRY / WET plate";
    EXPECT_TRUE (looksLike (pixelAt (image, { 469, 85 }), plateFill)) << "OUTPUT plate";
    EXPECT_TRUE (looksLike (pixelAt (image, { 45, 43 }), fallbackFill.overlaidWith (knobShadow).overlaidWith (knobBody)))
        << "mix knob";
    EXPECT_TRUE (looksLike (pixelAt (image, { 470, 38 }), fallbackFill.overlaidWith (knobShadow).overlaidWith (knobBody)))
        << "output knob";
    EXPECT_TRUE (looksLike (pixelAt (image, { 253, 216 }), warmthThumb)) << "warmth thumb at 0 %";
    EXPECT_TRUE (looksLike (pixelAt (image, { 253, 360 }), detuneThumb)) << "detune thumb at step 1";
}

// Averages over regions no control covers: robust to the resampling, yet they tell a
// picture stretched over the window from one drawn at its own size or not at all.
TEST (WindowPixels, ArtworkIsStretchedOverTheWholeWindow)
{
    const auto artwork = juce::ImageFileFormat::loadFrom (BinaryData::PLUMORA_png, (size_t) BinaryData::PLUMORA_pngSize);
    ASSERT_TRUE (artwork.isValid());
    ASSERT_EQ (artwork.getWidth(), 1449);
    ASSERT_EQ (artwork.getHeight(), 1086);

    PlumoraAudioProcessor processor;
    PlumoraAudioProcessorEditor editor (processor);
    const auto image = paint (editor);

    const auto average = [] (const juce::Image& source, juce::Rectangle<int> area) {
        double sums[3] {};
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto c = source.getPixelAt (x, y);
                sums[0] += c.getRed();
                sums[1] += c.getGreen();
                sums[2] += c.getBlue();
            }
        const auto n = (double) area.getWidth() * area.getHeight();
        return juce::Colour ((juce::uint8) std::lround (sums[0] / n),
                             (juce::uint8) std::lround (sums[1] / n),
                             (juce::uint8) std::lround (sums[2] / n));
    };

    const auto scaleX = 1449.0f / 507.0f;
    const auto scaleY = 1086.0f / 380.0f;

    for (auto area : { juce::Rectangle<int> (100, 5, 320, 120),  // the logo between the knobs
                       juce::Rectangle<int> (10, 110, 190, 250), // card left of the cloud and trunk
                       juce::Rectangle<int> (310, 110, 190, 250),
                       juce::Rectangle<int> (0, 0, 507, 8), // the window's edges
                       juce::Rectangle<int> (0, 372, 507, 8) })
    {
        const auto inArtwork = (area.toFloat() * juce::Point (scaleX, scaleY)).toNearestInt();
        EXPECT_TRUE (looksLike (average (image, area), average (artwork, inArtwork), 4)) << area.toString();
    }
}

//==============================================================================
struct PlateCase
{
    const char* text;
    juce::Rectangle<int> plate;
    juce::Rectangle<int> textBox;
    std::vector<juce::Point<int>> fillProbes; // inside the plate, clear of the text box

    friend std::ostream& operator<< (std::ostream& os, const PlateCase& c) { return os << c.text; }
};

class CaptionPlates : public ::testing::TestWithParam<PlateCase>
{
};

TEST_P (CaptionPlates, AreFilledAndCarryTheirTextCentredInTheTextBox)
{
    const auto& c = GetParam();
    FlatWindow window;
    const auto image = paint (*window.editor);

    for (auto p : c.fillProbes)
        EXPECT_TRUE (looksLike (pixelAt (image, p), plateFill)) << p.toString();

    // Ink: pixels nearer the text colour than the plate's. All of it lies in the text box.
    juce::Rectangle<int> inkBounds;
    int inkInside = 0;
    for (int y = c.plate.getY(); y < c.plate.getBottom(); ++y)
        for (int x = c.plate.getX(); x < c.plate.getRight(); ++x)
        {
            const auto colour = image.getPixelAt (x, y);
            if (channelDistance (colour, plateText) >= channelDistance (colour, plateFill))
                continue;

            EXPECT_TRUE (c.textBox.contains (x, y)) << "ink outside the text box at " << x << ", " << y;
            inkBounds = inkInside++ == 0 ? juce::Rectangle<int> (x, y, 1, 1)
                                         : inkBounds.getUnion ({ x, y, 1, 1 });
        }

    ASSERT_GT (inkInside, 60) << "no caption drawn";
    EXPECT_LE (std::abs ((inkBounds.getX() - c.textBox.getX()) - (c.textBox.getRight() - inkBounds.getRight())), 2)
        << "caption not centred across: " << inkBounds.toString();
    EXPECT_LE (std::abs ((inkBounds.getY() - c.textBox.getY()) - (c.textBox.getBottom() - inkBounds.getBottom())), 2)
        << "caption not centred down: " << inkBounds.toString();
    EXPECT_GE (inkBounds.getWidth(), c.textBox.getWidth() / 2) << "caption far too narrow";
}

INSTANTIATE_TEST_SUITE_P (BothPlates,
                          CaptionPlates,
                          ::testing::Values (PlateCase { "DRY / WET", { 13, 71, 64, 18 }, { 17, 75, 56, 10 }, { { 14, 80 }, { 75, 80 }, { 45, 87 } } },
                                             PlateCase { "OUTPUT", { 438, 69, 62, 18 }, { 442, 73, 54, 10 }, { { 439, 78 }, { 497, 78 }, { 469, 85 }, { 469, 70 } } }));

// The knob is a child, so it paints after the plates; its circle stops above the plate
// and only its shadow falls onto the plate's top rows.
TEST (WindowPixels, MixKnobShadowFallsOverTheDryWetPlate)
{
    FlatWindow window;
    const auto image = paint (*window.editor);

    const auto shadowOnPlate = plateFill.overlaidWith (knobShadow);
    EXPECT_TRUE (looksLike (pixelAt (image, { 47, 71 }), shadowOnPlate));
    EXPECT_TRUE (looksLike (pixelAt (image, { 45, 71 }), shadowOnPlate));
    EXPECT_TRUE (looksLike (pixelAt (image, { 47, 73 }), plateFill)) << "shadow reaches too far down";
    // Above the plate: the body inside its 2 px rim, which ends at y = 70.5.
    EXPECT_TRUE (looksLike (pixelAt (image, { 45, 66 }), fallbackFill.overlaidWith (knobShadow).overlaidWith (knobBody)));
}

//==============================================================================
struct KnobCase
{
    const char* id;
    juce::Point<float> centre; // in the window
    float probeDistance;       // from the centre, halfway along the pointer
    float value;
    int pointerDegrees; // clockwise from twelve o'clock

    friend std::ostream& operator<< (std::ostream& os, const KnobCase& c) { return os << c.id << " at " << c.value; }
};

class KnobPointer : public ::testing::TestWithParam<KnobCase>
{
};

TEST_P (KnobPointer, PointsAtTheValue)
{
    const auto& c = GetParam();
    FlatWindow window;
    const auto image = window.paintWith (c.id, c.value);

    // The three angles the cases use: minimum, middle, maximum.
    for (const int degrees : { 216, 360, 504 })
    {
        const auto radians = juce::degreesToRadians ((float) degrees);
        const auto probe = c.centre + juce::Point (std::sin (radians), -std::cos (radians)) * c.probeDistance;
        const auto pixel = pixelAt (image, { (int) std::floor (probe.x), (int) std::floor (probe.y) });

        if (degrees == c.pointerDegrees)
            EXPECT_TRUE (looksLike (pixel, knobPointer)) << degrees << " degrees";
        else
            EXPECT_GT (channelDistance (pixel, knobPointer), 60) << "pointer also at " << degrees << " degrees";
    }
}

INSTANTIATE_TEST_SUITE_P (MinimumMiddleMaximum,
                          KnobPointer,
                          ::testing::Values (KnobCase { ids::mix, { 45.0f, 43.0f }, 14.0f, 0.0f, 216 },
                                             KnobCase { ids::mix, { 45.0f, 43.0f }, 14.0f, 50.0f, 360 },
                                             KnobCase { ids::mix, { 45.0f, 43.0f }, 14.0f, 100.0f, 504 },
                                             KnobCase { ids::output, { 470.5f, 38.5f }, 11.5f, -24.0f, 216 },
                                             KnobCase { ids::output, { 470.5f, 38.5f }, 11.5f, -6.0f, 360 },
                                             KnobCase { ids::output, { 470.5f, 38.5f }, 11.5f, 12.0f, 504 }));

//==============================================================================
// The warmth flame in the window: axis x = 253.5, base y = 205, tip y = 174.
constexpr int flameColumn = 253;
constexpr float flameBaseY = 205.0f;
constexpr float flameTopY = 174.0f;
// Rows of the axis well inside the flame, clear of its outline.
constexpr int firstFlameRow = 185;
constexpr int lastFlameRow = 203;

juce::Colour litFlameAt (int row)
{
    const auto t = ((float) row + 0.5f - flameTopY) / (flameBaseY - flameTopY);
    return flameTip.interpolatedWith (flameBase, t);
}

struct FlameCase
{
    float warmth;
    int topLitRow; // on the axis; above lastFlameRow means unlit

    friend std::ostream& operator<< (std::ostream& os, const FlameCase& c) { return os << "warmth " << c.warmth; }
};

class WarmthFlame : public ::testing::TestWithParam<FlameCase>
{
};

TEST_P (WarmthFlame, IsLitFromItsBaseUpToTheValue)
{
    const auto& c = GetParam();
    FlatWindow window;
    const auto image = window.paintWith (ids::warmth, c.warmth);

    // The thumb crosses the flame on its way up the track; its rows say nothing of the fill.
    const auto thumbY = 145.0f + 72.0f * (1.0f - c.warmth / 100.0f);
    const auto unlit = fallbackFill.overlaidWith (warmthGroove).overlaidWith (flameUnlit);

    for (int row = firstFlameRow; row <= lastFlameRow; ++row)
    {
        if ((float) row + 1.0f > thumbY - 3.0f && (float) row < thumbY + 3.0f)
            continue;

        const auto pixel = image.getPixelAt (flameColumn, row);
        if (row >= c.topLitRow)
            EXPECT_TRUE (looksLike (pixel, litFlameAt (row))) << "row " << row << " should be lit";
        else
            EXPECT_TRUE (looksLike (pixel, unlit)) << "row " << row << " should be unlit";
    }
}

INSTANTIATE_TEST_SUITE_P (AcrossTheRange,
                          WarmthFlame,
                          ::testing::Values (FlameCase { 0.0f, 1000 },
                                             FlameCase { 10.0f, 201 },
                                             FlameCase { 40.0f, 192 },
                                             FlameCase { 50.0f, 189 },
                                             FlameCase { 90.0f, 177 },
                                             FlameCase { 100.0f, 174 }));

// Just above nothing the light is one row high, at the flame's base.
TEST (WindowPixels, TheSmallestWarmthLightsOnlyTheFlamesBottomRow)
{
    FlatWindow window;
    const auto unlit = window.paintWith (ids::warmth, 0.0f);
    const auto faint = window.paintWith (ids::warmth, 0.2f);

    int changed = 0;
    for (int y = 130; y < 230; ++y)
        for (int x = 225; x < 282; ++x)
        {
            // The thumb moves too; its rows are not the flame's.
            if (y >= 212)
                continue;
            if (unlit.getPixelAt (x, y) != faint.getPixelAt (x, y))
            {
                ++changed;
                EXPECT_EQ (y, 204) << "lit at " << x << ", " << y;
            }
        }

    EXPECT_GT (changed, 0);
}

//==============================================================================
class DetuneThumb : public ::testing::TestWithParam<int>
{
};

TEST_P (DetuneThumb, SitsAtItsStep)
{
    const auto step = GetParam();
    FlatWindow window;
    const auto image = window.paintWith (ids::detune, (float) step);

    // Thumb centres in the window: step 5 at the top of the track, y = 239, and step 1
    // at its bottom, y = 360.
    const auto thumbCentre = [] (int s) { return 239.0f + 30.25f * (float) (5 - s); };

    // The thumb's body colour down the column through its middle, around where it should be.
    int first = -1, last = -1;
    for (int row = 220; row < 380; ++row)
        if (looksLike (image.getPixelAt (253, row), detuneThumb))
        {
            first = first < 0 ? row : first;
            last = row;
        }

    ASSERT_GE (first, 0) << "no thumb drawn";
    EXPECT_NEAR ((float) (first + last + 1) * 0.5f, thumbCentre (step), 0.75f);
    EXPECT_GE (last - first + 1, 9) << "thumb too small";
    EXPECT_LE (last - first + 1, 12) << "body colour beyond one thumb";
}

INSTANTIATE_TEST_SUITE_P (FiveSteps, DetuneThumb, ::testing::Range (1, 6));

//==============================================================================
// The look-and-feel on its own: a vertical slider gets the flame only when it is named
// exactly "warmth"; every other name gets the numbered scale.
struct NameCase
{
    const char* name;
    bool flame;

    friend std::ostream& operator<< (std::ostream& os, const NameCase& c) { return os << '"' << c.name << '"'; }
};

class VerticalSliderLook : public ::testing::TestWithParam<NameCase>
{
};

TEST_P (VerticalSliderLook, IsChosenByTheExactComponentName)
{
    const auto& c = GetParam();
    const juce::Colour background (0xff808080);

    PlumoraLookAndFeel lookAndFeel;
    juce::Slider slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    slider.setLookAndFeel (&lookAndFeel);
    slider.setName (c.name);
    slider.setRange (0.0, 100.0);
    slider.setValue (100.0);
    slider.setBounds (0, 0, 45, 88);

    juce::Image image (juce::Image::ARGB, 45, 88, true);
    {
        juce::Graphics g (image);
        g.fillAll (background);
        slider.paintEntireComponent (g, true);
    }
    slider.setLookAndFeel (nullptr);

    // Inside the lit flame, and on the scale's middle tick beside it.
    const auto flamePixel = image.getPixelAt (22, 62);
    const auto tickPixel = image.getPixelAt (10, 43);

    if (c.flame)
    {
        EXPECT_TRUE (looksLike (flamePixel, flameTip.interpolatedWith (flameBase, (62.5f - 37.0f) / 31.0f)));
        EXPECT_TRUE (looksLike (tickPixel, background, 0));
    }
    else
    {
        EXPECT_TRUE (looksLike (flamePixel, background, 0));
        EXPECT_TRUE (looksLike (tickPixel, background.overlaidWith (detuneTick)));
    }
}

INSTANTIATE_TEST_SUITE_P (Names,
                          VerticalSliderLook,
                          ::testing::Values (NameCase { "warmth", true },
                                             NameCase { "Warmth", false },
                                             NameCase { "", false },
                                             NameCase { "warmth ", false }));
} // namespace
