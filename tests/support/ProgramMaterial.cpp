/*
 * Builds the signal by direct synthesis: each channel sums sine harmonics that weaken with their
 * number, scales the sum by a slow tremolo and adds noise. Phase comes from the sample index and
 * the generator is local, so no state survives between calls.
 */
#include "ProgramMaterial.h"

#include <cmath>

namespace plumora::test
{
juce::AudioBuffer<float> makeProgramMaterial (int numChannels, double sampleRate, double seconds)
{
    constexpr float fundamentalHz = 110.0f;
    constexpr int numHarmonics = 6;
    // Harmonic h gets 0.22 / h, so six of them sum to at most 0.22 * 2.45, about 0.54, and the
    // signal stays below full scale.
    constexpr float harmonicLevel = 0.22f;
    constexpr float otherChannelsDetuneRatio = 1.003f;
    constexpr float tremoloHz = 0.7f;
    constexpr float tremoloDepth = 0.3f;
    constexpr float noiseLevel = 0.001f; // about -60 dBFS
    constexpr juce::int64 noiseSeed = 0x504c554d;

    const auto numSamples = static_cast<int> (sampleRate * seconds);
    juce::AudioBuffer<float> material (numChannels, numSamples);
    // One generator runs on through the channels, so their noise differs, while the fixed seed
    // makes it repeat on each call.
    juce::Random noise (noiseSeed);
    const auto twoPi = juce::MathConstants<double>::twoPi;

    for (int channel = 0; channel < numChannels; ++channel)
    {
        const auto fundamental = static_cast<double> (fundamentalHz * (channel == 0 ? 1.0f : otherChannelsDetuneRatio));
        auto* samples = material.getWritePointer (channel);

        for (int i = 0; i < numSamples; ++i)
        {
            const auto t = static_cast<double> (i) / sampleRate;
            double tone = 0.0;

            for (int harmonic = 1; harmonic <= numHarmonics; ++harmonic)
            {
                const auto h = static_cast<double> (harmonic);
                tone += static_cast<double> (harmonicLevel) / h * std::sin (twoPi * fundamental * h * t);
            }

            // The gain moves between 0.7 and 1.0, starting at 0.85.
            const auto tremolo = 1.0 - tremoloDepth * (0.5 + 0.5 * std::sin (twoPi * tremoloHz * t));
            samples[i] = static_cast<float> (tone * tremolo) + noiseLevel * (2.0f * noise.nextFloat() - 1.0f);
        }
    }

    return material;
}
} // namespace plumora::test
