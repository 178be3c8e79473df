#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace plumora::artwork
{
// The outlines of the cut paper pieces, in artwork pixels. Each piece is shaped around
// the controls the editor draws over it.

/** A flat-bottomed puff around the warmth control, and the deeper sheet behind it, a
    little larger and askew so it shows as an uneven rim along the top. */
juce::Path makeCloudPath();
juce::Path makeCloudBackPath();

/** A hand-cut strip a little wider than the detune control, from under the cloud down
    to roots just above the card's bottom edge, and the darker sheet behind it. */
juce::Path makeTrunkPath();
juce::Path makeTrunkBackPath();

struct BranchShape
{
    juce::Path branch;
    juce::Path leaves;
};

/** Two short branches poking out of the trunk's sides, each with a pair of leaves. */
std::vector<BranchShape> makeBranches();

/** The low hills along the bottom that the trunk stands on. */
juce::Path makeBackHillPath();
juce::Path makeFrontHillPath();

struct FlowerShape
{
    juce::Path stem;
    juce::Path petals;
    juce::Path heart;
    bool pink;
};

/** Paper daisies on the hills, left and right of the trunk. */
std::vector<FlowerShape> makeFlowers();

/** Two small clouds drifting at the sides, clear of the knobs. */
std::vector<juce::Path> makeSmallClouds();

struct LogoShape
{
    juce::Path backing;              // the pale sheet cut around the whole word
    std::vector<juce::Path> letters; // "Plumora", one piece per letter
};

/** The "Plumora" logo across the top, between the two knobs. */
LogoShape makeLogo();
} // namespace plumora::artwork
