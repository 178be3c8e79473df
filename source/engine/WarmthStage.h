#pragma once

#include "Oversampler.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstddef>
#include <vector>

// Colours a stereo signal: a biased tanh saturator at four times the sample rate, a
// fixed tone chain (14 Hz high-pass, 220 Hz low shelf, 6500 Hz high shelf and a
// warmth-dependent low-pass), a small trim, and a blend with the stage's own input
// delayed by the stage's latency. One warmth amount, smoothed per sample, drives it all;
// at warmth 0 the output is the input delayed by exactly `latencySamples`.
//
// Only the first two channels are processed; further channels are left as they are.
// Blocks longer than the prepared size are processed in pieces, which gives the same
// output as a stage prepared for the longer block, without allocating. The saturator's
// tanh, and the coefficients while the warmth ramps, are computed a vector at a time.
class WarmthStage
{
public:
    static constexpr int numChannels = 2;
    // Oversampled floats per host sample: four frames of two channels.
    static constexpr std::size_t framesPerHostSample = plumora::vector::FourTimesFilters::framesPerSample;
    static constexpr double minSampleRate = 8000.0; // Hz
    static constexpr double warmthRampSeconds = 0.03;
    static constexpr float percentPerUnit = 100.0f;
    static constexpr int delayLineSpare = 8;      // samples beyond block + latency
    static constexpr int minDelayLineLength = 64; // samples
    // Longest run processed between two checks for non-finite filter state: bounds how
    // long one bad input sample can keep the stage silent.
    static constexpr int maxPieceSamples = 1024;

    // Saturator: drive up to +9 dB and a bias that makes the curve asymmetric.
    static constexpr float driveExponent = 1.42f;
    static constexpr float maxDriveDb = 9.0f;
    static constexpr float biasAmount = 0.09f;
    static constexpr float biasExponent = 1.32f;
    static constexpr float minSlope = 0.001f;

    // Tone chain.
    static constexpr float highPassHz = 14.0f;
    static constexpr float lowShelfHz = 220.0f;
    static constexpr float lowShelfExponent = 1.28f;
    static constexpr float maxLowShelfDb = 2.2f;
    static constexpr float highShelfHz = 6500.0f;
    static constexpr float highShelfExponent = 1.18f;
    static constexpr float maxHighShelfDb = -2.6f;
    static constexpr float lowPassMaxHz = 20000.0f;
    static constexpr float lowPassRangeHz = 9000.0f;
    static constexpr float lowPassExponent = 1.32f;
    static constexpr double maxCutoffPerSampleRate = 0.45;
    static constexpr float blendExponent = 1.25f;
    static constexpr float maxTrimDb = -0.18f;

    static constexpr float pi = 3.1415927f;
    static constexpr float dbPerDecade = 20.0f;

    WarmthStage();

    // Sizes everything for blocks of up to `maximumBlockSize` samples and resets all
    // signal state; the warmth amount starts at 0.
    void prepare (double newSampleRate, int maximumBlockSize);

    // Processes the first two channels of `buffer` in place. `warmthPercent` is the
    // raw parameter value, clamped to 0 ... 100 here.
    void process (juce::AudioBuffer<float>& buffer, float warmthPercent);

    // Host-rate latency of the stage, 6 samples after every prepare (0 before).
    int latencySamples = 0;

private:
    // The tests read the warmth ramp through it (tests/engine/WarmthStageTests.cpp).
    friend struct WarmthStageProbe;

    struct SaturatorCoefficients
    {
        float warmth = -1.0f;
        float drive = 1.0f; // linear gain
        float bias = 0.0f;
        float tanhBias = 0.0f;
        float slope = 1.0f; // normalises the small-signal gain to 1
    };

    struct ToneCoefficients
    {
        float warmth = -1.0f;
        float blend = 0.0f;       // 0 ... 1, share of the processed signal
        float lowShelf = 1.0f;    // linear gain
        float highShelf = 1.0f;   // linear gain
        float lowPassGain = 0.0f; // one-pole G of the warmth-dependent low-pass
        float trim = 1.0f;        // linear gain
    };

