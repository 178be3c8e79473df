// The picture beside a render: what it shows, gathered as the audio passes, and its PNG.
#pragma once

#include "FrequencyAnalysis.h"
#include "Renderer.h"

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
// the loudest part of the output (and the input under it). That stretch is only found as
// the audio passes; its samples are read again from the written output and the input
// once the render is done, or, for an input that cannot be read twice, held as it passes.
class PictureAnalysis
{
public:
    // `outputOffset`: where the input's first sample lies in the output (the latency, or 0
    // when aligned). `inputLead`: how far at most the input may run ahead of the output
    // position it lines up with (the latency and one block). `holdInput`: keep the input's
    // recent past, because the input cannot be read again (a pipe).
    PictureAnalysis (double sampleRate, int inputChannels, int64_t inputLength, int64_t outputLength, int outputOffset,
                     int inputLead, bool holdInput);

    // The input as it is read and the stereo output as it is written, each in order.
    void addInput (const float* const* channels, int numSamples);
    void addOutput (const float* const* channels, int numSamples);

    // Where the close-up's stretch lies, once all audio has passed: `length` frames of the
    // output from `outputStart`, over the input's frames from `inputStart` (negative when
    // the stretch begins before the input).
    struct Stretch
    {
        int64_t outputStart = 0, inputStart = 0;
        int length = 0;
    };
    Stretch closeUpStretch() const;
    bool holdsInput() const { return holding; }

    // Where draw() reads the close-up's stretch from, once all audio has passed: one
    // pointer for each of the output's two channels, then one for each of the input's,
    // each to closeUpStretch().length samples for the caller to fill (readStretch() does),
    // all but the input's when the analysis holds it (it copies the input there whenever a
    // louder stretch closes).
    std::vector<float*> stretchChannels();

    // Once, when all audio has passed and the stretch is filled.
    juce::Image draw (const PictureText& text);

    // What the close-up shows as numbers, once drawn: the strongest partial, and where
    // the input's, the left channel's and the right channel's peaks lie around it.
    struct Reading
    {
        double fundamentalHz = 0.0, inputCents = 0.0, leftCents = 0.0, rightCents = 0.0;
    };
    const Reading& closeUpReading() const { return reading; }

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
    void holdInputOf (int64_t windowStart, int length);

    double sampleRate;
    int inputChannels;
    int64_t inputLength, outputLength, inputSeen = 0, outputSeen = 0;
    int offset;
    std::vector<Columns> inputLanes, outputLanes;
    int overviewLength; // the spectra's frames
    StreamingSpectrum inputSpectrum, outputSpectrum;

    // The loudest stretch so far, from the energies of its two halves. A held input's
    // recent past lies in a ring, copied into the stretch's block whenever a louder
    // stretch closes.
    int stretch, hop;
    double segmentEnergy = 0.0, previousSegmentEnergy = 0.0, bestEnergy = -1.0;
    int64_t bestStart = -1;
    bool holding;
    std::vector<std::vector<float>> inputRing;
    std::vector<float> stretchMemory; // the stretch's channels, side by side
    Reading reading;
};

// `length` frames of `source` from frame `start` into `channels` (one for each of the
// source's channels), with silence where they lie outside it; false, with the reason in
// `error`, when the source cannot be read there.
bool readStretch (AudioSource& source, int64_t start, int length, float* const* channels, std::string& error);

// PNG bytes of the picture, empty on failure.
std::vector<uint8_t> encodePng (const juce::Image& image);
} // namespace plumora::render
