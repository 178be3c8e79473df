#include "DemoSignal.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace plumora::render
{
namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr float peakLevel = 0.5f; // -6 dBFS leaves room for the warmth stage and +12 dB output

constexpr int droneHarmonics = 10;
constexpr float droneRolloff = 1.3f; // partial n has amplitude 1 / n^rolloff
constexpr double droneAttackSeconds = 0.08;
constexpr double droneReleaseSeconds = 0.4;

constexpr float pluckLevel = 0.6f; // relative to the drone's fundamental
constexpr int pluckHarmonics = 6;
constexpr float pluckRolloff = 2.0f;
constexpr double pluckAttackSeconds = 0.004;
constexpr double pluckDecayPerSecond = 4.0;
constexpr double phraseStartSeconds = 1.5;
constexpr double noteSeconds = 0.5;

struct Note
{
    float hz;
    double beats; // length in notes of noteSeconds
};

// C#5 E5 F#5 E5 C#5 B4 A4: above the drone, none on its fundamental.
constexpr std::array<Note, 7> phrase { { { 554.37f, 1.0 }, { 659.26f, 1.0 }, { 739.99f, 1.0 }, { 659.26f, 0.5 }, { 554.37f, 0.5 }, { 493.88f, 1.0 }, { 440.0f, 2.0 } } };

float droneEnvelope (double t, double length)
{
    const auto attack = std::min (1.0, t / droneAttackSeconds);
    const auto release = std::clamp ((length - t) / droneReleaseSeconds, 0.0, 1.0);
    return (float) (attack * release);
}

void addPartials (float* out, int start, int numSamples, double sampleRate, float hz, int partials, float rolloff,
                  float level, bool pluck)
{
    const auto nyquist = sampleRate / 2.0;
    for (int n = 1; n <= partials && hz * (float) n < nyquist; ++n)
    {
        const auto amplitude = level / std::pow ((float) n, rolloff);
        const auto step = twoPi * hz * n / sampleRate;
        for (int i = 0; i < numSamples; ++i)
        {
            const auto t = i / sampleRate;
            // Higher partials of a pluck die away faster, as on a string.
            const auto envelope = pluck ? std::min (1.0, t / pluckAttackSeconds) * std::exp (-pluckDecayPerSecond * n * 0.5 * t)
                                        : 1.0;
            out[start + i] += (float) (amplitude * envelope * std::sin (step * i + 0.7 * n));
        }
    }
}
} // namespace

juce::AudioBuffer<float> synthesiseDemo (double sampleRate, double seconds)
{
    const auto length = (int) std::lround (sampleRate * seconds);
    juce::AudioBuffer<float> buffer (1, length);
    buffer.clear();
    auto* out = buffer.getWritePointer (0);

    addPartials (out, 0, length, sampleRate, demoDroneHz, droneHarmonics, droneRolloff, 1.0f, false);

    auto noteStart = phraseStartSeconds;
    for (const auto& note : phrase)
    {
        const auto start = (int) std::lround (noteStart * sampleRate);
        if (start >= length)
            break;
        // Each note rings on until the drone's release ends it.
        const auto ring = length - start;
        addPartials (out, start, ring, sampleRate, note.hz, pluckHarmonics, pluckRolloff, pluckLevel, true);
        noteStart += note.beats * noteSeconds;
    }
    // One envelope over everything: the drone fades in, and the file ends in silence.
    for (int i = 0; i < length; ++i)
        out[i] *= droneEnvelope (i / sampleRate, seconds);

    const auto peak = buffer.getMagnitude (0, length);
    if (peak > 0.0f)
        buffer.applyGain (peakLevel / peak);
    return buffer;
}
} // namespace plumora::render
