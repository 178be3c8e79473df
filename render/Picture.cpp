#include "Picture.h"

#include "FrequencyAnalysis.h"

#include "PictureFaces.h"
#include "PngEncoder.h"

#include <cmath>
#include <cstring>

namespace plumora::render
{
namespace
{
// Colours, 0xAARRGGBB.
constexpr juce::uint32 background = 0xff12141a;
constexpr juce::uint32 panelFill = 0xff1a1d25;
constexpr juce::uint32 gridColour = 0xff2b303b;
constexpr juce::uint32 axisText = 0xff9aa3b2;
constexpr juce::uint32 titleText = 0xffeef1f6;
constexpr juce::uint32 inputColour = 0xff9096a2;
constexpr juce::uint32 leftColour = 0xff4fb3ff;
constexpr juce::uint32 rightColour = 0xffffa24a;

constexpr float margin = 28.0f;
constexpr float headerHeight = 78.0f;
constexpr float waveHeight = 290.0f;
constexpr float gap = 44.0f;
constexpr float axisRoom = 40.0f;  // left of a panel, for the value labels
constexpr float zoomShare = 0.36f; // of the width, for the close-up
constexpr float labelSize = 13.0f;
constexpr float captionSize = 15.0f;
constexpr float titleSize = 22.0f;
constexpr float legendSwatchRoom = 28.0f + 24.0f; // swatch and gap before, space after
constexpr float cornerRadius = 6.0f;
constexpr float panelPadding = 12.0f;
constexpr float tickRoom = 22.0f; // under a plot, for its tick labels
constexpr float tickLabelWidth = 64.0f;
constexpr float tickLabelHeight = 16.0f;
constexpr float tickLabelGap = 4.0f;
constexpr float captionHeight = 22.0f;
constexpr float laneGap = 10.0f;
constexpr float readoutLineHeight = 17.0f;
constexpr float inputWaveAlpha = 0.45f; // the input shows through behind the output
constexpr float outputWaveAlpha = 0.85f;
constexpr float inputFillAlpha = 0.18f;
constexpr float inputCurveAlpha = 0.7f;
constexpr float outputCurveAlpha = 0.9f;
constexpr float inputCurveWidth = 2.5f; // wider, so the channels drawn over it stay readable
constexpr float outputCurveWidth = 1.6f;
constexpr int pieceColumns = 64; // of a curve drawn at once
constexpr int pieceOverlap = 4;  // columns drawn beyond a piece: more than half the widest stroke and its joint

constexpr int rgbBytes = 3;

constexpr double lowHz = 20.0;
constexpr double highHz = 20000.0;
constexpr double topDb = 6.0;
constexpr double floorDb = -108.0;
constexpr double dbStep = 12.0;
constexpr double zoomCents = 50.0;
constexpr int zoomCentsPerTick = 10;
constexpr int zoomTicks = 5;
constexpr double zoomRangeDb = 48.0;
constexpr double zoomHeadroomDb = 3.0;
constexpr double centsPerOctave = 1200.0;
constexpr double resolutionHz = 0.35;        // the close-up's: resolves 19 cents at 110 Hz
constexpr double overviewResolutionHz = 3.0; // the full spectrum's, where a pixel spans more
constexpr int overviewFrames = 12;
constexpr int stretchFrames = 6;         // of the overview's length, for the rough estimate in the close-up's stretch
constexpr double louderBy = 1.12;        // half a decibel
constexpr double zoomMarginCents = 40.0; // how far the fine estimate may move from the rough one
constexpr double peakSearchLowHz = 40.0;
constexpr double peakSearchHighHz = 4000.0;
constexpr double fallbackFundamentalHz = 1000.0; // for silence: any partial will do
constexpr double powerFloor = 1.0e-14;           // -140 dB: below anything drawn

// JUCE keeps an RGB pixel's bytes in the platform's order, blue first except on Apple's.
bool pixelsAreBlueFirst()
{
    juce::PixelRGB pixel {};
    pixel.setARGB (0xff, 1, 2, 3);
    return *reinterpret_cast<const juce::uint8*> (&pixel) == 3;
}

// The whole image in one opaque colour: one row set pixel by pixel and copied to the
// others, where JUCE's fill sets every pixel on its own.
void fillOpaque (juce::Image& image, juce::Colour colour)
{
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    for (int x = 0; x < image.getWidth(); ++x)
        pixels.setPixelColour (x, 0, colour);
    const auto rowBytes = (size_t) image.getWidth() * (size_t) pixels.pixelStride;
    for (int y = 1; y < image.getHeight(); ++y)
        std::memcpy (pixels.getLinePointer (y), pixels.getLinePointer (0), rowBytes);
}

double toDb (double power)
{
    return 10.0 * std::log10 (std::max (power, powerFloor));
}

// The picture's own faces, DejaVu Sans compiled in, made once.
juce::Font font (float size, bool bold = false)
{
    static const auto faces = [] {
        const auto make = [] (const char* data, int bytes) {
            return juce::Typeface::createSystemTypefaceFor (juce::Span (reinterpret_cast<const std::byte*> (data), (size_t) bytes));
        };
        return std::array { make (PictureFaces::DejaVuSans_ttf, PictureFaces::DejaVuSans_ttfSize),
                            make (PictureFaces::DejaVuSansBold_ttf, PictureFaces::DejaVuSansBold_ttfSize) };
    }();
    return { juce::FontOptions (faces[bold ? 1 : 0]).withHeight (size) };
}

void drawPanel (juce::Graphics& g, juce::Rectangle<float> area)
{
    g.setColour (juce::Colour (panelFill));
    g.fillRoundedRectangle (area, cornerRadius);
}

juce::Rectangle<float> tickLabelArea (float x, juce::Rectangle<float> plot)
{
    return { x - tickLabelWidth / 2.0f, plot.getBottom() + tickLabelGap, tickLabelWidth, tickLabelHeight };
}

void caption (juce::Graphics& g, juce::Rectangle<float> panel, const juce::String& text)
{
    g.setColour (juce::Colour (titleText));
    g.setFont (font (captionSize, true));
    g.drawText (text, panel.withHeight (captionHeight).translated (0.0f, -(captionHeight + 2.0f)), juce::Justification::centredLeft);
}

// The mean of the channels' spectra, as one.
Spectrum meanSpectrum (const std::vector<Spectrum>& spectra)
{
    Spectrum mean = spectra.front();
    for (size_t c = 1; c < spectra.size(); ++c)
        for (size_t k = 0; k < mean.power.size(); ++k)
            mean.power[k] += spectra[c].power[k];
    for (auto& p : mean.power)
        p /= (double) spectra.size();
    return mean;
}

juce::Rectangle<float> wavePanelArea()
{
    auto area = juce::Rectangle<float> (0.0f, 0.0f, (float) pictureWidth, (float) pictureHeight).reduced (margin);
    area.removeFromTop (headerHeight + gap);
    return area.removeFromTop (waveHeight);
}

juce::Rectangle<float> wavePlotArea()
{
    return wavePanelArea().reduced (panelPadding).withTrimmedLeft (axisRoom).withTrimmedBottom (tickRoom);
}

int waveColumns()
{
    return (int) wavePlotArea().getWidth();
}

struct Lane
{
    const std::vector<float>& low;
    const std::vector<float>& high;
    const std::vector<int64_t>& from;
    const std::vector<int64_t>& to;
};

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
                                               juce::GlyphArrangement::getStringWidth (labelFont, name) + 12.0f, captionHeight);
    g.setColour (juce::Colour (panelFill).withAlpha (outputWaveAlpha));
    g.fillRoundedRectangle (plate, cornerRadius);
    g.setColour (colour);
    g.setFont (labelFont);
    g.drawText (name, plate, juce::Justification::centred);
}

