// The kernels in plain C++, for every processor: the form the vector units are held to.
// The maths functions are the C library's.
#include "PlainKernels.h"
#include "../FourTimesOversampling.h"
#include "../VectorLoops.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace plumora::vector
{
namespace plain
{
namespace
{
// One float is one "vector".
struct PlainOps
{
    using Vector = float;
    // With one lane the loops in VectorLoops.h take every element in their main part, and the
    // padded tail is not reached.
    static constexpr std::size_t lanes = 1;
    static Vector load (const float* from) noexcept { return *from; }
    static void store (float* to, Vector v) noexcept { *to = v; }
};

// Four floats side by side in the compilers' generic vectors (GCC and Clang lower them to
// whatever the processor has, down to one float at a time), so that the four lanes of the
// oversampler's recursions overlap on every processor, as they did in JUCE's own SIMD.
struct PlainQuad
{
    using Vector = float __attribute__ ((vector_size (16)));

    // Goes element by element, so the pointer needs no 16-byte alignment, which dereferencing a
    // Vector pointer would require.
    static Vector load (const float* from) noexcept { return Vector { from[0], from[1], from[2], from[3] }; }
    static void store (float* to, Vector x) noexcept
    {
        for (int i = 0; i < 4; ++i)
            to[i] = x[i];
    }
    static Vector add (Vector a, Vector b) noexcept { return a + b; }
    static Vector sub (Vector a, Vector b) noexcept { return a - b; }
    static Vector mul (Vector a, Vector b) noexcept { return a * b; }
    static Vector stereo (float l, float r) noexcept { return Vector { l, r, l, r }; }
    // The indices pick lanes: 0, 1, 0, 1 repeats the low half, and 2, 3, 2, 3 in delayed repeats
    // the high one.
    static Vector direct (Vector x) noexcept { return __builtin_shufflevector (x, x, 0, 1, 0, 1); }
    static Vector delayed (Vector x) noexcept { return __builtin_shufflevector (x, x, 2, 3, 2, 3); }
    // Indices 0 to 3 mean lanes of a and 4 to 7 lanes of b, so this gives { a0, a1, b2, b3 } and
    // directOfBoth gives { a0, a1, b0, b1 }.
    static Vector directAndDelayed (Vector a, Vector b) noexcept { return __builtin_shufflevector (a, b, 0, 1, 6, 7); }
    static Vector directOfBoth (Vector a, Vector b) noexcept { return __builtin_shufflevector (a, b, 0, 1, 4, 5); }
    static float left (Vector x) noexcept { return x[0]; }
    static float right (Vector x) noexcept { return x[1]; }
};

template <typename Function>
void map (float* values, std::size_t numValues, Function&& function) noexcept
{
    kernels::loops::map<PlainOps> (values, numValues, std::forward<Function> (function));
}

// Four one-pole filters in series for each channel, written over left and right. The order of
// operations matters, since rounding differences would feed back through the filter states.
template <bool perSample>
void shapeTone (float* left, float* right, const float* alignedLeft, const float* alignedRight,
                std::size_t numSamples, const ToneGains& gains, const ToneControls& controls,
                ToneStates& states) noexcept
{
    // Returns the low-passed value y and leaves the state at y + d, which is the old state plus 2
    // * d. For gain 0.25, state 0 and x = 1, y is 0.25 and the state becomes 0.5.
    const auto onePole = [] (float x, float gain, float& state) {
        const auto d = gain * (x - state);
        const auto y = d + state;
        state = y + d;
        return y;
    };

    std::array<float*, 2> out { left, right };
    std::array<const float*, 2> aligned { alignedLeft, alignedRight };
    // Works on copies of the states, which go back in one assignment after the last sample.
    auto hp = states.highPass;
    auto ls = states.lowShelf;
    auto hs = states.highShelf;
    auto lp = states.lowPass;

    for (std::size_t i = 0; i < numSamples; ++i)
    {
        // Without perSample only element 0 of each control array is read, so those arrays may then
        // hold a single value.
        const auto k = perSample ? i : 0;
        const auto lowShelf = controls.lowShelf[k];
        const auto highShelf = controls.highShelf[k];
        const auto lowPassGain = controls.lowPassGain[k];
        const auto trim = controls.trim[k];
        const auto blend = controls.blend[k];

        for (std::size_t c = 0; c < 2; ++c)
        {
            const auto x = out[c][i];
            // The input less its low-passed part, a high-pass. The sample is read before the
            // channel's output overwrites it below.
            const auto h = x - onePole (x, gains.highPass, hp[c]);
            const auto lowP = onePole (h, gains.lowShelf, ls[c]);
            // Only the low part is scaled. With lowP = 0.3, h = 0.5 and a lowShelf of 2, p is 0.6
            // + 0.2 = 0.8; with a lowShelf of 1 it is h again.
            const auto p = lowShelf * lowP + (h - lowP);
            const auto lowU = onePole (p, gains.highShelf, hs[c]);
            const auto u = lowU + highShelf * (p - lowU);
            const auto v = onePole (u, lowPassGain, lp[c]);

            const auto a = aligned[c][i];
            // Moves from the aligned sample towards the trimmed one by blend: v * trim = 0.8, a =
            // 0.4 and a blend of 0.25 give 0.5.
            out[c][i] = (v * trim - a) * blend + a;
        }
    }

    // Filled by position, so the order here has to follow the members of ToneStates.
    states = { hp, ls, hs, lp };
}
} // namespace

void tanhInPlace (float* samples, std::size_t numSamples) noexcept
{
    map (samples, numSamples, [] (float x) { return std::tanh (x); });
}

// Drive and bias act before the tanh, tanhBias and slope after it. With drive 2, slope 2 and no
// bias, 0.5 becomes tanh (1) / 2, about 0.381. The slope must not be 0.
void saturateInPlace (float* samples, std::size_t numSamples, const SaturatorShape& shape) noexcept
{
    map (samples, numSamples, [&shape] (float x) {
        return (std::tanh (shape.drive * x + shape.bias) - shape.tanhBias) / shape.slope;
    });
}

void cosInPlace (float* values, std::size_t numValues) noexcept
{
    map (values, numValues, [] (float x) { return std::cos (x); });
}

void tanInPlace (float* values, std::size_t numValues) noexcept
{
    map (values, numValues, [] (float x) { return std::tan (x); });
}

// Overwrites each exponent with base raised to it; the next kernel takes the bases from the array
// and holds the exponent fixed.
void powInPlace (float base, float* exponents, std::size_t numValues) noexcept
{
    map (exponents, numValues, [base] (float e) { return std::pow (base, e); });
}

void powOfBasesInPlace (float* bases, float exponent, std::size_t numValues) noexcept
{
    map (bases, numValues, [exponent] (float b) { return std::pow (b, exponent); });
}

void readHistory (const HistoryReads& where, const float* delays, float* out, std::size_t numReads) noexcept
{
    const auto length = static_cast<float> (where.mask) + 1.0f;

    for (std::size_t j = 0; j < numReads; ++j)
    {
        // The addition may overflow 32 bits without harm: for a ring whose length is a power of
        // two, the mask gives the same slot either way.
        const auto newestSlot = (where.firstNewestSlot + static_cast<std::uint32_t> (j)) & where.mask;
        // std::clamp requires minDelay <= maxDelay.
        const auto d = std::clamp (delays[j], where.minDelay, where.maxDelay);
        auto pos = static_cast<float> (newestSlot) - d;

        // The newest slot minus at least the smallest delay and at most the largest
        // needs one wrap up at most, and that wrap can round up to the length itself.
        if (pos < 0.0f)
            pos += length;
        if (pos >= length)
            pos -= length;

        const auto whole = std::floor (pos);
        const auto i = static_cast<std::uint32_t> (whole);
        const auto f = pos - whole;

        // Adding the mask is a step back by one around the ring, so slot 0 has the last slot as
        // its predecessor, without a negative index.
        const auto yPrev = where.history[(i + where.mask) & where.mask];
        const auto y0 = where.history[i & where.mask];
        const auto yNext = where.history[(i + 1) & where.mask];

        const auto halfF = 0.5f * f;
        // A parabola through three neighbouring slots, read at f past the middle one. At f = 0.5
        // the weights are 0.75 for y0, -0.125 for yPrev and 0.375 for yNext, which add up to 1.
        out[j] = (1.0f - f * f) * y0 + (f - 1.0f) * halfF * yPrev + (f + 1.0f) * halfF * yNext;
    }
}

void sweepTaps (const TapSweep& sweep, const float* deviations, const float* phases,
                float* argumentsP, float* argumentsQ, float* delaysQ, float* delaysP,
                std::size_t numSamples) noexcept
{
    for (std::size_t i = 0; i < numSamples; ++i)
    {
        const auto deviation = deviations[i];
        const auto p = phases[i];
        // A phase stays below 2, so (p + 0.5) - floor (p + 0.5) is a conditional - 1.
        const auto shifted = p + 0.5f;
        // The second tap runs half a turn from the first: p = 0.7 gives q = 0.2, and p = 0.2 gives
        // q = 0.7.
        const auto q = shifted >= 1.0f ? shifted - 1.0f : shifted;
        const auto unity = std::abs (deviation) < sweep.unityTolerance;
        const auto pitchDown = deviation > 0.0f;
        // Mirroring the phase reverses the direction of the sweep: at p = 0.25 the tap stands at a
        // quarter of the span for a positive deviation and at three quarters otherwise.
        const auto tapP = pitchDown ? p : 1.0f - p;
        const auto tapQ = pitchDown ? q : 1.0f - q;

        argumentsP[i] = sweep.twoPi * p;
        argumentsQ[i] = sweep.twoPi * q;
        // Near unity this tap rests at the centre delay while the other keeps sweeping; mixTaps
        // applies the same test and then uses samplesQ alone.
        delaysQ[i] = unity ? sweep.centreDelay : tapQ * sweep.sweepSpan + sweep.minTapDelay;
        delaysP[i] = tapP * sweep.sweepSpan + sweep.minTapDelay;
    }
}

void mixTaps (const TapSweep& sweep, const float* deviations, const float* cosinesP, const float* cosinesQ,
              const float* samplesQ, const float* samplesP, float* out, std::size_t numSamples) noexcept
{
    for (std::size_t i = 0; i < numSamples; ++i)
    {
        // Fades each tap out around phase 0, where its delay jumps from one end of the sweep to
        // the other. A cosine of 1 gives weight 0, and -1 gives weight 1.
        const auto weightP = 0.5f - 0.5f * cosinesP[i];
        const auto weightQ = 0.5f - 0.5f * cosinesQ[i];
        const auto sum = weightQ + weightP;
        // A lower limit on the divisor; above it, dividing by the sum keeps the level steady even
        // where the two weights do not add up to exactly 1.
        const auto weightSum = sum < sweep.minWeightSum ? sweep.minWeightSum : sum;
        const auto shifted = (samplesQ[i] * weightQ + samplesP[i] * weightP) / weightSum;
        out[i] = std::abs (deviations[i]) < sweep.unityTolerance ? samplesQ[i] : shifted;
    }
}

void shapeToneStereo (float* left, float* right, const float* alignedLeft, const float* alignedRight,
                      std::size_t numSamples, const ToneGains& gains, const ToneControls& controls,
                      ToneStates& states) noexcept
{
    if (controls.perSample)
        shapeTone<true> (left, right, alignedLeft, alignedRight, numSamples, gains, controls, states);
    else
        shapeTone<false> (left, right, alignedLeft, alignedRight, numSamples, gains, controls, states);
}

void oversampleFourTimes (FourTimesFilters& filters, float* left, float* right, std::size_t numSamples,
                          ShapeFrames shape, void* context) noexcept
{
    // The filtering is the shared template's; this kernel only chooses PlainQuad as its vector and
    // hands shape and context on untouched.
    kernels::oversampling::fourTimes<PlainQuad> (filters, left, right, numSamples, shape, context);
}
} // namespace plain

// Matched to Table's fields by position, so a new kernel has to be entered here at the same place
// as its field.
const kernels::Table kernels::plainTable {
    &plain::tanhInPlace,
    &plain::saturateInPlace,
    &plain::cosInPlace,
    &plain::tanInPlace,
    &plain::powInPlace,
    &plain::powOfBasesInPlace,
    &plain::readHistory,
    &plain::sweepTaps,
    &plain::mixTaps,
    &plain::shapeToneStereo,
    &plain::oversampleFourTimes,
};
} // namespace plumora::vector
