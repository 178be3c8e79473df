#pragma once

#include <cstddef>

// The loops every unit's kernels run their vector bodies in, written once. `Ops` is the
// unit's description, a struct of its own file:
//   using Vector = ...;                      the register type
//   static constexpr std::size_t lanes;      floats in a Vector
//   static Vector load (const float*);       unaligned
//   static void store (float*, Vector);      unaligned
// Since Ops is local to that file, each file gets its own copies of these loops, built
// for its unit: no inline code compiled for a wider unit can stand in for another's.
// For the same reason the scratch here is C arrays, not std::array, whose members would
// be inline code shared by every file.
//
// A tail shorter than a vector goes through the same vector body on zero-padded copies,
// so every element sees the same operations wherever it sits in the array.
namespace plumora::vector::kernels::loops
{
// values[i] = function (values[i]) for every element, a Vector at a time.
template <typename Ops, typename Function>
void map (float* values, std::size_t numValues, Function&& function) noexcept
{
    constexpr auto lanes = Ops::lanes;
    std::size_t i = 0;

    for (; i + lanes <= numValues; i += lanes)
        Ops::store (values + i, function (Ops::load (values + i)));

    if (i < numValues)
    {
        alignas (64) float tail[lanes] {}; // NOLINT(modernize-avoid-c-arrays): see the comment above

        for (std::size_t j = i; j < numValues; ++j)
            tail[j - i] = values[j];

        Ops::store (tail, function (Ops::load (tail)));

        for (std::size_t j = i; j < numValues; ++j)
            values[j] = tail[j - i];
    }
}

// Runs `body (from, to)` over whole vectors of `numSamples` samples, where from[k] points
// into input array k at the vector's first sample and to[k] into output array k.
template <typename Ops, std::size_t numIn, std::size_t numOut, typename Body>
void forEachVector (std::size_t numSamples,
                    const float* const (&in)[numIn], // NOLINT(modernize-avoid-c-arrays): see the comment above
                    float* const (&out)[numOut],     // NOLINT(modernize-avoid-c-arrays)
                    Body&& body) noexcept
{
    constexpr auto lanes = Ops::lanes;
    const float* from[numIn] {}; // NOLINT(modernize-avoid-c-arrays)
    float* to[numOut] {};        // NOLINT(modernize-avoid-c-arrays)
    std::size_t i = 0;

    for (; i + lanes <= numSamples; i += lanes)
    {
        for (std::size_t k = 0; k < numIn; ++k)
            from[k] = in[k] + i;
        for (std::size_t k = 0; k < numOut; ++k)
            to[k] = out[k] + i;

        body (from, to);
    }

    if (i < numSamples)
    {
        alignas (64) float inTail[numIn][lanes] {};   // NOLINT(modernize-avoid-c-arrays)
        alignas (64) float outTail[numOut][lanes] {}; // NOLINT(modernize-avoid-c-arrays)

        for (std::size_t k = 0; k < numIn; ++k)
        {
            for (std::size_t j = i; j < numSamples; ++j)
                inTail[k][j - i] = in[k][j];
            from[k] = inTail[k];
        }

        for (std::size_t k = 0; k < numOut; ++k)
            to[k] = outTail[k];

        body (from, to);

        for (std::size_t k = 0; k < numOut; ++k)
            for (std::size_t j = i; j < numSamples; ++j)
                out[k][j] = outTail[k][j - i];
    }
}
} // namespace plumora::vector::kernels::loops
