/*
 * Paints every slider from vector shapes, with no images and no state kept between calls. Rotary
 * sliders become a knob. Vertical ones pass through drawLinearSlider, which picks the flame or the
 * numbered scale from the component name. Positions come from the arguments, except that the
 * flame's light level is read from the slider itself. Shapes are painted back to front, so the
 * order of the calls decides what covers what.
 */
#include "PlumoraLookAndFeel.h"

#include <cmath>

namespace
{
// The thumb radius the slider layout insets a vertical track by, top and bottom.
constexpr int thumbRadius = 8;

// Below this share of its range the flame shows no light at all.
constexpr float flameLitThreshold = 0.001f;

juce::Font boldFont (float height)
{
    return { juce::FontOptions (height).withStyle ("Bold") };
}
} // namespace

// With a slider 100 px tall and no text box, the layout hands drawLinearSlider a track 84 px tall.
int PlumoraLookAndFeel::getSliderThumbRadius (juce::Slider&)
{
    return thumbRadius;
}

void PlumoraLookAndFeel::drawRotarySlider (juce::Graphics& g,
                                           int x,
                                           int y,
                                           int width,
                                           int height,
                                           float sliderPosProportional,
                                           float rotaryStartAngle,
                                           float rotaryEndAngle,
                                           juce::Slider&)
{
    // The margin leaves room for the shadow, which is shifted by up to 3 px, and for the outer
    // half of the 2 px rim. A 60 x 60 area gives a face of 49 x 49 and a radius of 24.5.
    const auto bounds = juce::Rectangle<int> (x, y, width, height).toFloat().reduced (5.5f);
    // Half the shorter side, so the pointer is sized to fit the narrow direction when the area is
    // not square.
    const auto radius = juce::jmin (bounds.getWidth(), bounds.getHeight()) * 0.5f;
    const auto centre = bounds.getCentre();

    g.setColour (juce::Colour (0x55000000));
    // Painted before the face, which then covers all but a sliver at the lower right.
    g.fillEllipse (bounds.translated (2.0f, 3.0f));

    g.setColour (juce::Colour (0xdd3a2b20));
    g.fillEllipse (bounds);

    g.setColour (juce::Colour (0xffb58a4f));
    g.drawEllipse (bounds, 2.0f);

    // Radians clockwise from twelve o'clock, as the slider's rotary parameters are given.
    const auto angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);

    // Built pointing straight up from the centre; its outer end sits 5.5 px inside the rim.
    juce::Path pointer;
    // With a radius of 24.5 the pointer runs from 19 px to about 6.3 px above the centre, so it
    // stops short of the middle.
    pointer.addRoundedRectangle (-1.8f, 5.5f - radius, 3.6f, 0.52f * radius, 1.5f, 1.5f, true, true, true, true);

    g.setColour (juce::Colour (0xffead5a8));
    // The path is built around the origin, so it must be turned first and moved second; the other
    // way round it would swing about the component's corner.
    g.fillPath (pointer, juce::AffineTransform::rotation (angle).translated (centre.x, centre.y));
}

void PlumoraLookAndFeel::drawLinearSlider (juce::Graphics& g,
                                           int x,
                                           int y,
                                           int width,
                                           int height,
                                           float sliderPos,
                                           float,
                                           float,
                                           juce::Slider::SliderStyle style,
                                           juce::Slider& slider)
{
    // Other linear styles draw nothing at all.
    if (style != juce::Slider::LinearVertical)
        return;

    const auto track = juce::Rectangle<int> (x, y, width, height).toFloat();

    // An exact, case-sensitive match, so renaming the slider changes how it is drawn.
    if (slider.getName() == warmthSliderName)
        drawWarmthFlame (g, track, sliderPos, slider);
    else
        drawDetuneScale (g, track, sliderPos);
}

