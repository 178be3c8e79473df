// The renderer's spectra, on FFTW: averaged overviews of whole signals as they stream past,
// and fine close-ups of one narrow band.
#pragma once

#include <fftw3.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plumora::render
{
// A power spectrum: bin k lies at startHz + k * binHz; a full-scale sine peaks near 1.
struct Spectrum
{
    double startHz = 0.0, binHz = 0.0;
    std::vector<double> power;

    double powerAt (double hz) const;                         // interpolated between bins, 0 outside
    double peakFrequency (double lowHz, double highHz) const; // the strongest bin's, refined between bins
};

// A frame length (a power of two) that resolves about `resolutionHz` at this rate but fits
// in `numSamples` when the signal is short.
int chooseFrameLength (double sampleRate, int64_t numSamples, double resolutionHz);

// A length for measureBand, which takes any: just long enough to resolve `resolutionHz`,
// within `numSamples` when that is shorter, and even, so that it is two halves of one hop
// each. Capped as frames are.
int chooseBandLength (double sampleRate, int64_t numSamples, double resolutionHz);

// The spectrum of one Hann-windowed frame between centreHz - halfBandHz and centreHz +
// halfBandHz only, at the resolution the whole frame gives: the band is shifted down to
// 0 Hz, low-passed and decimated before a short FFT, so a close-up of a long frame costs
// little. Scaled as the streamed spectra are.
Spectrum measureBand (const float* samples, int numSamples, double sampleRate, double centreHz, double halfBandHz);

// The sum of a[i] * b[i], in partial sums the compiler keeps in vector registers.
double dotProduct (const float* a, const float* b, size_t count);

// The average of at most `maxFrames` Hann-windowed frames of one or two channels, 50 %
// apart and spread evenly over the `totalSamples` announced, gathered as the audio passes
// in the memory of the two frames that can be in flight at once. Two channels share one
// complex FFT. Like FFTW's planner, used from one thread.
class StreamingSpectrum
{
public:
    StreamingSpectrum (double sampleRate, int64_t totalSamples, int frameLength, int channels, int maxFrames);
    void add (const float* const* channels, int numSamples);
    std::vector<Spectrum> finish(); // each channel's, once the stream has ended

private:
    struct FftwDeleter
    {
        void operator() (void* memory) const { fftwf_free (memory); }
        void operator() (fftwf_plan p) const { fftwf_destroy_plan (p); }
    };
    int64_t frameStart (int frame) const;
    void transform (int frame);

    double sampleRate;
    int length, channels, frames, done = 0; // frames transformed, in order
    int64_t hop, available, position = 0;
    std::vector<float> window;
    std::array<std::unique_ptr<fftwf_complex, FftwDeleter>, 2> slots; // frame f's in slot f % 2
    std::unique_ptr<fftwf_plan_s, FftwDeleter> plan;
    std::array<std::vector<double>, 2> power;
};

// A reading to one decimal, as the renderer shows it; one that rounds to zero is "0.0",
// never "-0.0".
std::string oneDecimal (double value);
} // namespace plumora::render
