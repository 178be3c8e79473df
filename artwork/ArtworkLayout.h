#pragma once

#include <juce_graphics/juce_graphics.h>

namespace plumora::artwork
{
// The editor stretches the artwork over its 507 x 380 face and places its controls on
// these rectangles, scaled by the face's share of the canvas.
inline constexpr int canvasWidth = 1449;
inline constexpr int canvasHeight = 1086;

/** An artwork rectangle in pixels (juce::Rectangle cannot be constexpr). */
struct Region
{
    int x, y, width, height;

    juce::Rectangle<int> toRectangle() const { return { x, y, width, height }; }
    juce::Rectangle<float> toFloat() const { return toRectangle().toFloat(); }
};

inline constexpr Region mixKnobRegion { 37, 31, 183, 183 };
inline constexpr Region dryWetPlateRegion { 37, 203, 183, 51 };
inline constexpr Region outputKnobRegion { 1263, 29, 163, 163 };
inline constexpr Region outputPlateRegion { 1252, 197, 177, 51 };
inline constexpr Region warmthSliderRegion { 660, 392, 129, 251 };
inline constexpr Region detuneSliderRegion { 617, 660, 206, 392 };

// Every run paints the same picture: all randomness comes from this seed.
inline constexpr std::uint64_t paperSeed = 0x504c554d4f5241ull;
} // namespace plumora::artwork
