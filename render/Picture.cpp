#include "Picture.h"

#include "FrequencyAnalysis.h"

#include <cmath>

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
constexpr double resolutionHz = 0.35; // resolves 19 cents at 110 Hz
constexpr double peakSearchLowHz = 40.0;
constexpr double peakSearchHighHz = 4000.0;
constexpr double fallbackFundamentalHz = 1000.0; // for silence: any partial will do
constexpr double powerFloor = 1.0e-14;           // -140 dB: below anything drawn

double toDb (double power)
{
    return 10.0 * std::log10 (std::max (power, powerFloor));
}

juce::Font font (float size, bool bold = false)
{
    return juce::Font (juce::FontOptions (size, bold ? juce::Font::bold : juce::Font::plain));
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

// One channel of the mean over channels' spectra.
Spectrum meanSpectrum (const juce::AudioBuffer<float>& audio, double sampleRate, int frameLength)
{
    Spectrum mean;
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
    {
        auto s = measureSpectrum (audio.getReadPointer (ch), audio.getNumSamples(), sampleRate, frameLength);
        if (mean.power.empty())
            mean = std::move (s);
        else
            for (size_t k = 0; k < mean.power.size(); ++k)
                mean.power[k] += s.power[k];
    }
    for (auto& p : mean.power)
        p /= audio.getNumChannels();
    return mean;
}

void drawWaveLane (juce::Graphics& g, juce::Rectangle<float> lane, const float* in, int inLength, int inOffset,
                   const float* out, int outLength, int totalLength, juce::Colour colour, const juce::String& name)
{
    const auto mid = lane.getCentreY();
    const auto half = lane.getHeight() * 0.5f;

    g.setColour (juce::Colour (gridColour));
    g.drawHorizontalLine ((int) mid, lane.getX(), lane.getRight());
    g.setColour (juce::Colour (axisText));
    g.setFont (font (labelSize));
    g.drawText ("+1", juce::Rectangle<float> (lane.getX() - axisRoom, lane.getY(), axisRoom - 6.0f, tickLabelHeight), juce::Justification::centredRight);
    g.drawText ("-1", juce::Rectangle<float> (lane.getX() - axisRoom, lane.getBottom() - tickLabelHeight, axisRoom - 6.0f, tickLabelHeight), juce::Justification::centredRight);

    const auto columns = (int) lane.getWidth();
    const auto drawMinMax = [&] (const float* samples, int length, int offset, juce::Colour c) {
        g.setColour (c);
        for (int x = 0; x < columns; ++x)
        {
            const auto from = (int) ((double) x * totalLength / columns) - offset;
            const auto to = (int) ((double) (x + 1) * totalLength / columns) - offset;
            const auto a = std::max (from, 0);
            const auto b = std::min (std::max (to, from + 1), length);
            if (a >= b)
                continue;
            auto lo = samples[a];
            auto hi = samples[a];
            for (int i = a; i < b; ++i)
            {
                lo = std::min (lo, samples[i]);
                hi = std::max (hi, samples[i]);
            }
            const auto top = mid - std::clamp (hi, -1.0f, 1.0f) * half;
            const auto bottom = mid - std::clamp (lo, -1.0f, 1.0f) * half;
            g.fillRect (lane.getX() + (float) x, top, 1.0f, std::max (1.0f, bottom - top));
        }
    };
    drawMinMax (in, inLength, inOffset, juce::Colour (inputColour).withAlpha (inputWaveAlpha));
    drawMinMax (out, outLength, 0, colour.withAlpha (outputWaveAlpha));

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

void drawWaveforms (juce::Graphics& g, juce::Rectangle<float> panel, const juce::AudioBuffer<float>& input,
                    const juce::AudioBuffer<float>& output, double sampleRate, int offset)
{
    drawPanel (g, panel);
    caption (g, panel, "Waveform (input in grey)");
    auto plot = panel.reduced (panelPadding).withTrimmedLeft (axisRoom).withTrimmedBottom (tickRoom);
    const auto total = std::max (output.getNumSamples(), input.getNumSamples() + offset);
    const auto seconds = total / sampleRate;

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
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto lane = plot.withHeight (laneHeight).translated (0.0f, (float) ch * (laneHeight + laneGap));
        const auto inCh = std::min (ch, input.getNumChannels() - 1);
        drawWaveLane (g, lane, input.getReadPointer (inCh), input.getNumSamples(), offset, output.getReadPointer (ch),
                      output.getNumSamples(), total, colours[(size_t) ch], names[(size_t) ch]);
    }
}

juce::Path spectrumPath (const Spectrum& spectrum, juce::Rectangle<float> plot, double bottomDb, double rangeDb,
                         const std::function<double (double)>& hzAt)
{
    juce::Path path;
    const auto columns = (int) plot.getWidth();
    for (int x = 0; x <= columns; ++x)
    {
        // The strongest bin under each pixel keeps narrow partials visible when zoomed out.
        const auto a = hzAt ((double) x / columns);
        const auto b = hzAt ((double) (x + 1) / columns);
        auto power = std::max (spectrum.powerAt (a), spectrum.powerAt (b));
        for (auto k = (size_t) std::ceil (a / spectrum.binHz); (double) k * spectrum.binHz < b && k < spectrum.power.size(); ++k)
            power = std::max (power, spectrum.power[k]);
        const auto db = std::clamp (toDb (power), bottomDb, bottomDb + rangeDb);
        const auto y = plot.getBottom() - (float) ((db - bottomDb) / rangeDb) * plot.getHeight();
        if (x == 0)
            path.startNewSubPath (plot.getX(), y);
        else
            path.lineTo (plot.getX() + (float) x, y);
    }
    return path;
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
        const auto path = spectrumPath (*spectra[i], plot, bottomDb, rangeDb, hzAt);
        if (i == 0)
        {
            auto filled = path;
            filled.lineTo (plot.getRight(), plot.getBottom());
            filled.lineTo (plot.getX(), plot.getBottom());
            filled.closeSubPath();
            g.setColour (colours[i].withAlpha (inputFillAlpha));
            g.fillPath (filled);
        }
        g.setColour (colours[i].withAlpha (i == 0 ? inputCurveAlpha : outputCurveAlpha));
        g.strokePath (path, juce::PathStrokeType (widths[i], juce::PathStrokeType::curved));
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
                  double fundamental)
{
    drawPanel (g, panel);
    caption (g, panel, "Around " + juce::String (fundamental, 1) + " Hz, the strongest partial");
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
    const auto readout = "peaks:  input " + juce::String (peakCents (*spectra[0], fundamental), 1) + " c   ";
    auto line = plot.reduced (8.0f, 6.0f).withHeight (tickLabelHeight);
    g.setColour (juce::Colour (inputColour));
    g.drawText (readout, line, juce::Justification::topRight);
    line.translate (0.0f, readoutLineHeight);
    g.setColour (juce::Colour (leftColour));
    g.drawText ("left " + juce::String (peakCents (*spectra[1], fundamental), 1) + " c", line, juce::Justification::topRight);
    line.translate (0.0f, readoutLineHeight);
    g.setColour (juce::Colour (rightColour));
    g.drawText ("right " + juce::String (peakCents (*spectra[2], fundamental), 1) + " c", line, juce::Justification::topRight);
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
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    {
        const auto width = juce::GlyphArrangement::getStringWidth (legendFont, it->first) + legendSwatchRoom;
        x -= width;
        g.setColour (juce::Colour (it->second));
        g.fillRoundedRectangle (x, area.getY() + 9.0f, 22.0f, 12.0f, 3.0f);
        g.setColour (juce::Colour (titleText));
        g.drawText (it->first, juce::Rectangle<float> (x + 28.0f, area.getY(), width - 28.0f, 30.0f), juce::Justification::centredLeft);
    }
}
} // namespace

