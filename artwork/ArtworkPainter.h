#pragma once

#include <juce_graphics/juce_graphics.h>

namespace plumora::artwork
{
/** Paints Plumora's window artwork: a crumpled paper card with a paper-cut logo, a yellow
    cloud and a pink trunk, as an opaque canvasWidth x canvasHeight ARGB image. The same
    picture comes out on every call.
*/
juce::Image paintArtwork();
} // namespace plumora::artwork
