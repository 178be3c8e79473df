#pragma once

#include "VectorKernels.h"

#include <cstddef>

// Four times oversampling of a stereo pair and back, with the caller's shaping between:
// JUCE's maximum-quality half-band polyphase IIR design, two 2x stages each way, with its
// compensation of the latency to whole samples. The output is that of
// juce::dsp::Oversampling<float> (two channels, order 2, filterHalfBandPolyphaseIIR,
// maximum quality, integer latency) to the bit; the filters run in the vector kernels,
// where the up-sampling of one run of samples, the down-sampling of the run before and
// the shaping overlap.
class Oversampler
{
public:
    static constexpr int factor = 4;

    // Designs the filters (allocates: not for the audio thread); the state starts silent.
    Oversampler();

    // Host samples from input to output: 6 at every sample rate.
    int getLatencySamples() const noexcept { return latencySamples; }

    // Silences every filter state.
    void reset() noexcept;

    // Up-samples `numSamples` of left and right, calls shape (frames, firstSample,
    // count) for each run of at most FourTimesFilters::runLength host samples, with
    // 8 * count floats of interleaved stereo frames to shape in place (see
    // plumora::vector::ShapeFrames), and down-samples the result into left and right.
    template <typename Shape>
    void process (float* left, float* right, std::size_t numSamples, Shape& shape) noexcept
    {
        plumora::vector::oversampleFourTimes (
            filters, left, right, numSamples,
            [] (void* context, float* frames, std::size_t firstSample, std::size_t count) noexcept {
            (*static_cast<Shape*> (context)) (frames, firstSample, count);
            },
            &shape);
    }

private:
    plumora::vector::FourTimesFilters filters;
    int latencySamples = 0;
};
