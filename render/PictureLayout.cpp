// The picture's page: where its panels lie, its faces, the panels' frames and captions,
// the dB axes they share, and the header with the title, the settings and the legend.
#include "PictureDrawing.h"

#include "PictureFaces.h"

#include <cmath>
#include <cstdlib>

namespace plumora::render::drawing
{
namespace
{
constexpr float margin = 28.0f;
constexpr float headerHeight = 78.0f;
constexpr float waveHeight = 290.0f;
constexpr float gap = 44.0f;
constexpr float zoomShare = 0.36f; // of the width, for the close-up
constexpr float titleSize = 22.0f;
constexpr float legendSwatchRoom = 28.0f + 24.0f; // swatch and gap before, space after
constexpr float panelPadding = 12.0f;
constexpr float tickRoom = 22.0f; // under a plot, for its tick labels
constexpr float tickLabelWidth = 64.0f;
constexpr float tickLabelGap = 4.0f;
constexpr double powerFloor = 1.0e-14;     // -140 dB: below anything drawn
constexpr auto noFontFolder = "/dev/null"; // not a folder: JUCE finds no font files in it
} // namespace

Page pageLayout()
{
    Page page;
    auto area = juce::Rectangle<float> (0.0f, 0.0f, (float) pictureWidth, (float) pictureHeight).reduced (margin);
    page.header = area.removeFromTop (headerHeight);
    area.removeFromTop (gap);
    page.waveform = area.removeFromTop (waveHeight);
    area.removeFromTop (gap);
    page.closeUp = area.removeFromRight (area.getWidth() * zoomShare);
    area.removeFromRight (gap * 0.5f);
    page.spectrum = area;
    return page;
}

juce::Rectangle<float> plotOf (juce::Rectangle<float> panel, float extraLeft)
{
    return panel.reduced (panelPadding).withTrimmedLeft (axisRoom + extraLeft).withTrimmedBottom (tickRoom);
}

juce::Font font (float size, bool bold)
{
    static const auto faces = [] {
        // JUCE's font list opens every font file in its folders when it is first made,
        // even for faces made from memory. These are the only faces the renderer draws
        // with, so the list is given nowhere to look: each picture would otherwise pay
        // for every installed font, and wait on any font file that blocks.
        setenv ("JUCE_FONT_PATH", noFontFolder, 1);
        const auto make = [] (const char* data, int bytes) {
            return juce::Typeface::createSystemTypefaceFor (juce::Span (reinterpret_cast<const std::byte*> (data), (size_t) bytes));
        };
        return std::array { make (PictureFaces::DejaVuSans_ttf, PictureFaces::DejaVuSans_ttfSize),
                            make (PictureFaces::DejaVuSansBold_ttf, PictureFaces::DejaVuSansBold_ttfSize) };
    }();
    return { juce::FontOptions (faces[bold ? 1 : 0]).withHeight (size) };
}

void drawPanel (juce::Graphics& g, juce::Rectangle<float> panel, const juce::String& caption)
{
    g.setColour (juce::Colour (panelFill));
    g.fillRoundedRectangle (panel, cornerRadius);
    g.setColour (juce::Colour (titleText));
    g.setFont (font (captionSize, true));
    g.drawText (caption, panel.withHeight (captionHeight).translated (0.0f, -(captionHeight + 2.0f)), juce::Justification::centredLeft);
}

void drawTick (juce::Graphics& g, juce::Rectangle<float> plot, float x, const juce::String& label, juce::Colour grid)
{
    g.setColour (grid);
    g.drawVerticalLine ((int) x, plot.getY(), plot.getBottom());
    g.setColour (juce::Colour (axisText));
    g.drawText (label, juce::Rectangle<float> (x - tickLabelWidth / 2.0f, plot.getBottom() + tickLabelGap, tickLabelWidth, tickLabelHeight),
                juce::Justification::centred);
}

double toDb (double power)
{
    return 10.0 * std::log10 (std::max (power, powerFloor));
}

void drawDbAxis (juce::Graphics& g, juce::Rectangle<float> plot, double bottomDb, double rangeDb, double stepDb)
{
    g.setFont (font (labelSize));
    for (auto db = std::ceil (bottomDb / stepDb) * stepDb; db <= bottomDb + rangeDb + 1.0e-9; db += stepDb)
    {
        const auto y = plot.getBottom() - (float) ((db - bottomDb) / rangeDb) * plot.getHeight();
        g.setColour (juce::Colour (gridColour));
        g.drawHorizontalLine ((int) y, plot.getX(), plot.getRight());
        g.setColour (juce::Colour (axisText));
        g.drawText (juce::String ((int) std::lround (db)) + " dB", juce::Rectangle<float> (plot.getX() - axisRoom - 14.0f, y - tickLabelHeight / 2.0f, axisRoom + 8.0f, tickLabelHeight),
                    juce::Justification::centredRight);
    }
}

void drawHeader (juce::Graphics& g, juce::Rectangle<float> area, const PictureText& text)
{
    g.setColour (juce::Colour (titleText));
    g.setFont (font (titleSize, true));
    g.drawText (juce::String::fromUTF8 ("Plumora  \xc2\xb7  ") + juce::String::fromUTF8 (text.title.c_str()), area.withHeight (30.0f), juce::Justification::centredLeft);
    g.setColour (juce::Colour (axisText));
    g.setFont (font (captionSize));
    g.drawText (juce::String::fromUTF8 (text.settings.c_str()), area.withTrimmedTop (34.0f).withHeight (20.0f), juce::Justification::centredLeft);
    g.drawText (juce::String::fromUTF8 (text.timing.c_str()), area.withTrimmedTop (54.0f).withHeight (20.0f), juce::Justification::centredLeft);

    // The legend, right-aligned.
    const auto entries = std::array { std::pair { "Input", inputColour }, std::pair { "Left (down)", leftColour }, std::pair { "Right (up)", rightColour } };
    auto x = area.getRight();
    const auto legendFont = font (captionSize, true);
    g.setFont (legendFont);
    for (auto i = entries.size(); i-- > 0;)
    {
        const auto& [name, colour] = entries[i];
        const auto width = juce::GlyphArrangement::getStringWidth (legendFont, name) + legendSwatchRoom;
        x -= width;
        g.setColour (juce::Colour (colour));
        g.fillRoundedRectangle (x, area.getY() + 9.0f, 22.0f, 12.0f, 3.0f);
        g.setColour (juce::Colour (titleText));
        g.drawText (name, juce::Rectangle<float> (x + 28.0f, area.getY(), width - 28.0f, 30.0f), juce::Justification::centredLeft);
    }
}
} // namespace plumora::render::drawing
