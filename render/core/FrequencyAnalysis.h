// The renderer's spectra: streamed overviews of whole files, and close-ups of one band.
#pragma once

#include "Fft.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plumora::render
{
// An averaged power spectrum: Hann-windowed frames (50 % overlap, at most a fixed number
// spread over the signal so long files stay quick), each zero-padded for a smooth curve.
struct Spectrum
{
    double startHz = 0.0;      // frequency of the first bin
    double binHz = 0.0;        // spacing of the bins
    std::vector<double> power; // mean squared magnitude per bin, a full-scale sine peaking near 1

    // Power at `hz`, interpolated between bins; 0 outside the spectrum.
    double powerAt (double hz) const;
    // The strongest bin's frequency between lowHz and highHz, refined between bins.
    double peakFrequency (double lowHz, double highHz) const;
};

// A frame length (a power of two) that resolves about `resolutionHz` at this rate but fits
// in `numSamples` when the signal is short.
int chooseFrameLength (double sampleRate, int64_t numSamples, double resolutionHz);

// A length for measureBand, which takes any: just long enough to resolve `resolutionHz`
// (no power of two, which would hold up to twice the samples), within `numSamples` when
// that is shorter, and even, so that it is two halves of one hop each. Capped as frames are.
int chooseBandLength (double sampleRate, int64_t numSamples, double resolutionHz);

// The spectrum of one Hann-windowed frame of `numSamples` samples between
// centreHz - halfBandHz and centreHz + halfBandHz only, at the resolution the whole frame
// gives: the band is shifted down to 0 Hz, filtered and decimated before a short FFT, so a
// narrow close-up of a long frame costs little. Scaled as the streamed spectra are.
Spectrum measureBand (const float* samples, int numSamples, double sampleRate, double centreHz, double halfBandHz);

// The sum of a[i] * b[i] over `count` values, run as vector code.
double dotProduct (const float* a, const float* b, size_t count);

// A frame length's Hann window, FFT and working buffer, made once and shared by the
// streaming spectra of that length (which use it in turn, on one thread).
struct FrameTransform
{
    explicit FrameTransform (int frameLength);
    int length() const { return (int) window.size(); }
    std::vector<float> window;
    Fft<float> plan; // single precision: the spectra's floor lies far above its rounding
};

// Averages Hann-windowed frames of one or two channels as the audio passes, so a spectrum
// of any length costs one frame of memory per channel and frame in flight. Which frames
// are used: at most `maxFrames`, 50 % apart, spread evenly over the `totalSamples`
// announced at the start. Two channels share one complex FFT. The
// frame length is `transform`'s.
class StreamingSpectrum
{
public:
    StreamingSpectrum (double sampleRate, int64_t totalSamples, std::shared_ptr<FrameTransform> transform, int channels,
                       int maxFrames);

    void add (const float* const* channels, int numSamples);

    // Each channel's spectrum, once, when the stream has ended; the transform is let go.
    std::vector<Spectrum> finish();

private:
    struct Capture
    {
        int64_t start = 0;
        std::array<std::vector<float>, 2> samples;
    };
    void finishFrame (Capture& capture);

    double sampleRate;
    std::shared_ptr<FrameTransform> transform;
    int frameLength, channels, frames = 0, framesDone = 0;
    int64_t available = 0, position = 0, hop = 0;
    int nextFrame = 0;
    std::vector<Capture> inFlight;
    std::array<std::vector<double>, 2> power;
};

// A reading to one decimal, as the renderer shows it; one that rounds to zero is "0.0",
// never "-0.0".
std::string oneDecimal (double value);
} // namespace plumora::render
