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

// The curve as one path, closed along the plot's bottom when it is to be filled.
juce::Path curvePath (juce::Rectangle<float> plot, const std::vector<float>& ys, bool filled)
{
    juce::Path path;
    path.startNewSubPath (plot.getX(), ys.front());
    for (size_t x = 1; x < ys.size(); ++x)
        path.lineTo (plot.getX() + (float) x, ys[x]);
    if (filled)
    {
        path.lineTo (plot.getX() + (float) (ys.size() - 1), plot.getBottom());
        path.lineTo (plot.getX(), plot.getBottom());
        path.closeSubPath();
    }
    return path;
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
    for (size_t i = 0; i < spectra.size(); ++i)
    {
        const auto ys = spectrumCurve (*spectra[i], plot, bottomDb, rangeDb, hzAt);
        if (i == 0)
        {
            g.setColour (colours[i].withAlpha (inputFillAlpha));
            g.fillPath (curvePath (plot, ys, true));
        }
        g.setColour (colours[i].withAlpha (i == 0 ? inputCurveAlpha : outputCurveAlpha));
        // Bevelled joints: a curve has one at every pixel, too small to show a rounded one.
        g.strokePath (curvePath (plot, ys, false), juce::PathStrokeType (widths[i], juce::PathStrokeType::beveled));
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
        g.setColour (juce::Colour (gridColour));
        g.drawVerticalLine ((int) x, plot.getY(), plot.getBottom());
        g.setColour (juce::Colour (axisText));
        const auto label = hz >= 1000.0 ? juce::String (hz / 1000.0, 0) + " kHz" : juce::String ((int) hz) + " Hz";
        g.drawText (label, tickLabelArea (x, plot), juce::Justification::centred);
    }
    drawCurves (g, plot, spectra, floorDb, topDb - floorDb, hzAt);
}
} // namespace plumora::render::drawing
