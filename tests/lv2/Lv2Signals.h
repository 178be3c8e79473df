#pragma once

// What the LV2 tests play into the plug-in and how they judge what comes back.
#include "Lv2Rig.h"
#include "engine/SignalAnalysis.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace plumora::lv2test
{
// Plumora's latency at every rate: the detune voices' centre delay plus the warmth
// stage's six samples.
inline constexpr std::uint32_t latency = 1094;
inline constexpr std::uint32_t hostBlock = 512;

inline Stereo stereoNoise (std::size_t length)
{
    return { plumora::test::noise (length, 7), plumora::test::noise (length, 8) };
}

// The largest distance between `output` and `input` delayed by the latency.
inline float distanceFromDelayed (const Signal& output, const Signal& input)
{
    float distance = 0.0f;
    for (std::size_t i = 0; i < output.size(); ++i)
    {
        const auto expected = i >= latency ? input[i - latency] : 0.0f;
        distance = std::isnan (output[i]) ? INFINITY : std::max (distance, std::abs (output[i] - expected));
    }
    return distance;
}

// The largest distance between two signals; a sample that is no number is infinitely far.
inline float distance (const Signal& a, const Signal& b)
{
    float d = a.size() == b.size() ? 0.0f : INFINITY;
    for (std::size_t i = 0; i < std::min (a.size(), b.size()); ++i)
        d = std::isnan (a[i]) || std::isnan (b[i]) ? INFINITY : std::max (d, std::abs (a[i] - b[i]));
    return d;
}

inline bool allFinite (const Signal& s)
{
    return std::all_of (s.begin(), s.end(), [] (float x) { return std::isfinite (x); });
}

// Detune 5 is 19 cents down on the left and up on the right.
inline const double ratioDown = std::pow (2.0, -19.0 / 1200.0);
inline const double ratioUp = std::pow (2.0, 19.0 / 1200.0);
inline const double detunedDown = 1000.0 * ratioDown; // 989.09 Hz
inline const double detunedUp = 1000.0 * ratioUp;     // 1011.03 Hz

// The samples in which a detune voice's two taps sweep once through their 2048-sample
// span, at any rate. The crossfade between the taps bends the phase back and forth
// within a sweep (more so at high rates, where a sweep is shorter in time), so the
// pitch a listener hears is measured over whole sweeps.
inline std::size_t sweepSamples (double ratio)
{
    return static_cast<std::size_t> (std::lround (2048.0 / std::abs (1.0 - ratio)));
}
} // namespace plumora::lv2test
