#pragma once

#include <cmath>
#include <cstdint>

namespace plumora::artwork
{
// Seeded, platform-independent randomness. std:: distributions differ between standard
// libraries, and the artwork must come out byte for byte the same wherever it is built.
class PaperRandom
{
public:
    explicit PaperRandom (std::uint64_t seed) noexcept : state (seed) {}

    std::uint64_t nextBits() noexcept
    {
        // SplitMix64.
        auto z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }

    /** A float in [0, 1). */
    float nextFloat() noexcept { return (float) (nextBits() >> 40) * (1.0f / 16777216.0f); }
    float range (float low, float high) noexcept { return low + (high - low) * nextFloat(); }
    bool chance (float probability) noexcept { return nextFloat() < probability; }

private:
    std::uint64_t state;
};

/** Smooth value noise and its fractal sum, in [0, 1), for paper mottle and grain. */
namespace noise
{
inline std::uint32_t hash (int x, int y, std::uint32_t seed) noexcept
{
    auto h = (std::uint32_t) x * 0x8da6b343u ^ (std::uint32_t) y * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h;
}

inline float lattice (int x, int y, std::uint32_t seed) noexcept
{
    return (float) (hash (x, y, seed) >> 8) * (1.0f / 16777216.0f);
}

inline float smooth (float t) noexcept { return t * t * (3.0f - 2.0f * t); }

inline float value (float x, float y, std::uint32_t seed) noexcept
{
    const auto fx = std::floor (x);
    const auto fy = std::floor (y);
    const auto ix = (int) fx;
    const auto iy = (int) fy;
    const auto tx = smooth (x - fx);
    const auto ty = smooth (y - fy);

    const auto top = lattice (ix, iy, seed) + (lattice (ix + 1, iy, seed) - lattice (ix, iy, seed)) * tx;
    const auto bottom = lattice (ix, iy + 1, seed) + (lattice (ix + 1, iy + 1, seed) - lattice (ix, iy + 1, seed)) * tx;
    return top + (bottom - top) * ty;
}

inline float fractal (float x, float y, std::uint32_t seed, int octaves) noexcept
{
    auto sum = 0.0f;
    auto weight = 0.5f;
    auto total = 0.0f;

    for (int octave = 0; octave < octaves; ++octave)
    {
        sum += weight * value (x, y, seed + (std::uint32_t) octave * 101u);
        total += weight;
        weight *= 0.5f;
        x *= 2.03f;
        y *= 2.03f;
    }

    return sum / total;
}
} // namespace noise
} // namespace plumora::artwork
