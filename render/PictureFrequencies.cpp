// The picture's spectrum panel, 20 Hz to 20 kHz, and the curves it shares with the
// close-up: the input's filled, the left and right channels' stroked over it.
#include "PictureDrawing.h"

#include <cmath>

namespace plumora::render::drawing
{
namespace
{
constexpr double lowHz = 20.0;
constexpr double highHz = 20000.0;
constexpr double topDb = 6.0;
constexpr double floorDb = -108.0;
constexpr double dbStep = 12.0;
constexpr float inputFillAlpha = 0.18f;
constexpr float inputCurveAlpha = 0.7f;
constexpr float outputCurveAlpha = 0.9f;
constexpr float inputCurveWidth = 2.5f; // wider, so the channels drawn over it stay readable
constexpr float outputCurveWidth = 1.6f;
constexpr int pieceColumns = 64; // of a curve drawn at once
constexpr int pieceOverlap = 4;  // columns drawn beyond a piece: more than half the widest stroke and its joint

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
} // namespace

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

void drawCurves (juce::Graphics& g, juce::Rectangle<float> plot, const Curves& spectra, double bottomDb, double rangeDb,
                 const std::function<double (double)>& hzAt)
{
    const auto colours = std::array { juce::Colour (inputColour), juce::Colour (leftColour), juce::Colour (rightColour) };
    const auto widths = std::array { inputCurveWidth, outputCurveWidth, outputCurveWidth };
    juce::Graphics::ScopedSaveState clip (g);
    g.reduceClipRegion (plot.toNearestInt());
    const auto left = (int) std::floor (plot.getX());
    const auto pieces = plot.toNearestInt().expanded (pieceOverlap);
    for (size_t i = 0; i < spectra.size(); ++i)
    {
        const auto ys = spectrumCurve (*spectra[i], plot, bottomDb, rangeDb, hzAt);
        // A stretch of columns at a time, each piece clipped to its own columns but drawn
        // with a few more either side, so every pixel sees the edges the whole curve gives
        // it: a whole noisy curve crosses each row hundreds of times, and the rasteriser's
        // table for it grows to megabytes; a piece's stays small.
        const auto last = (int) ys.size() - 1;
        for (int from = 0; from < last; from += pieceColumns)
        {
            const auto to = std::min (from + pieceColumns, last);
            const auto first = std::max (0, from - pieceOverlap);
            const auto end = std::min (last, to + pieceOverlap);
            juce::Path curve;
            curve.startNewSubPath (plot.getX() + (float) first, ys[(size_t) first]);
            for (auto x = first + 1; x <= end; ++x)
                curve.lineTo (plot.getX() + (float) x, ys[(size_t) x]);
            // The first and last pieces reach past the plot, whose own clip ends them.
            juce::Graphics::ScopedSaveState piece (g);
            g.reduceClipRegion (pieces.withLeft (from == 0 ? pieces.getX() : left + from).withRight (to == last ? pieces.getRight() : left + to));
            if (i == 0)
            {
                auto area = curve;
                area.lineTo (plot.getX() + (float) end, plot.getBottom());
                area.lineTo (plot.getX() + (float) first, plot.getBottom());
                area.closeSubPath();
                g.setColour (colours[i].withAlpha (inputFillAlpha));
                g.fillPath (area);
            }
            g.setColour (colours[i].withAlpha (i == 0 ? inputCurveAlpha : outputCurveAlpha));
            // Bevelled joints: a curve has one at every pixel, too small to show a rounded one.
            g.strokePath (curve, juce::PathStrokeType (widths[i], juce::PathStrokeType::beveled));
        }
    }
}

void drawFullSpectrum (juce::Graphics& g, juce::Rectangle<float> panel, const Curves& spectra)
{
    drawPanel (g, panel, "Spectrum, 20 Hz to 20 kHz");
    const auto plot = plotOf (panel, dbLabelExtraRoom);
    const auto octaves = std::log2 (highHz / lowHz);
    const auto hzAt = [octaves] (double fraction) { return lowHz * std::pow (2.0, fraction * octaves); };

    drawDbAxis (g, plot, floorDb, topDb - floorDb, dbStep);
    g.setFont (font (labelSize));
    for (const auto hz : { 20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0 })
    {
        const auto x = plot.getX() + (float) (std::log2 (hz / lowHz) / octaves) * plot.getWidth();
        drawTick (g, plot, x, hz >= 1000.0 ? juce::String (hz / 1000.0, 0) + " kHz" : juce::String ((int) hz) + " Hz");
    }
    drawCurves (g, plot, spectra, floorDb, topDb - floorDb, hzAt);
}
} // namespace plumora::render::drawing
