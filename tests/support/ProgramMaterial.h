#pragma once

// The one test signal with the density of real program material, shared by the
// real-time test and the benchmarks so that both drive the processor with the same
// thing: a few harmonics of a low note with a slow tremolo, slightly different per
// channel, plus low-level noise. No stage of the chain idles on silence or denormals.
#include <juce_audio_basics/juce_audio_basics.h>

namespace plumora::test
{
// `seconds` of the material at `sampleRate`, the same on every call.
juce::AudioBuffer<float> makeProgramMaterial (int numChannels, double sampleRate, double seconds);
} // namespace plumora::test
