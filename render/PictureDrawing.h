// The picture's drawing, a file for each thing it draws: the page's layout and text
// (PictureLayout.cpp), the waveforms (PictureWaveform.cpp), the spectrum and its curves
// (PictureFrequencies.cpp) and the close-up, with the measurement it shows
// (PictureCloseUp.cpp).
#pragma once

#include "Picture.h"

#include <array>
#include <functional>

namespace plumora::render::drawing
{
// Colours, 0xAARRGGBB.
inline constexpr juce::uint32 background = 0xff12141a;
inline constexpr juce::uint32 panelFill = 0xff1a1d25;
inline constexpr juce::uint32 gridColour = 0xff2b303b;
inline constexpr juce::uint32 axisText = 0xff9aa3b2;
inline constexpr juce::uint32 titleText = 0xffeef1f6;
inline constexpr juce::uint32 inputColour = 0xff9096a2;
inline constexpr juce::uint32 leftColour = 0xff4fb3ff;
inline constexpr juce::uint32 rightColour = 0xffffa24a;

inline constexpr float axisRoom = 40.0f;        // left of a panel, for the value labels
inline constexpr float dbLabelExtraRoom = 8.0f; // more of it for labels in dB, such as "-108 dB"
inline constexpr float labelSize = 13.0f;
inline constexpr float captionSize = 15.0f;
inline constexpr float cornerRadius = 6.0f;
inline constexpr float tickLabelHeight = 16.0f;
inline constexpr float captionHeight = 22.0f;

// Layout and text.
struct Page
{
    juce::Rectangle<float> header, waveform, spectrum, closeUp; // each panel's whole area
};
Page pageLayout();
// A panel's plot: the panel less its padding, the labels' room on the left (and `extraLeft`
// more) and the tick labels' room below.
juce::Rectangle<float> plotOf (juce::Rectangle<float> panel, float extraLeft = 0.0f);
juce::Font font (float size, bool bold = false); // the picture's own faces, compiled in
void drawPanel (juce::Graphics& g, juce::Rectangle<float> panel, const juce::String& caption);
// A grid line across the plot at `x`, with its label below the plot.
void drawTick (juce::Graphics& g, juce::Rectangle<float> plot, float x, const juce::String& label,
               juce::Colour grid = juce::Colour (gridColour));
void drawDbAxis (juce::Graphics& g, juce::Rectangle<float> plot, double bottomDb, double rangeDb, double stepDb);
void drawHeader (juce::Graphics& g, juce::Rectangle<float> area, const PictureText& text);
double toDb (double power);

// Each channel's lane, the output over the input (one lane for both when it is mono).
using Lanes = std::vector<PictureAnalysis::Columns>;
void drawWaveforms (juce::Graphics& g, juce::Rectangle<float> panel, const Lanes& input, const Lanes& output, double seconds);

// The input's, the left's and the right's curves, in that order, over a plot whose columns
// span hzAt (0) to hzAt (1).
using Curves = std::array<const Spectrum*, 3>;
void drawCurves (juce::Graphics& g, juce::Rectangle<float> plot, const Curves& spectra, double bottomDb, double rangeDb,
                 const std::function<double (double)>& hzAt);
void drawFullSpectrum (juce::Graphics& g, juce::Rectangle<float> panel, const Curves& spectra);
Spectrum meanSpectrum (const std::vector<Spectrum>& spectra); // the channels' spectra as one

// The close-up, measured from the stretch's samples (left, right, then the input's
// channels): its strongest partial found roughly with frames of the overview's length, then
// finely in its band.
struct CloseUp
{
    Spectrum input;                 // the input's channels as one
    std::array<Spectrum, 2> output; // left, right
    PictureAnalysis::Reading reading;
};
CloseUp measureCloseUp (double sampleRate, const std::vector<std::vector<float>>& stretch, int overviewLength,
                        const Spectrum& wholeInput);
void drawCloseUp (juce::Graphics& g, juce::Rectangle<float> panel, const CloseUp& closeUp);
} // namespace plumora::render::drawing