juce::Image drawPicture (const juce::AudioBuffer<float>& input,
                         const juce::AudioBuffer<float>& output,
                         double sampleRate,
                         int outputOffsetSamples,
                         const PictureText& text)
{
    juce::Image image (juce::Image::ARGB, pictureWidth, pictureHeight, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (juce::Colour (background));

    auto area = juce::Rectangle<float> (0.0f, 0.0f, (float) pictureWidth, (float) pictureHeight).reduced (margin);
    drawHeader (g, area.removeFromTop (headerHeight), text);
    area.removeFromTop (gap);
    drawWaveforms (g, area.removeFromTop (waveHeight), input, output, sampleRate, outputOffsetSamples);
    area.removeFromTop (gap);

    const auto frameLength = chooseFrameLength (sampleRate, std::max (input.getNumSamples(), output.getNumSamples()), resolutionHz);
    const auto inputSpectrum = meanSpectrum (input, sampleRate, frameLength);
    const auto leftSpectrum = measureSpectrum (output.getReadPointer (0), output.getNumSamples(), sampleRate, frameLength);
    const auto rightSpectrum = measureSpectrum (output.getReadPointer (1), output.getNumSamples(), sampleRate, frameLength);
    const std::array<const Spectrum*, 3> spectra { &inputSpectrum, &leftSpectrum, &rightSpectrum };

    auto fundamental = inputSpectrum.peakFrequency (peakSearchLowHz, std::min (peakSearchHighHz, sampleRate / 2.0 - 1.0));
    if (fundamental <= 0.0)
        fundamental = fallbackFundamentalHz;

    const auto closeUp = area.removeFromRight (area.getWidth() * zoomShare);
    area.removeFromRight (gap * 0.5f);
    drawFullSpectrum (g, area, spectra);
    drawCloseUp (g, closeUp, spectra, fundamental);
    return image;
}

juce::MemoryBlock encodePng (const juce::Image& image)
{
    juce::MemoryOutputStream stream;
    juce::PNGImageFormat png;
    if (! png.writeImageToStream (image, stream))
        return {};
    return stream.getMemoryBlock();
}
} // namespace plumora::render
