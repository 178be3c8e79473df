#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <string>

namespace plumora::render
{
struct PictureText
{
    std::string title;    // usually the output's file name
    std::string settings; // the parameters as the module shows them
    std::string timing;   // rate, latency, alignment
};

inline constexpr int pictureWidth = 1400;
inline constexpr int pictureHeight = 900;

// The render at a glance: both channels' waveforms over the input, the spectrum of input,
// left and right from 20 Hz to 20 kHz (warmth shows as changed partials), and a close-up
// around the input's strongest partial in cents, where the left copy sits below it and
// the right copy above. Drawn in software, no display needed.
juce::Image drawPicture (const juce::AudioBuffer<float>& input,
                         const juce::AudioBuffer<float>& output,
                         double sampleRate,
                         int outputOffsetSamples,
                         const PictureText& text);

// PNG bytes of the picture, empty on failure.
juce::MemoryBlock encodePng (const juce::Image& image);
} // namespace plumora::render
