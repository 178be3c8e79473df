#pragma once

#include "ArtworkLayout.h"
#include "PaperNoise.h"

#include <vector>

namespace plumora::artwork
{
/** One float per artwork pixel. */
struct PixelField
{
    PixelField() : values ((size_t) canvasWidth * (size_t) canvasHeight, 0.0f) {}

    float& at (int x, int y) { return values[indexOf (x, y)]; }
    float at (int x, int y) const { return values[indexOf (x, y)]; }

    std::vector<float> values;

private:
    // Widened before multiplying, so a larger canvas could not overflow an int.
    static size_t indexOf (int x, int y) { return (size_t) y * (size_t) canvasWidth + (size_t) x; }
};

/** How much paper texture each pixel may carry, 0..1: low where a control sits, so the
    card stays plain under the knobs and plates and calm under the two sliders. */
PixelField makeTextureMask();

/** Fills the canvas with the bare card: cream paper clouded with darker kraft. */
void paintCard (juce::Image& canvas, const PixelField& textureMask, juce::Colour card, juce::Colour kraft);

/** Paper fibres: short curved hairs, some paler and some darker than the sheet. */
struct FibreStyle
{
    int count;
    float lightAlpha;
    float darkAlpha;
};

void drawFibres (juce::Graphics& g, juce::Rectangle<float> area, const FibreStyle& style,
                 const PixelField& textureMask, PaperRandom& random);

/** Lights the whole picture as a sheet that was crumpled and smoothed out again. */
void applyCrumpleLight (juce::Image& canvas, const PixelField& textureMask);

/** Adds the fine grain, the darker deckle along the card's edges and a faint vignette,
    and leaves every pixel opaque. */
void finishCardSurface (juce::Image& canvas, const PixelField& textureMask);
} // namespace plumora::artwork
