// The picture's waveform panel: each channel's output over the input, as a minimum and
// maximum per pixel column, with seconds along the bottom.
#include "PictureDrawing.h"

#include <cmath>

namespace plumora::render::drawing
{
namespace
{
constexpr float laneGap = 10.0f;
constexpr float inputWaveAlpha = 0.45f; // the input shows through behind the output
constexpr float namePlatePadding = 12.0f;

void drawWaveLane (juce::Graphics& g, juce::Rectangle<float> lane, const Lane& in, const Lane& out, juce::Colour colour,
                   const juce::String& name)
{
    const auto mid = lane.getCentreY();
    const auto half = lane.getHeight() * 0.5f;

    g.setColour (juce::Colour (gridColour));
    g.drawHorizontalLine ((int) mid, lane.getX(), lane.getRight());
    g.setColour (juce::Colour (axisText));
    g.setFont (font (labelSize));
    g.drawText ("+1", juce::Rectangle<float> (lane.getX() - axisRoom, lane.getY(), axisRoom - 6.0f, tickLabelHeight), juce::Justification::centredRight);
    g.drawText ("-1", juce::Rectangle<float> (lane.getX() - axisRoom, lane.getBottom() - tickLabelHeight, axisRoom - 6.0f, tickLabelHeight), juce::Justification::centredRight);

    const auto drawMinMax = [&] (const Lane& columns, juce::Colour c) {
        g.setColour (c);
        for (size_t x = 0; x < columns.low.size(); ++x)
        {
            if (columns.from[x] >= columns.to[x])
                continue;
            const auto top = mid - std::clamp (columns.high[x], -1.0f, 1.0f) * half;
            const auto bottom = mid - std::clamp (columns.low[x], -1.0f, 1.0f) * half;
            g.fillRect (lane.getX() + (float) x, top, 1.0f, std::max (1.0f, bottom - top));
        }
    };
    drawMinMax (in, juce::Colour (inputColour).withAlpha (inputWaveAlpha));
    drawMinMax (out, colour.withAlpha (outputWaveAlpha));

    // The name on a backing plate, readable over a loud waveform.
    const auto labelFont = font (captionSize, true);
    const auto plate = juce::Rectangle<float> (lane.getX() + 6.0f, lane.getY() + 4.0f,
                                               juce::GlyphArrangement::getStringWidth (labelFont, name) + namePlatePadding, captionHeight);
    g.setColour (juce::Colour (panelFill).withAlpha (outputWaveAlpha));
    g.fillRoundedRectangle (plate, cornerRadius);
    g.setColour (colour);
    g.setFont (labelFont);
    g.drawText (name, plate, juce::Justification::centred);
}
} // namespace

int waveColumns()
{
    return (int) plotOf (pageLayout().waveform).getWidth();
}

void drawWaveforms (juce::Graphics& g, juce::Rectangle<float> panel, const std::array<Lane, 2>& input,
                    const std::array<Lane, 2>& output, double seconds)
{
    drawPanel (g, panel, "Waveform (input in grey)");
    const auto plot = plotOf (panel);

    // Seconds along the bottom, at a step that gives about ten ticks.
    const auto rawStep = seconds / 10.0;
    const auto magnitude = std::pow (10.0, std::floor (std::log10 (std::max (rawStep, 1.0e-3))));
    const auto step = rawStep / magnitude < 2.0 ? 2.0 * magnitude : rawStep / magnitude < 5.0 ? 5.0 * magnitude
                                                                                              : 10.0 * magnitude;
    g.setFont (font (labelSize));
    for (double t = 0.0; t <= seconds + 1.0e-9; t += step)
    {
        const auto x = plot.getX() + (float) (t / seconds) * plot.getWidth();
        g.setColour (juce::Colour (gridColour));
        g.drawVerticalLine ((int) x, plot.getY(), plot.getBottom());
        g.setColour (juce::Colour (axisText));
        g.drawText (juce::String (t, step < 1.0 ? 1 : 0) + " s", tickLabelArea (x, plot),
                    juce::Justification::centred);
    }

    const auto laneHeight = (plot.getHeight() - laneGap) / 2.0f;
    const auto colours = std::array { juce::Colour (leftColour), juce::Colour (rightColour) };
    const auto names = std::array { "Left", "Right" };
    for (size_t ch = 0; ch < 2; ++ch)
    {
        const auto lane = plot.withHeight (laneHeight).translated (0.0f, (float) ch * (laneHeight + laneGap));
        drawWaveLane (g, lane, input[ch], output[ch], colours[ch], names[ch]);
    }
}
} // namespace plumora::render::drawing