void PlumoraLookAndFeel::drawWarmthFlame (juce::Graphics& g,
                                          juce::Rectangle<float> track,
                                          float sliderPos,
                                          juce::Slider& slider)
{
    const auto X = track.getX();
    const auto Y = track.getY();
    const auto W = track.getWidth();
    const auto H = track.getHeight();

    const auto cx = X + 0.5f * W;
    // With Y = 8 and H = 84 the base lies at 80 and the tip at 49; the flame keeps its size and
    // stays at the bottom however tall the track is.
    const auto base = Y + H - 12.0f;
    const auto top = base - 31.0f;

    g.setColour (juce::Colour (0x442d2119));
    // The groove starts below the 14 px caption and ends 5 px under the flame's base, passing
    // behind the flame.
    g.fillRoundedRectangle (cx - 3.0f, Y + 19.0f, 6.0f, (Y + H - 7.0f) - (Y + 19.0f), 3.0f);

    // A teardrop 31 px tall whose tip leans a little to the right.
    juce::Path flame;
    flame.startNewSubPath (cx, base);
    flame.cubicTo (cx - 13.0f, base - 2.0f, cx - 13.0f, top + 15.0f, cx - 5.0f, top + 7.0f);
    flame.cubicTo (cx - 3.0f, top + 14.0f, cx + 1.0f, top + 12.0f, cx + 1.0f, top);
    flame.cubicTo (cx + 13.0f, top + 10.0f, cx + 14.0f, base - 5.0f, cx, base);
    flame.closeSubPath();

    g.setColour (juce::Colour (0x55372a22));
    g.fillPath (flame);

    // The lit part rises from the base over the flame's own height, not the whole track.
    const auto proportion = (float) slider.valueToProportionOfLength (slider.getValue());

    if (proportion > flameLitThreshold)
    {
        // Restores the clip region when the block ends; otherwise the outline, the marker and the
        // caption below would be cut off too.
        const juce::Graphics::ScopedSaveState savedState (g);

        // At proportion 0.5 with the base at 80, level is 64.5. The clip then starts at row 64 and
        // is 16 rows tall, so it ends exactly at the base. Its 32 px width covers the whole flame.
        const auto level = base - (base - top) * proportion;
        g.reduceClipRegion ((int) (cx - 16.0f),
                            (int) level,
                            32,
                            juce::jmax (1, (int) std::ceil (base - level)));

        // The gradient spans the whole flame, not just the lit part, so a rising value uncovers
        // the yellow towards the tip instead of stretching the colours.
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xffffd04a), cx, top,
                                                 juce::Colour (0xffef4770), cx, base,
                                                 false));
        g.fillPath (flame);
    }

    g.setColour (juce::Colour (0xff5b3529));
    g.strokePath (flame, juce::PathStrokeType (1.4f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    g.setColour (juce::Colour (0xff24a8aa));
    g.fillRoundedRectangle (cx - 7.0f, sliderPos - 2.0f, 14.0f, 4.0f, 2.0f);

    g.setColour (juce::Colour (0xff4a2f27));
    g.setFont (boldFont (7.5f));
    g.drawText ("WARMTH", juce::Rectangle<float> (X, Y, W, juce::jmin (H, 14.0f)), juce::Justification::centred, false);
}

void PlumoraLookAndFeel::drawDetuneScale (juce::Graphics& g, juce::Rectangle<float> track, float sliderPos)
{
    constexpr int numSteps = 5;

    const auto X = track.getX();
    const auto Y = track.getY();
    const auto W = track.getWidth();
    const auto H = track.getHeight();

    // A touch right of the middle, leaving room for the numerals beside the ticks.
    const auto cx = X + 0.52f * W;
    // Distance from the first tick to the last. With Y = 8 and H = 84 it is 68, which puts the
    // ticks at 16, 33, 50, 67 and 84.
    const auto span = (Y + H - 8.0f) - (Y + 8.0f);

    g.setFont (boldFont (8.0f));

    for (int i = 0; i < numSteps; ++i)
    {
        // The factor 0.25 is 1 / (numSteps - 1) and has to change together with numSteps.
        const auto tickY = (Y + 8.0f) + (float) i * span * 0.25f;

        g.setColour (juce::Colour (0xaa5b3529));
        g.fillRoundedRectangle (cx - 18.0f, tickY - 1.0f, 36.0f, 2.0f, 1.0f);
        // Counts down from 5 at the top to 1 at the bottom. The numerals are fixed and do not come
        // from the slider's range.
        g.drawText (juce::String (numSteps - i),
                    juce::Rectangle<int> ((int) (cx + 19.0f), (int) (tickY - 6.0f), 11, 12),
                    juce::Justification::centred,
                    false);
    }

    g.setColour (juce::Colour (0x66000000));
    // The thumb follows sliderPos directly; nothing here snaps it to a tick.
    g.fillEllipse (cx - 9.0f, sliderPos - 7.0f, 20.0f, 15.0f);

    g.setColour (juce::Colour (0xff17999e));
    g.fillRoundedRectangle (cx - 8.5f, sliderPos - 6.5f, 17.0f, 13.0f, 3.0f);

    g.setColour (juce::Colour (0xffffd04a));
    g.drawRoundedRectangle (cx - 8.0f, sliderPos - 6.0f, 16.0f, 12.0f, 3.0f, 1.5f);
}
