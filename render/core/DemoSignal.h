#pragma once

// The built-in test signal, mono: a sustained A3 with harmonics under a short plucked phrase
// in A major, peaking at -6 dBFS. Steady partials show the two detuned copies in a spectrum;
// the plucks show how the effect treats attacks.
#include <juce_audio_basics/juce_audio_basics.h>

namespace plumora::render
{
inline constexpr double demoSampleRate = 48000.0;
inline constexpr double demoSeconds = 6.0;
inline constexpr float demoDroneHz = 220.0f; // A3, the loudest partial: the picture zooms on it

juce::AudioBuffer<float> synthesiseDemo (double sampleRate = demoSampleRate, double seconds = demoSeconds);
} // namespace plumora::render