void drawWaveforms (juce::Graphics& g, juce::Rectangle<float> panel, const std::array<Lane, 2>& input,
                    const std::array<Lane, 2>& output, double seconds)
{
    drawPanel (g, panel);
    caption (g, panel, "Waveform (input in grey)");
    auto plot = panel.reduced (panelPadding).withTrimmedLeft (axisRoom).withTrimmedBottom (tickRoom);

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

// The curve's height at each pixel column's left edge, from 0 to the plot's width.
std::vector<float> spectrumCurve (const Spectrum& spectrum, juce::Rectangle<float> plot, double bottomDb, double rangeDb,
                                  const std::function<double (double)>& hzAt)
{
    const auto columns = (int) plot.getWidth();
    std::vector<float> ys ((size_t) columns + 1);
    for (int x = 0; x <= columns; ++x)
    {
        // The strongest bin under each pixel keeps narrow partials visible when zoomed out.
        const auto a = hzAt ((double) x / columns);
        const auto b = hzAt ((double) (x + 1) / columns);
        auto power = std::max (spectrum.powerAt (a), spectrum.powerAt (b));
        for (auto k = (size_t) std::ceil (a / spectrum.binHz); (double) k * spectrum.binHz < b && k < spectrum.power.size(); ++k)
            power = std::max (power, spectrum.power[k]);
        const auto db = std::clamp (toDb (power), bottomDb, bottomDb + rangeDb);
        ys[(size_t) x] = plot.getBottom() - (float) ((db - bottomDb) / rangeDb) * plot.getHeight();
    }
    return ys;
}

// Draws a curve (one point per column) a stretch of columns at a time, each piece clipped
// to its own columns but drawn with a few more on either side, so every pixel sees the
// same edges it would from the whole curve. Measured: a whole noisy curve crosses each
// row of the plot hundreds of times, and the rasteriser's table for it grows to
// megabytes of fresh memory; a piece's is small and reused by the next.
void drawInPieces (juce::Graphics& g, juce::Rectangle<float> plot, const std::vector<float>& ys, bool filled,
                   const std::function<void (const juce::Path&)>& draw)
{
    const auto last = (int) ys.size() - 1;
    const auto left = (int) std::floor (plot.getX());
    const auto clipTop = (int) std::floor (plot.getY()) - pieceOverlap;
    const auto clipHeight = (int) std::ceil (plot.getHeight()) + 2 * pieceOverlap;
    for (int from = 0; from < last; from += pieceColumns)
    {
        const auto to = std::min (from + pieceColumns, last);
        const auto first = std::max (0, from - pieceOverlap);
        const auto end = std::min (last, to + pieceOverlap);
        juce::Path path;
        path.startNewSubPath (plot.getX() + (float) first, ys[(size_t) first]);
        for (auto x = first + 1; x <= end; ++x)
            path.lineTo (plot.getX() + (float) x, ys[(size_t) x]);
        if (filled)
        {
            path.lineTo (plot.getX() + (float) end, plot.getBottom());
            path.lineTo (plot.getX() + (float) first, plot.getBottom());
            path.closeSubPath();
        }
        // The first and last pieces reach past the plot, whose own clip ends them.
        const auto clipLeft = from == 0 ? left - pieceOverlap : left + from;
        const auto clipRight = to == last ? left + last + 2 * pieceOverlap : left + to;
        juce::Graphics::ScopedSaveState piece (g);
        g.reduceClipRegion (clipLeft, clipTop, clipRight - clipLeft, clipHeight);
        draw (path);
    }
}

void drawCurves (juce::Graphics& g, juce::Rectangle<float> plot, const std::array<const Spectrum*, 3>& spectra,
                 double bottomDb, double rangeDb, const std::function<double (double)>& hzAt)
{
    const auto colours = std::array { juce::Colour (inputColour), juce::Colour (leftColour), juce::Colour (rightColour) };
    const auto widths = std::array { inputCurveWidth, outputCurveWidth, outputCurveWidth };
    juce::Graphics::ScopedSaveState clip (g);
    g.reduceClipRegion (plot.toNearestInt());
    for (size_t i = 0; i < spectra.size(); ++i)
    {
        const auto ys = spectrumCurve (*spectra[i], plot, bottomDb, rangeDb, hzAt);
        if (i == 0)
        {
            g.setColour (colours[i].withAlpha (inputFillAlpha));
            drawInPieces (g, plot, ys, true, [&g] (const juce::Path& piece) { g.fillPath (piece); });
        }
        g.setColour (colours[i].withAlpha (i == 0 ? inputCurveAlpha : outputCurveAlpha));
        // Bevelled joints: a curve has one at every pixel, where a rounded one would only
        // add edges for the rasteriser to sort (and memory for its table) at these widths.
        const juce::PathStrokeType stroke (widths[i], juce::PathStrokeType::beveled);
        drawInPieces (g, plot, ys, false, [&g, &stroke] (const juce::Path& piece) { g.strokePath (piece, stroke); });
    }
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

void drawFullSpectrum (juce::Graphics& g, juce::Rectangle<float> panel, const std::array<const Spectrum*, 3>& spectra)
{
    drawPanel (g, panel);
    caption (g, panel, "Spectrum, 20 Hz to 20 kHz");
    const auto plot = panel.reduced (panelPadding).withTrimmedLeft (axisRoom + 8.0f).withTrimmedBottom (tickRoom);
    const auto octaves = std::log2 (highHz / lowHz);
    const auto hzAt = [octaves] (double fraction) { return lowHz * std::pow (2.0, fraction * octaves); };

    drawDbAxis (g, plot, floorDb, topDb - floorDb, dbStep);
    g.setFont (font (labelSize));
    for (const auto hz : { 20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0 })
    {
        const auto x = plot.getX() + (float) (std::log2 (hz / lowHz) / octaves) * plot.getWidth();
        g.setColour (juce::Colour (gridColour));
        g.drawVerticalLine ((int) x, plot.getY(), plot.getBottom());
        g.setColour (juce::Colour (axisText));
        const auto label = hz >= 1000.0 ? juce::String (hz / 1000.0, 0) + " kHz" : juce::String ((int) hz) + " Hz";
        g.drawText (label, tickLabelArea (x, plot), juce::Justification::centred);
    }
    drawCurves (g, plot, spectra, floorDb, topDb - floorDb, hzAt);
}

double peakCents (const Spectrum& spectrum, double fundamental)
{
    const auto hz = spectrum.peakFrequency (fundamental * std::pow (2.0, -zoomCents / centsPerOctave),
                                            fundamental * std::pow (2.0, zoomCents / centsPerOctave));
    return hz > 0.0 ? centsPerOctave * std::log2 (hz / fundamental) : 0.0;
}

void drawCloseUp (juce::Graphics& g, juce::Rectangle<float> panel, const std::array<const Spectrum*, 3>& spectra,
                  const PictureAnalysis::Reading& reading)
{
    const auto fundamental = reading.fundamentalHz;
    drawPanel (g, panel);
    caption (g, panel, "Around " + juce::String (fundamental, 1) + " Hz, the loudest part's strongest partial");
    const auto plot = panel.reduced (panelPadding).withTrimmedLeft (axisRoom + 8.0f).withTrimmedBottom (tickRoom);
    const auto hzAt = [fundamental] (double fraction) { return fundamental * std::pow (2.0, (fraction * 2.0 - 1.0) * zoomCents / centsPerOctave); };

    auto topPower = 0.0;
    for (const auto* s : spectra)
        for (int i = 0; i <= 100; ++i)
            topPower = std::max (topPower, s->powerAt (hzAt (i / 100.0)));
    const auto top = std::ceil ((toDb (topPower) + zoomHeadroomDb) / 6.0) * 6.0;
    const auto bottom = top - zoomRangeDb;

    drawDbAxis (g, plot, bottom, zoomRangeDb, dbStep);
    g.setFont (font (labelSize));
    for (auto tick = -zoomTicks; tick <= zoomTicks; ++tick)
    {
        const auto cents = tick * zoomCentsPerTick;
        const auto x = plot.getX() + (float) (((double) cents + zoomCents) / (2.0 * zoomCents)) * plot.getWidth();
        g.setColour (juce::Colour (gridColour).brighter (tick == 0 ? 0.6f : 0.0f));
        g.drawVerticalLine ((int) x, plot.getY(), plot.getBottom());
        g.setColour (juce::Colour (axisText));
        g.drawText ((tick > 0 ? "+" : "") + juce::String ((int) cents) + (tick == 0 ? " cents" : ""),
                    tickLabelArea (x, plot), juce::Justification::centred);
    }
    drawCurves (g, plot, spectra, bottom, zoomRangeDb, hzAt);

    // Where each channel's peak lies, measured, so the detune can be read off as a number.
    g.setFont (font (labelSize, true));
    const auto readout = "peaks:  input " + juce::String (reading.inputCents, 1) + " c   ";
    auto line = plot.reduced (8.0f, 6.0f).withHeight (tickLabelHeight);
    g.setColour (juce::Colour (inputColour));
    g.drawText (readout, line, juce::Justification::topRight);
    line.translate (0.0f, readoutLineHeight);
    g.setColour (juce::Colour (leftColour));
    g.drawText ("left " + juce::String (reading.leftCents, 1) + " c", line, juce::Justification::topRight);
    line.translate (0.0f, readoutLineHeight);
    g.setColour (juce::Colour (rightColour));
    g.drawText ("right " + juce::String (reading.rightCents, 1) + " c", line, juce::Justification::topRight);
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

    // Legend, right-aligned.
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
} // namespace

PictureAnalysis::Columns::Columns (int columns, int64_t total, int64_t offsetIn, int64_t length)
    : from ((size_t) columns), to ((size_t) columns), low ((size_t) columns, 0.0f), high ((size_t) columns, 0.0f)
{
    // Column x covers the samples whose place lies in its share of the whole; a column
    // narrower than a sample still shows the one under it.
    for (int x = 0; x < columns; ++x)
    {
        const auto a = (int64_t) ((double) x * (double) total / columns) - offsetIn;
        const auto b = (int64_t) ((double) (x + 1) * (double) total / columns) - offsetIn;
        from[(size_t) x] = std::max<int64_t> (a, 0);
        to[(size_t) x] = std::min (std::max (b, a + 1), length);
    }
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

PictureAnalysis::PictureAnalysis (double sampleRateIn, int inputChannelsIn, int64_t inputLengthIn, int64_t outputLengthIn,
                                  int outputOffset, int inputLead, bool holdInput)
    : sampleRate (sampleRateIn),
      inputChannels (std::clamp (inputChannelsIn, 1, 2)),
      inputLength (inputLengthIn),
      outputLength (outputLengthIn),
      offset (outputOffset),
      overviewTransform (std::make_shared<FrameTransform> (chooseFrameLength (sampleRateIn, std::max (inputLengthIn, outputLengthIn), overviewResolutionHz))),
      inputSpectrum (sampleRateIn, inputLengthIn, overviewTransform, inputChannels, overviewFrames),
      outputSpectrum (sampleRateIn, outputLengthIn, overviewTransform, 2, overviewFrames),
      stretch (chooseBandLength (sampleRateIn, outputLengthIn, resolutionHz)),
      hop (stretch / 2),
      holding (holdInput)
{
    const auto total = std::max (outputLength, inputLength + offset);
    const auto columns = waveColumns();
    for (int ch = 0; ch < 2; ++ch)
    {
        inputLanes.emplace_back (columns, total, offset, inputLength);
        outputLanes.emplace_back (columns, total, 0, outputLength);
    }
    if (holding)
    {
        // Each made in place: a vector to copy from would touch as much memory again.
        inputRing.resize ((size_t) inputChannels);
        for (auto& ring : inputRing)
            ring.resize ((size_t) stretch + (size_t) offset + (size_t) inputLead + (size_t) hop);
    }
}

namespace
{
// Writes `count` samples into a ring at `position` (any count up to the ring's length).
void writeRing (std::vector<float>& ring, int64_t position, const float* samples, int count)
{
    const auto length = (int64_t) ring.size();
    const auto at = (size_t) (position % length);
    const auto first = std::min ((size_t) count, ring.size() - at);
    std::copy (samples, samples + first, ring.begin() + (long) at);
    std::copy (samples + first, samples + count, ring.begin());
}

// Reads `count` samples from a ring starting at `position`.
void readRing (const std::vector<float>& ring, int64_t position, float* out, int count)
{
    const auto length = (int64_t) ring.size();
    const auto at = (size_t) (position % length);
    const auto first = std::min ((size_t) count, ring.size() - at);
    std::copy (ring.begin() + (long) at, ring.begin() + (long) (at + first), out);
    std::copy (ring.begin(), ring.begin() + (long) ((size_t) count - first), out + first);
}
} // namespace

void PictureAnalysis::addInput (const float* const* channels, int numSamples)
{
    for (int ch = 0; ch < inputChannels; ++ch)
        inputLanes[(size_t) ch].add (channels[ch], inputSeen, numSamples);
    inputSpectrum.add (channels, numSamples);

    const auto ringLength = holding ? (int) inputRing[0].size() : 0;
    for (int done = 0; ringLength > 0 && done < numSamples;)
    {
        const auto take = std::min (numSamples - done, ringLength);
        for (int ch = 0; ch < inputChannels; ++ch)
            writeRing (inputRing[(size_t) ch], inputSeen + done, channels[ch] + done, take);
        done += take;
    }
    inputSeen += numSamples;
}

void PictureAnalysis::addOutput (const float* const* channels, int numSamples)
{
    for (int ch = 0; ch < 2; ++ch)
        outputLanes[(size_t) ch].add (channels[ch], outputSeen, numSamples);
    outputSpectrum.add (channels, numSamples);

    int done = 0;
    while (done < numSamples)
    {
        const auto position = outputSeen + done;
        const auto segmentEnd = (position / hop + 1) * hop;
        const auto take = (int) std::min<int64_t> (numSamples - done, segmentEnd - position);
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto* samples = channels[ch] + done;
            segmentEnergy += dotProduct (samples, samples, (size_t) take);
        }
        done += take;
        if (position + take == segmentEnd)
        {
            if (segmentEnd >= stretch)
                closeWindow (segmentEnd - stretch);
            previousSegmentEnergy = segmentEnergy;
            segmentEnergy = 0.0;
        }
    }
    outputSeen += numSamples;
}

void PictureAnalysis::closeWindow (int64_t windowStart)
{
    // Only a clearly louder stretch replaces the one held, so steady audio is not copied
    // out again for every hair of a difference.
    const auto energy = previousSegmentEnergy + segmentEnergy;
    if (energy <= bestEnergy * louderBy)
        return;
    bestEnergy = energy;
    bestStart = windowStart;
    if (holding)
        holdInputOf (windowStart, stretch);
}

void PictureAnalysis::holdInputOf (int64_t windowStart, int length)
{
    // The input that lies under this stretch of the output, still in its ring, goes where
    // draw() reads the stretch's input; silence before the input begins and after it ends.
    const auto ringLength = (int64_t) inputRing[0].size();
    const auto from = std::max ({ windowStart - offset, (int64_t) 0, inputSeen - ringLength });
    const auto to = std::min (windowStart - offset + length, inputSeen);
    const auto channels = stretchChannels();
    for (size_t ch = 0; ch < inputRing.size(); ++ch)
    {
        auto* held = channels[2 + ch];
        std::fill (held, held + length, 0.0f);
        if (from < to)
            readRing (inputRing[ch], from, held + (from - (windowStart - offset)), (int) (to - from));
    }
}

PictureAnalysis::Stretch PictureAnalysis::closeUpStretch() const
{
    // A render shorter than one stretch: the close-up takes all of it.
    const auto length = bestStart < 0 ? (int) std::min<int64_t> (outputSeen, stretch) : stretch;
    const auto start = bestStart < 0 ? outputSeen - length : bestStart;
    return { start, start - offset, length };
}

bool readStretch (AudioSource& source, int64_t start, int length, float* const* channels, std::string& error)
{
    const auto end = start + length;
    const auto from = std::min (std::max<int64_t> (start, 0), end);
    const auto to = std::max (from, std::min (end, source.numFrames()));
    std::array<float*, 2> at {};
    for (int ch = 0; ch < source.numChannels(); ++ch)
    {
        std::fill (channels[ch], channels[ch] + (from - start), 0.0f);
        std::fill (channels[ch] + (to - start), channels[ch] + length, 0.0f);
        at[(size_t) ch] = channels[ch] + (from - start);
    }
    return from == to || (source.seek (from, error) && source.read (at.data(), (int) (to - from), error));
}

std::vector<float*> PictureAnalysis::stretchChannels()
{
    // Measured: the image's pixels come to lie where the stretch was, in memory already
    // touched, rather than in as much again that the kernel must map and clear.
    constexpr size_t rowAlignment = 16;
    constexpr size_t slack = 16384;
    const auto imageBytes = (size_t) pictureHeight * (((size_t) pictureWidth * rgbBytes + rowAlignment - 1) / rowAlignment * rowAlignment);
    const auto length = (size_t) closeUpStretch().length;
    const auto channels = (size_t) inputChannels + 2;
    // Not cleared: what the stretch leaves is touched first by the image's own fill.
    if (stretchMemory == nullptr)
        stretchMemory.malloc (std::max (channels * length, (imageBytes + slack) / sizeof (float)));
    std::vector<float*> pointers (channels);
    for (size_t ch = 0; ch < channels; ++ch)
        pointers[ch] = stretchMemory.get() + ch * length;
    return pointers;
}

juce::Image PictureAnalysis::draw (const PictureText& text)
{
    const auto stretchLength = closeUpStretch().length;
    const auto channels = stretchChannels(); // the ones the caller filled
    const std::vector<const float*> stretchOutput { channels[0], channels[1] };
    const std::vector<const float*> stretchInput (channels.begin() + 2, channels.end());
    if (holding && bestStart < 0) // a render shorter than one stretch: no stretch was held yet
        holdInputOf (closeUpStretch().outputStart, stretchLength);
    // Measured: what the analysis no longer needs goes back to the heap, where the bands'
    // working memory and the drawing's edge tables find it already touched.
    std::vector<std::vector<float>>().swap (inputRing);

    const auto inputSpectra = inputSpectrum.finish();
    const auto outputSpectra = outputSpectrum.finish();
    const auto fullInput = meanSpectrum (inputSpectra);
    const std::array<const Spectrum*, 3> full { &fullInput, &outputSpectra[0], &outputSpectra[1] };

    // The strongest partial, found roughly in the stretch's own input and then finely in
    // its band. Not the whole file's: music that moves from note to note may not hold
    // that one where it is loudest. The overview's transform serves once more.
    StreamingSpectrum stretchSpectrum (sampleRate, stretchLength, overviewTransform, (int) stretchInput.size(), stretchFrames);
    const std::array<const float*, 2> inputChannelsOfStretch { stretchInput.front(), stretchInput.back() };
    stretchSpectrum.add (inputChannelsOfStretch.data(), stretchLength);
    const auto roughSpectrum = meanSpectrum (stretchSpectrum.finish());
    overviewTransform.reset();
    const auto nyquist = sampleRate / 2.0 - 1.0;
    const auto searchHighHz = std::min (peakSearchHighHz, nyquist);
    auto fundamental = roughSpectrum.peakFrequency (peakSearchLowHz, searchHighHz);
    if (fundamental <= 0.0) // the input is silent there
        fundamental = fullInput.peakFrequency (peakSearchLowHz, searchHighHz);
    const auto found = fundamental > 0.0;
    if (! found)
        fundamental = fallbackFundamentalHz;
    // Every band is measured once, around the rough estimate and wide enough that the
    // fine one, found in the input's band, still has the close-up's whole width inside.
    const auto halfBand = fundamental * (std::pow (2.0, (zoomCents + zoomMarginCents) / centsPerOctave) - 1.0);
    const auto bandsOf = [&] (const std::vector<const float*>& buffers) {
        std::vector<Spectrum> spectra;
        spectra.reserve (buffers.size());
        for (const auto* b : buffers)
            spectra.push_back (measureBand (b, stretchLength, sampleRate, fundamental, halfBand));
        return spectra;
    };
    const auto zoomInput = meanSpectrum (bandsOf (stretchInput));
    const auto zoomOutput = bandsOf (stretchOutput);
    stretchMemory.free();
    if (found)
    {
        const auto reach = std::pow (2.0, zoomMarginCents / centsPerOctave);
        if (const auto fine = zoomInput.peakFrequency (fundamental / reach, fundamental * reach); fine > 0.0)
            fundamental = fine;
    }
    const std::array<const Spectrum*, 3> zoom { &zoomInput, &zoomOutput[0], &zoomOutput[1] };
    reading = { fundamental, peakCents (zoomInput, fundamental), peakCents (zoomOutput[0], fundamental),
                peakCents (zoomOutput[1], fundamental) };

    // Opaque, so without an alpha channel: a quarter less memory to touch and to read.
    // Not cleared: the background below covers every pixel.
    juce::Image image (juce::Image::RGB, pictureWidth, pictureHeight, false, juce::SoftwareImageType());
    fillOpaque (image, juce::Colour (background));
    juce::Graphics g (image);

    auto area = juce::Rectangle<float> (0.0f, 0.0f, (float) pictureWidth, (float) pictureHeight).reduced (margin);
    drawHeader (g, area.removeFromTop (headerHeight), text);
    area.removeFromTop (gap);
    const auto lane = [] (const Columns& c) { return Lane { c.low, c.high, c.from, c.to }; };
    const auto inputLeft = lane (inputLanes[0]);
    const auto inputRight = lane (inputLanes[(size_t) (inputChannels - 1)]);
    const auto total = std::max (outputLength, inputLength + offset);
    drawWaveforms (g, area.removeFromTop (waveHeight), { inputLeft, inputRight }, { lane (outputLanes[0]), lane (outputLanes[1]) },
                   (double) total / sampleRate);
    area.removeFromTop (gap);

    const auto closeUp = area.removeFromRight (area.getWidth() * zoomShare);
    area.removeFromRight (gap * 0.5f);
    drawFullSpectrum (g, area, full);
    drawCloseUp (g, closeUp, zoom, reading);
    return image;
}

std::vector<uint8_t> encodePng (const juce::Image& image)
{
    // RGB pixels, the format draw() makes (opaque, so nothing to unpremultiply); any
    // other is converted first.
    if (image.getFormat() != juce::Image::RGB)
        return encodePng (image.convertedToFormat (juce::Image::RGB));
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    if (pixels.pixelStride != rgbBytes)
        return {};
    return encodeRgbPng (pixels.getLinePointer (0), image.getWidth(), image.getHeight(), pixels.lineStride, pixelsAreBlueFirst());
}
} // namespace plumora::render
