#include "FrequencyAnalysis.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace plumora::render
{
namespace
{
constexpr double pi = 3.141592653589793;
constexpr int zeroPadding = 4;
constexpr int maxFrames = 12;
constexpr int minFrameLength = 256;
constexpr int maxFrameLength = 1 << 18; // 5.5 s at 48 kHz: finer than any detune step needs
constexpr size_t maxFftLength = 1 << 20;
constexpr double hannCoherentGain = 0.5;
constexpr double logFloor = 1.0e-30;     // keeps log() finite on silent bins
constexpr double flatParabola = 1.0e-12; // below this the peak is flat: take the bin itself
} // namespace

void fft (std::vector<double>& data)
{
    const auto n = data.size() / 2;
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        auto bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
        {
            std::swap (data[2 * i], data[2 * j]);
            std::swap (data[2 * i + 1], data[2 * j + 1]);
        }
    }

    // One table of twiddle factors for the full size; shorter stages stride through it.
    std::vector<double> twiddles (n);
    for (size_t k = 0; k < n / 2; ++k)
    {
        twiddles[2 * k] = std::cos (-2.0 * pi * (double) k / (double) n);
        twiddles[2 * k + 1] = std::sin (-2.0 * pi * (double) k / (double) n);
    }

    for (size_t length = 2; length <= n; length <<= 1)
    {
        const auto stride = n / length;
        for (size_t start = 0; start < n; start += length)
        {
            for (size_t k = 0; k < length / 2; ++k)
            {
                const auto wr = twiddles[2 * k * stride];
                const auto wi = twiddles[2 * k * stride + 1];
                const auto a = 2 * (start + k);
                const auto b = 2 * (start + k + length / 2);
                const auto tr = data[b] * wr - data[b + 1] * wi;
                const auto ti = data[b] * wi + data[b + 1] * wr;
                data[b] = data[a] - tr;
                data[b + 1] = data[a + 1] - ti;
                data[a] += tr;
                data[a + 1] += ti;
            }
        }
    }
}

int chooseFrameLength (double sampleRate, int numSamples, double resolutionHz)
{
    int length = minFrameLength;
    while ((double) length * resolutionHz < sampleRate && length * 2 <= numSamples && length < maxFrameLength)
        length *= 2;
    return length;
}

Spectrum measureSpectrum (const float* samples, int numSamples, double sampleRate, int frameLength)
{
    const auto fftLength = std::max ((size_t) frameLength, std::min ((size_t) frameLength * zeroPadding, maxFftLength));
    Spectrum spectrum;
    spectrum.binHz = sampleRate / (double) fftLength;
    spectrum.power.assign (fftLength / 2 + 1, 0.0);

    std::vector<double> window ((size_t) frameLength);
    for (size_t i = 0; i < window.size(); ++i)
        window[i] = 0.5 - 0.5 * std::cos (2.0 * pi * (double) i / (double) frameLength);

    // Frames every half frame, thinned evenly to at most maxFrames.
    const auto hop = frameLength / 2;
    const auto available = numSamples >= frameLength ? (numSamples - frameLength) / hop + 1 : 1;
    const auto frames = std::min (available, maxFrames);

    std::vector<double> data (2 * fftLength);
    const auto scale = 1.0 / ((double) frameLength * hannCoherentGain / 2.0);
    for (int f = 0; f < frames; ++f)
    {
        const auto index = frames > 1 ? (int) std::lround ((double) f * (available - 1) / (frames - 1)) : 0;
        const auto start = index * hop;
        std::fill (data.begin(), data.end(), 0.0);
        for (int i = 0; i < frameLength && start + i < numSamples; ++i)
            data[2 * (size_t) i] = samples[start + i] * window[(size_t) i];
        fft (data);
        for (size_t k = 0; k < spectrum.power.size(); ++k)
        {
            const auto re = data[2 * k] * scale;
            const auto im = data[2 * k + 1] * scale;
            spectrum.power[k] += (re * re + im * im) / frames;
        }
    }
    return spectrum;
}

double Spectrum::powerAt (double hz) const
{
    const auto position = hz / binHz;
    if (position < 0.0 || position >= (double) power.size() - 1.0)
        return 0.0;
    const auto below = (size_t) position;
    const auto fraction = position - (double) below;
    return power[below] * (1.0 - fraction) + power[below + 1] * fraction;
}

double Spectrum::peakFrequency (double lowHz, double highHz) const
{
    const auto first = std::max<size_t> (1, (size_t) (lowHz / binHz));
    const auto last = std::min (power.size() - 2, (size_t) (highHz / binHz));
    if (first >= last)
        return 0.0;
    auto best = first;
    for (auto k = first; k <= last; ++k)
        if (power[k] > power[best])
            best = k;

    // A parabola through the log powers around the peak finds it between bins.
    const auto a = std::log (power[best - 1] + logFloor);
    const auto b = std::log (power[best] + logFloor);
    const auto c = std::log (power[best + 1] + logFloor);
    const auto denominator = a - 2.0 * b + c;
    const auto offset = std::abs (denominator) > flatParabola ? 0.5 * (a - c) / denominator : 0.0;
    return ((double) best + offset) * binHz;
}
} // namespace plumora::render
