// The picture's waveform panel: each channel's output over the input, as a minimum and
// maximum per pixel column gathered as the audio passes, with seconds along the bottom.
#include "PictureDrawing.h"

#include <cmath>

namespace plumora::render
{
namespace
{
constexpr float laneGap = 10.0f;
constexpr float inputWaveAlpha = 0.45f;  // the input shows through behind the output
constexpr float outputWaveAlpha = 0.85f; // also the name plates' backing, over a waveform
constexpr float namePlatePadding = 12.0f;
} // namespace

PictureAnalysis::Columns::Columns (int64_t total, int64_t offset, int64_t length)
{
    // Column x covers the samples whose place lies in its share of the whole; a column
    // narrower than a sample still shows the one under it.
    const auto columns = (int) drawing::plotOf (drawing::pageLayout().waveform).getWidth();
    for (int x = 0; x < columns; ++x)
    {
        const auto a = (int64_t) ((double) x * (double) total / columns) - offset;
        const auto b = (int64_t) ((double) (x + 1) * (double) total / columns) - offset;
        from.push_back (std::max<int64_t> (a, 0));
        to.push_back (std::min (std::max (b, a + 1), length));
    }
    low.resize (from.size());
    high.resize (from.size());
}

void PictureAnalysis::Columns::add (const float* samples, int64_t start, int numSamples)
{
    const auto end = start + numSamples;
    while (cursor < from.size() && to[cursor] <= start)
        ++cursor;
    for (auto x = cursor; x < from.size() && from[x] < end; ++x)
    {
        const auto a = std::max (from[x], start);
        const auto b = std::min (to[x], end);
        if (a >= b)
            continue;
        const auto range = juce::FloatVectorOperations::findMinAndMax (samples + (a - start), (int) (b - a));
        const auto first = a == from[x];
        low[x] = first ? range.getStart() : std::min (low[x], range.getStart());
        high[x] = first ? range.getEnd() : std::max (high[x], range.getEnd());
    }
}

namespace drawing
{
namespace
{
void drawWaveLane (juce::Graphics& g, juce::Rectangle<float> lane, const PictureAnalysis::Columns& in,
                   const PictureAnalysis::Columns& out, juce::Colour colour, const juce::String& name)
{
    const auto mid = lane.getCentreY();
    const auto half = lane.getHeight() * 0.5f;
    g.setColour (juce::Colour (gridColour));
    g.drawHorizontalLine ((int) mid, lane.getX(), lane.getRight());
    g.setColour (juce::Colour (axisText));
    g.setFont (font (labelSize));
    const auto label = [&] (float y) { return juce::Rectangle<float> (lane.getX() - axisRoom, y, axisRoom - 6.0f, tickLabelHeight); };
    g.drawText ("+1", label (lane.getY()), juce::Justification::centredRight);
    g.drawText ("-1", label (lane.getBottom() - tickLabelHeight), juce::Justification::centredRight);

    for (const auto* columns : { &in, &out })
    {
        g.setColour (columns == &in ? juce::Colour (inputColour).withAlpha (inputWaveAlpha) : colour.withAlpha (outputWaveAlpha));
        for (size_t x = 0; x < columns->low.size(); ++x)
        {
            if (columns->from[x] >= columns->to[x])
                continue;
            const auto top = mid - std::clamp (columns->high[x], -1.0f, 1.0f) * half;
            const auto bottom = mid - std::clamp (columns->low[x], -1.0f, 1.0f) * half;
            g.fillRect (lane.getX() + (float) x, top, 1.0f, std::max (1.0f, bottom - top));
        }
    }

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

void drawWaveforms (juce::Graphics& g, juce::Rectangle<float> panel, const Lanes& input, const Lanes& output, double seconds)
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
        drawTick (g, plot, x, juce::String (t, step < 1.0 ? 1 : 0) + " s");
    }

    const auto laneHeight = (plot.getHeight() - laneGap) / 2.0f;
    const auto colours = std::array { juce::Colour (leftColour), juce::Colour (rightColour) };
    const auto names = std::array { "Left", "Right" };
    for (size_t ch = 0; ch < 2; ++ch)
    {
        const auto lane = plot.withHeight (laneHeight).translated (0.0f, (float) ch * (laneHeight + laneGap));
        drawWaveLane (g, lane, input[std::min (ch, input.size() - 1)], output[ch], colours[ch], names[ch]);
    }
}
} // namespace drawing
} // namespace plumora::render