    enum class RampArray : std::size_t
    {
        drive,
        bias,
        tanhBias,
        slope,
        blend,
        lowShelf,
        highShelf,
        lowPassGain,
        trim,
        count
    };

    static constexpr auto numRampArrays = static_cast<std::size_t> (RampArray::count);

    static float decibelsToGain (float decibels) noexcept;
    static float powerOf (float base, float exponent) noexcept;
    // G of the one-pole low-pass at `cutoffHz` (capped below Nyquist) at `sampleRate`.
    float onePoleGain (float cutoffHz) const noexcept;
    static SaturatorCoefficients computeSaturator (float w) noexcept;
    ToneCoefficients computeTone (float w) const noexcept;
    // The coefficients for warmth `w`, recomputed only when it has moved.
    const SaturatorCoefficients& saturatorFor (float w) noexcept;
    const ToneCoefficients& toneFor (float w) noexcept;

    void processPiece (float* const* channels, int channelsInUse, int start, int length);
    void delayInput (float* const* channels, int channelsInUse, std::size_t offset, std::size_t numSamples) noexcept;
    // The saturator over the oversampled frames of host samples first ... first + count - 1
    // of the piece: with one set of coefficients, or while the warmth ramps each host
    // sample's own.
    static void saturate (float* frames, std::size_t count, const SaturatorCoefficients& sat) noexcept;
    void saturateRamp (float* frames, std::size_t first, std::size_t count) const noexcept;

    float* ramp (RampArray which) noexcept { return rampCoefficients.data() + static_cast<std::size_t> (which) * rampLength; }
    const float* ramp (RampArray which) const noexcept { return rampCoefficients.data() + static_cast<std::size_t> (which) * rampLength; }
    void computeRampCoefficients (std::size_t numSamples) noexcept;

    void shapeToneMono (float* const* channels, std::size_t offset, std::size_t numSamples, bool steady) noexcept;
    void shapeToneStereo (float* const* channels, std::size_t offset, std::size_t numSamples, bool steady) noexcept;
    // The tone chain and blend of a pair of channels in place, against the first
    // channel's aligned input and `alignedRight`.
    void shapeTone (float* left, float* right, const float* alignedRight, std::size_t numSamples, bool steady) noexcept;
    void recoverFromNonFiniteState (int channelsInUse) noexcept;

    Oversampler oversampler;
    // Warmth amount 0 ... 1, ramped linearly over 30 ms.
    juce::LinearSmoothedValue<float> warmthSmoother;
    // One-pole integrator states per channel, in signal units.
    std::array<float, numChannels> highPassState {};
    std::array<float, numChannels> lowShelfState {};
    std::array<float, numChannels> highShelfState {};
    std::array<float, numChannels> lowPassState {};
    // The current piece's input delayed by latencySamples: 2 channels x prepared size.
    juce::AudioBuffer<float> alignedInput;
    // Smoothed warmth (0 ... 1) of each host sample of the current piece.
    std::vector<float> warmthPerSample;
    // Stands in for the second channel of a mono block inside the oversampler: zeros.
    std::vector<float> silentPartner;
    // While the warmth ramps: the saturator and tone coefficients of each host sample of
    // the current piece, numRampArrays arrays of rampLength (the largest piece) each.
    std::vector<float> rampCoefficients;
    std::size_t rampLength = 0;
    // Circular lines, one per channel, max (block + latency + 8, 64) samples long.
    std::array<std::vector<float>, numChannels> inputDelayLines;
    // Next write slot of both delay lines, 0 ... line length - 1.
    std::size_t delayWriteIndex = 0;
    // Working sample rate in Hz, never below 8000.
    double sampleRate = 48000.0;

    // Largest piece the buffers above hold, in samples (the prepared block size).
    int preparedBlockSize = 1;
    // One-pole G of the three fixed filters at sampleRate, 0 ... 1.
    float highPassGain = 0.0f;
    float lowShelfGain = 0.0f;
    float highShelfGain = 0.0f;
    SaturatorCoefficients saturator;
    ToneCoefficients tone;
};
