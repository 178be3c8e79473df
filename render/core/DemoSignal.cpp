// The demo's drone and phrase, as sums of sine partials.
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
constexpr double droneAttackSeconds = 0.08;
constexpr double droneReleaseSeconds = 0.4;
constexpr double pluckAttackSeconds = 0.004;
constexpr double pluckDecayPerSecond = 4.0;
constexpr double phraseStartSeconds = 1.5;
constexpr double noteSeconds = 0.5;

struct Voice
{
    int partials;
    float rolloff; // partial n has amplitude level / n^rolloff
    float level;   // relative to the drone's fundamental
    bool plucked;
};
constexpr Voice drone { 10, 1.3f, 1.0f, false };
constexpr Voice pluck { 6, 2.0f, 0.6f, true };

// C#5 E5 F#5 E5 C#5 B4 A4, in notes of noteSeconds: above the drone, none on its fundamental.
constexpr std::array<std::pair<float, double>, 7> phrase { { { 554.37f, 1.0 }, { 659.26f, 1.0 }, { 739.99f, 1.0 }, { 659.26f, 0.5 }, { 554.37f, 0.5 }, { 493.88f, 1.0 }, { 440.0f, 2.0 } } };

void addPartials (float* out, int numSamples, double sampleRate, float hz, const Voice& voice)
{
    for (int n = 1; n <= voice.partials && hz * (float) n < sampleRate / 2.0; ++n)
    {
        const auto amplitude = voice.level / std::pow ((float) n, voice.rolloff);
        const auto step = twoPi * hz * n / sampleRate;
        // The sine from a turning phasor, a pluck's decay from a factor per sample: the same
        // signal to far below a float's resolution, for a fraction of a sin() and exp() each.
        const auto turnCos = std::cos (step), turnSin = std::sin (step);
        auto cosine = std::cos (0.7 * n), sine = std::sin (0.7 * n);
        // Higher partials of a pluck die away faster, as on a string.
        const auto decayPerSample = std::exp (-pluckDecayPerSecond * n * 0.5 / sampleRate);
        auto decay = 1.0;
        for (int i = 0; i < numSamples; ++i)
        {
            const auto envelope = voice.plucked ? std::min (1.0, i / sampleRate / pluckAttackSeconds) * decay : 1.0;
            out[i] += (float) (amplitude * envelope * sine);
            const auto nextCosine = cosine * turnCos - sine * turnSin;
            sine = sine * turnCos + cosine * turnSin;
            cosine = nextCosine;
            decay *= decayPerSample;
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
    addPartials (out, length, sampleRate, demoDroneHz, drone);
    auto noteStart = phraseStartSeconds;
    for (const auto& [hz, beats] : phrase)
    {
        // Each note rings on until the drone's release ends it.
        if (const auto start = (int) std::lround (noteStart * sampleRate); start < length)
            addPartials (out + start, length - start, sampleRate, hz, pluck);
        noteStart += beats * noteSeconds;
    }
    // One envelope over everything: the drone fades in, and the file ends in silence.
    for (int i = 0; i < length; ++i)
    {
        const auto t = i / sampleRate;
        out[i] *= (float) (std::min (1.0, t / droneAttackSeconds) * std::clamp ((seconds - t) / droneReleaseSeconds, 0.0, 1.0));
    }
    if (const auto peak = buffer.getMagnitude (0, length); peak > 0.0f)
        buffer.applyGain (peakLevel / peak);
    return buffer;
}
} // namespace plumora::render
