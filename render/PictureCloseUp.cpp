// The picture's close-up: the stretch's strongest partial, found roughly and then finely,
// the band around it of the input and of each output channel in cents, and where each
// one's peak lies, drawn and read out as numbers.
#include "PictureDrawing.h"

#include <cmath>

namespace plumora::render::drawing
{
namespace
{
constexpr double zoomCents = 50.0; // either side of the partial
constexpr int zoomCentsPerTick = 10;
constexpr int zoomTicks = 5;
constexpr double zoomRangeDb = 48.0;
constexpr double zoomHeadroomDb = 3.0;
constexpr double zoomTopStepDb = 6.0; // the plot's top, rounded up to a multiple of it
constexpr int topSearchPoints = 100;  // across the plot, for its loudest point
constexpr double dbStep = 12.0;
constexpr double centsPerOctave = 1200.0;
constexpr int stretchFrames = 6;         // of the overview's length, for the rough estimate in the stretch
constexpr double zoomMarginCents = 40.0; // how far the fine estimate may move from the rough one
constexpr double peakSearchLowHz = 40.0;
constexpr double peakSearchHighHz = 4000.0;
constexpr double fallbackFundamentalHz = 1000.0; // for silence: any partial will do
constexpr float readoutLineHeight = 17.0f;
constexpr float readoutInset = 8.0f, readoutTop = 6.0f;

double peakCents (const Spectrum& spectrum, double fundamental)
{
    const auto hz = spectrum.peakFrequency (fundamental * std::pow (2.0, -zoomCents / centsPerOctave),
                                            fundamental * std::pow (2.0, zoomCents / centsPerOctave));
    return hz > 0.0 ? centsPerOctave * std::log2 (hz / fundamental) : 0.0;
}
} // namespace

CloseUp measureCloseUp (double sampleRate, const std::vector<std::vector<float>>& stretch, int overviewLength,
                        const Spectrum& wholeInput)
{
    // The strongest partial, found roughly in the stretch's own input and then finely in
    // its band. Not the whole file's: music that moves from note to note may not hold
    // that one where it is loudest.
    const auto length = (int) stretch[0].size();
    const auto inputs = stretch.size() - 2;
    StreamingSpectrum stretchSpectrum (sampleRate, length, overviewLength, (int) inputs, stretchFrames);
    const std::array<const float*, 2> inputChannels { stretch[2].data(), stretch.back().data() };
    stretchSpectrum.add (inputChannels.data(), length);
    const auto searchHighHz = std::min (peakSearchHighHz, sampleRate / 2.0 - 1.0);
    auto fundamental = meanSpectrum (stretchSpectrum.finish()).peakFrequency (peakSearchLowHz, searchHighHz);
    if (fundamental <= 0.0) // the input is silent there
        fundamental = wholeInput.peakFrequency (peakSearchLowHz, searchHighHz);
    const auto found = fundamental > 0.0;
    if (! found)
        fundamental = fallbackFundamentalHz;

    // Every band is measured once, around the rough estimate and wide enough that the
    // fine one, found in the input's band, still has the close-up's whole width inside.
    const auto halfBand = fundamental * (std::pow (2.0, (zoomCents + zoomMarginCents) / centsPerOctave) - 1.0);
    std::vector<Spectrum> bands;
    bands.reserve (stretch.size());
    for (const auto& channel : stretch)
        bands.push_back (measureBand (channel.data(), length, sampleRate, fundamental, halfBand));
    CloseUp closeUp { meanSpectrum (std::vector<Spectrum> (bands.begin() + 2, bands.end())), { bands[0], bands[1] }, {} };
    const auto reach = std::pow (2.0, zoomMarginCents / centsPerOctave);
    if (const auto fine = closeUp.input.peakFrequency (fundamental / reach, fundamental * reach); found && fine > 0.0)
        fundamental = fine;
    closeUp.reading = { fundamental, peakCents (closeUp.input, fundamental), peakCents (closeUp.output[0], fundamental),
                        peakCents (closeUp.output[1], fundamental) };
    return closeUp;
}

void drawCloseUp (juce::Graphics& g, juce::Rectangle<float> panel, const CloseUp& closeUp)
{
    const auto& reading = closeUp.reading;
    const auto fundamental = reading.fundamentalHz;
    const Curves spectra { &closeUp.input, &closeUp.output[0], &closeUp.output[1] };
    drawPanel (g, panel, "Around " + juce::String (fundamental, 1) + " Hz, the loudest part's strongest partial");
    const auto plot = plotOf (panel, dbLabelExtraRoom);
    const auto hzAt = [fundamental] (double fraction) { return fundamental * std::pow (2.0, (fraction * 2.0 - 1.0) * zoomCents / centsPerOctave); };

    auto topPower = 0.0;
    for (const auto* s : spectra)
        for (int i = 0; i <= topSearchPoints; ++i)
            topPower = std::max (topPower, s->powerAt (hzAt (i / (double) topSearchPoints)));
    const auto top = std::ceil ((toDb (topPower) + zoomHeadroomDb) / zoomTopStepDb) * zoomTopStepDb;
    const auto bottom = top - zoomRangeDb;

    drawDbAxis (g, plot, bottom, zoomRangeDb, dbStep);
    g.setFont (font (labelSize));
    for (auto tick = -zoomTicks; tick <= zoomTicks; ++tick)
    {
        const auto cents = tick * zoomCentsPerTick;
        const auto x = plot.getX() + (float) (((double) cents + zoomCents) / (2.0 * zoomCents)) * plot.getWidth();
        drawTick (g, plot, x, (tick > 0 ? "+" : "") + juce::String ((int) cents) + (tick == 0 ? " cents" : ""),
                  juce::Colour (gridColour).brighter (tick == 0 ? 0.6f : 0.0f));
    }
    drawCurves (g, plot, spectra, bottom, zoomRangeDb, hzAt);

    // Where each channel's peak lies, measured, so the detune can be read off as a number.
    g.setFont (font (labelSize, true));
    auto line = plot.reduced (readoutInset, readoutTop).withHeight (tickLabelHeight);
    const auto lines = std::array { std::pair { "peaks:  input " + oneDecimal (reading.inputCents) + " c   ", inputColour },
                                    std::pair { "left " + oneDecimal (reading.leftCents) + " c", leftColour },
                                    std::pair { "right " + oneDecimal (reading.rightCents) + " c", rightColour } };
    for (const auto& [text, colour] : lines)
    {
        g.setColour (juce::Colour (colour));
        g.drawText (text, line, juce::Justification::topRight);
        line.translate (0.0f, readoutLineHeight);
    }
}
} // namespace plumora::render::drawing
