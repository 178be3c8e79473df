#pragma once

// Measurements a listener's ear or a host's meter would make on rendered audio.
#include <cmath>
#include <complex>
#include <cstddef>
#include <random>
#include <vector>

namespace plumora::test
{
constexpr double twoPi = 6.283185307179586;

inline std::vector<float> sine (double frequency, double sampleRate, std::size_t length, float amplitude = 1.0f)
{
    std::vector<float> s (length);
    for (std::size_t i = 0; i < length; ++i)
        s[i] = amplitude * static_cast<float> (std::sin (twoPi * frequency * static_cast<double> (i) / sampleRate));
    return s;
}

inline std::vector<float> noise (std::size_t length, unsigned seed, float amplitude = 0.5f)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    std::vector<float> s (length);
    for (auto& x : s)
        x = dist (rng);
    return s;
}

// Frequency from the upward zero crossings in [start, start + length), each crossing
// placed by linear interpolation.
inline double estimateFrequency (const std::vector<float>& s, std::size_t start, std::size_t length, double sampleRate)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (std::size_t i = start + 1; i < start + length && i < s.size(); ++i)
    {
        if (s[i - 1] < 0.0f && s[i] >= 0.0f)
        {
            const auto t = static_cast<double> (i - 1) + static_cast<double> (s[i - 1]) / static_cast<double> (s[i - 1] - s[i]);
            if (crossings == 0)
                first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0.0;
    return static_cast<double> (crossings - 1) * sampleRate / (last - first);
}

// Amplitude of the component at `frequency` over [start, start + length), by correlation;
// exact for a whole number of cycles in the window.
inline double amplitudeAt (const std::vector<float>& s, std::size_t start, std::size_t length, double frequency, double sampleRate)
{
    std::complex<double> sum {};
    for (std::size_t i = start; i < start + length; ++i)
        sum += static_cast<double> (s[i]) * std::polar (1.0, -twoPi * frequency * static_cast<double> (i) / sampleRate);
    return 2.0 * std::abs (sum) / static_cast<double> (length);
}

inline double toDecibels (double gain) { return 20.0 * std::log10 (gain); }

inline double peakAbs (const std::vector<float>& s, std::size_t start, std::size_t end)
{
    double peak = 0.0;
    for (std::size_t i = start; i < end && i < s.size(); ++i)
        peak = std::max (peak, std::abs (static_cast<double> (s[i])));
    return peak;
}
} // namespace plumora::test
