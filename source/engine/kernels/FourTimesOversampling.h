#pragma once

#include "../VectorKernels.h"

#include <cstddef>

// Four times oversampling of a stereo pair (see FourTimesFilters), written once for every
// unit. `Quad` is the unit's description of a four-float register, a struct of its own
// file, as in VectorLoops.h:
//   using Vector = ...;
//   static Vector load (const float*);  static void store (float*, Vector);   unaligned
//   static Vector add (Vector, Vector), sub (a, b) = a - b, mul (Vector, Vector);
//   static Vector stereo (float l, float r);                  [l, r, l, r]
//   static Vector direct (Vector v);                          [v0, v1, v0, v1]
//   static Vector delayed (Vector v);                         [v2, v3, v2, v3]
//   static Vector directAndDelayed (Vector a, Vector b);      [a0, a1, b2, b3]
//   static Vector directOfBoth (Vector a, Vector b);          [a0, a1, b0, b1]
//   static float left (Vector v), right (Vector v);           v0, v1
//
// Each allpass recursion waits on its own last step, so one stage alone leaves the
// processor idle most of the time. Here the up-sampling of one run of samples and the
// down-sampling of the run before go through one loop, so that the four stages' and the
// compensation's recursions overlap; the shaping runs between, a run at a time. Every
// lane does the framework's arithmetic in its order, so the output is the same to the bit.
namespace plumora::vector::kernels::oversampling
{
template <typename Quad>
void fourTimes (FourTimesFilters& filters, float* left, float* right, std::size_t numSamples,
                ShapeFrames shape, void* context) noexcept
{
    using Vector = typename Quad::Vector;
    using F = FourTimesFilters;
    constexpr auto lanes = F::lanes;
    constexpr auto run = F::runLength;
    // Where each cascade's sections start.
    constexpr auto upSecondFrom = F::upFirst;
    constexpr auto downSecondFrom = upSecondFrom + F::upSecond;
    constexpr auto downFirstFrom = downSecondFrom + F::downSecond;

    // The states live in locals for the whole call, so that each step reads the last one's
    // from a register rather than waiting for it to be stored.
    Vector alpha[F::sections]; // NOLINT(modernize-avoid-c-arrays): see VectorLoops.h
    Vector state[F::sections]; // NOLINT(modernize-avoid-c-arrays)

    for (std::size_t m = 0; m < F::sections; ++m)
    {
        alpha[m] = Quad::load (filters.alphas + lanes * m);
        state[m] = Quad::load (filters.states + lanes * m);
    }

    auto secondDownDelay = Quad::load (filters.secondDownDelay);
    auto firstDownDelay = Quad::load (filters.firstDownDelay);
    auto compensationInput = Quad::load (filters.compensationInput);
    auto compensationState = Quad::load (filters.compensationState);
    const auto compensationAlpha = Quad::load (filters.compensationAlpha);
    const auto half = Quad::load (filters.half);

    const auto section = [&] (Vector x, std::size_t m) {
        // NOLINTNEXTLINE(modernize-avoid-c-arrays): reads the arrays above, declares none
        const auto y = Quad::add (Quad::mul (alpha[m], x), state[m]);
        state[m] = Quad::sub (x, Quad::mul (alpha[m], y));
        return y;
    };

    // Sections first ... last - 1 paired, then the direct paths' extra one: both paths'
    // outputs come from before it, the direct paths' from after it.
    const auto withExtraSection = [&] (Vector x, std::size_t first, std::size_t last, Vector& both) {
        for (auto m = first; m + 1 < last; ++m)
            x = section (x, m);
        both = x;
        return section (x, last - 1);
    };

    // Host sample i through the first up stage: its direct paths' outputs and both paths'.
    struct UpHalf
    {
        Vector direct, both;
    };

    const auto firstUp = [&] (std::size_t i) {
        UpHalf out {};
        out.direct = withExtraSection (Quad::stereo (left[i], right[i]), 0, upSecondFrom, out.both);
        return out;
    };

    // The first up stage's two outputs on through the second, as four stereo frames,
    // interleaved, at `to`.
    const auto secondUp = [&] (const UpHalf& firstOut, float* to) {
        const auto second = [&] (Vector x, float* frames) {
            Vector bothSecond;
            const auto directSecond = withExtraSection (x, upSecondFrom, downSecondFrom, bothSecond);
            Quad::store (frames, Quad::directAndDelayed (directSecond, bothSecond));
        };

        second (Quad::direct (firstOut.direct), to);
        second (Quad::delayed (firstOut.both), to + lanes);
    };

    // Four stereo frames at `from` through the second down stage: each down stage's
    // output is the mean of its direct path and its delayed path one step before.
    const auto secondDown = [&] (const float* from) {
        const auto second = [&] (const float* frames) {
            auto y = Quad::load (frames);
            for (auto m = downSecondFrom; m < downFirstFrom; ++m)
                y = section (y, m);
            const auto out = Quad::mul (Quad::add (secondDownDelay, y), half);
            secondDownDelay = Quad::delayed (y);
            return out;
        };

        const auto even = second (from);
        return Quad::directOfBoth (even, second (from + lanes));
    };

    // The second down stage's two outputs on through the first and the compensation to
    // host sample i.
    const auto firstDown = [&] (Vector y, std::size_t i) {
        for (auto m = downFirstFrom; m < F::sections; ++m)
            y = section (y, m);

        const auto out = Quad::mul (Quad::add (firstDownDelay, y), half);
        firstDownDelay = Quad::delayed (y);

        const auto compensated = Quad::add (compensationInput, Quad::mul (compensationAlpha, Quad::sub (out, compensationState)));
        compensationInput = out;
        compensationState = compensated;
        left[i] = Quad::left (compensated);
        right[i] = Quad::right (compensated);
    };

    // Run k goes up while run k - 1 comes down, each run's frames in one half of the
    // scratch, and is then shaped. Within a run each second stage works a sample behind
    // its first, so that one step's stages do not wait on each other. Each output sample
    // is written after its input was read.
    alignas (64) float frames[2][F::framesPerRun]; // NOLINT(modernize-avoid-c-arrays)
    const auto numRuns = (numSamples + run - 1) / run;

    for (std::size_t k = 0; k <= numRuns; ++k)
    {
        const auto upStart = k * run;
        const auto downStart = upStart - run;
        const auto upCount = k < numRuns ? (numSamples - upStart < run ? numSamples - upStart : run) : 0;
        const auto downCount = k > 0 ? (numSamples - downStart < run ? numSamples - downStart : run) : 0;
        auto* upFrames = frames[k % 2];
        const auto* downFrames = frames[(k + 1) % 2];
        const auto steps = upCount > downCount ? upCount : downCount;
        UpHalf upBehind {};
        Vector downBehind {};

        for (std::size_t j = 0; j <= steps; ++j)
        {
            UpHalf upNow {};
            Vector downNow {};

            if (j < upCount)
                upNow = firstUp (upStart + j);
            if (j < downCount)
                downNow = secondDown (downFrames + F::framesPerSample * j);
            if (j > 0 && j <= upCount)
                secondUp (upBehind, upFrames + F::framesPerSample * (j - 1));
            if (j > 0 && j <= downCount)
                firstDown (downBehind, downStart + j - 1);

            upBehind = upNow;
            downBehind = downNow;
        }

        if (upCount > 0)
            shape (context, upFrames, upStart, upCount);
    }

    for (std::size_t m = 0; m < F::sections; ++m)
        Quad::store (filters.states + lanes * m, state[m]);

    Quad::store (filters.secondDownDelay, secondDownDelay);
    Quad::store (filters.firstDownDelay, firstDownDelay);
    Quad::store (filters.compensationInput, compensationInput);
    Quad::store (filters.compensationState, compensationState);
}
} // namespace plumora::vector::kernels::oversampling
