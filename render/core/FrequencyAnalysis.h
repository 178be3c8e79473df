#pragma once

#include <vector>

namespace plumora::render
{
// An averaged power spectrum: Hann-windowed frames (50 % overlap, at most a fixed number
// spread over the signal so long files stay quick), each zero-padded for a smooth curve.
struct Spectrum
{
    double binHz = 0.0;        // spacing of the bins
    std::vector<double> power; // mean squared magnitude per bin, a full-scale sine peaking near 1

    // Power at `hz`, interpolated between bins; 0 outside the spectrum.
    double powerAt (double hz) const;
    // The strongest bin's frequency between lowHz and highHz, refined between bins.
    double peakFrequency (double lowHz, double highHz) const;
};

// A frame length (a power of two) that resolves about `resolutionHz` at this rate but fits
// in `numSamples` when the signal is short.
int chooseFrameLength (double sampleRate, int numSamples, double resolutionHz);

Spectrum measureSpectrum (const float* samples, int numSamples, double sampleRate, int frameLength);

// In-place radix-2 FFT of interleaved re/im pairs; size must be a power of two.
void fft (std::vector<double>& interleaved);
} // namespace plumora::render
