#pragma once

#include "FrequencyAnalysis.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <string>
#include <vector>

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
//
// Everything it shows is gathered as the audio passes, in memory that does not grow with
// the length: the waveform as a minimum and maximum per pixel column, the spectrum as an
// average of frames spread over the whole file, and the close-up from one stretch around
// the loudest part of the output (and the input under it).
class PictureAnalysis
{
public:
    // `outputOffset`: where the input's first sample lies in the output (the latency, or 0
    // when aligned). `inputLead`: how far at most the input may run ahead of the output
    // position it lines up with (the latency and one block).
    PictureAnalysis (double sampleRate, int inputChannels, int64_t inputLength, int64_t outputLength, int outputOffset,
                     int inputLead);

    // The input as it is read and the stereo output as it is written, each in order.
    void addInput (const float* const* channels, int numSamples);
    void addOutput (const float* const* channels, int numSamples);

    // Once, when all audio has passed: it gives the stretches' memory back as it draws.
    juce::Image draw (const PictureText& text);

private:
    // One waveform lane's minimum and maximum per pixel column, for samples whose place in
    // the picture is their index plus `offset`.
    struct Columns
    {
        Columns (int columns, int64_t total, int64_t offset, int64_t length);
        void add (const float* samples, int64_t start, int numSamples);
        std::vector<int64_t> from, to; // each column's samples, [from, to)
        std::vector<float> low, high;
        size_t cursor = 0;
    };
    void closeWindow (int64_t windowStart);

    double sampleRate;
    int inputChannels;
    int64_t inputLength, outputLength, inputSeen = 0, outputSeen = 0;
    int offset;
    std::vector<Columns> inputLanes, outputLanes;
    std::shared_ptr<FrameTransform> overviewTransform; // both spectra's, until they finish
    StreamingSpectrum inputSpectrum, outputSpectrum;

    // The loudest stretch so far: the output's last `stretch` samples and the input's
    // recent past in rings, the best window copied out whenever a louder one closes.
    int stretch, hop;
    std::vector<std::vector<float>> outputRing, inputRing, bestOutput, bestInput;
    double segmentEnergy = 0.0, previousSegmentEnergy = 0.0, bestEnergy = -1.0;
    int64_t bestStart = -1;
};

// PNG bytes of the picture, empty on failure.
std::vector<uint8_t> encodePng (const juce::Image& image);
} // namespace plumora::render
