// The picture beside a render: what it shows, gathered as the audio passes, and its PNG.
#pragma once

#include "FrequencyAnalysis.h"
#include "Renderer.h"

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
// Gathered as the audio passes, in memory that does not grow with the length: the
// waveform as a minimum and maximum per pixel column, the spectrum as an average of frames
// spread over the whole file, and the close-up from one stretch around the loudest part of
// the output, found by its energy. That stretch's samples are read again once the render
// is done, from the written output and from the input; an input that cannot be read twice
// (a pipe) has its recent past held instead.
class PictureAnalysis
{
public:
    // `outputOffset`: where the input's first sample lies in the output (the latency, or 0
    // when aligned). `inputLead`: how far at most the input may run ahead of the output
    // position it lines up with (the latency and one block). `holdInput`: keep the input's
    // recent past, because the input cannot be read again.
    PictureAnalysis (double sampleRate, int inputChannels, int64_t inputLength, int64_t outputLength, int outputOffset,
                     int inputLead, bool holdInput);

    // The input as it is read and the stereo output as it is written, each in order.
    void addInput (const float* const* channels, int numSamples);
    void addOutput (const float* const* channels, int numSamples);

    // Once all audio has passed: the close-up's stretch read again from the written output
    // and from the input (at once, when it was held); false, with the reason in `error`,
    // when the file cannot be read there.
    enum Source
    {
        writtenOutput,
        input
    };
    bool readStretch (AudioSource& source, Source which, std::string& error);

    // Then once: the picture, and what its close-up shows as numbers (the strongest
    // partial, and where the input's, the left's and the right's peaks lie around it).
    juce::Image draw (const PictureText& text);
    struct Reading
    {
        double fundamentalHz = 0.0, inputCents = 0.0, leftCents = 0.0, rightCents = 0.0;
    };
    const Reading& closeUpReading() const { return reading; }

    // One waveform lane's minimum and maximum per pixel column, for samples whose place in
    // the picture is their index plus `offset` (PictureWaveform.cpp).
    struct Columns
    {
        Columns (int64_t total, int64_t offset, int64_t length);
        void add (const float* samples, int64_t start, int numSamples);
        std::vector<int64_t> from, to; // each column's samples, [from, to)
        std::vector<float> low, high;
        size_t cursor = 0;
    };

private:
    int64_t stretchStart() const;
    int stretchLength() const;
    void holdInputOf (int64_t windowStart, int length);

    double sampleRate;
    int inputChannels, offset;
    int64_t total, inputSeen = 0, outputSeen = 0;
    int overviewLength; // the spectra's frames
    std::vector<Columns> inputLanes, outputLanes;
    StreamingSpectrum inputSpectrum, outputSpectrum;

    // The loudest stretch so far, from the energies of its two halves.
    int stretch, hop;
    double segmentEnergy = 0.0, previousSegmentEnergy = 0.0, bestEnergy = -1.0;
    int64_t bestStart = -1;
    std::vector<std::vector<float>> inputRing;      // a held input's recent past
    std::vector<std::vector<float>> stretchSamples; // left, right, then the input's channels
    Reading reading;
};

// PNG bytes of the picture draw() makes, empty on failure.
std::vector<uint8_t> encodePng (const juce::Image& image);
} // namespace plumora::render
