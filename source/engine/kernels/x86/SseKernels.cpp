// The four-lane kernels of every x86-64 processor: SSE and SSE2, with SLEEF's 4-lane
// functions for the maths but the tanh (RationalTanh.h).
#include "../ExpLog2.h"
#include "../RationalTanh.h"
#include "../ShortCos.h"
#include "../FourTimesOversampling.h"
#include "../VectorLoops.h"
#include "SseQuad.h"
#include "X86Kernels.h"

#include <array>
#include <utility>

#include "../plain/PlainKernels.h"

#include <immintrin.h>
#include <sleef.h>

namespace plumora::vector
{
namespace
{
// The lane traits that the shared loops in kernels::loops are instantiated with. Loads and stores
// are the unaligned forms, so a buffer may start at any float and needs no 16-byte alignment.
struct SseOps
{
    using Vector = __m128;
    static constexpr std::size_t lanes = 4;
    static Vector load (const float* from) noexcept { return _mm_loadu_ps (from); }
    static void store (float* to, Vector v) noexcept { _mm_storeu_ps (to, v); }
};

template <typename Function>
void map (float* values, std::size_t numValues, Function&& function) noexcept
{
    kernels::loops::map<SseOps> (values, numValues, std::forward<Function> (function));
}

// A bitwise blend, since SSE2 has no blend instruction. Each mask lane must be all ones or all
// zeros, as the compares give it; anything else would mix the bits of both values. Both sides are
// computed beforehand for all four lanes.
__m128 select (__m128 mask, __m128 ifTrue, __m128 ifFalse) noexcept
{
    return _mm_or_ps (_mm_and_ps (mask, ifTrue), _mm_andnot_ps (mask, ifFalse));
}

// See RationalTanh.h; SSE has no fused multiply-add, so each step rounds twice.
__m128 rationalTanh (__m128 x) noexcept
{
    namespace r = kernels::rationalTanh;
    const auto limit = _mm_set1_ps (r::clampAt);
    // Clearing the sign bit gives the absolute value. A NaN then fails the compare below and so
    // takes the division path, where it stays a NaN.
    const auto magnitude = _mm_andnot_ps (_mm_set1_ps (-0.0f), x);
    const auto tiny = _mm_cmplt_ps (magnitude, _mm_set1_ps (r::passThroughBelow));
    // x second, so that a NaN passes through the clamp and on to the filters' check.
    const auto clamped = _mm_min_ps (limit, _mm_max_ps (_mm_sub_ps (_mm_setzero_ps(), limit), x));
    const auto x2 = _mm_mul_ps (clamped, clamped);
    // One Horner step in x squared.
    const auto step = [x2] (__m128 sum, float coefficient) { return _mm_add_ps (_mm_mul_ps (sum, x2), _mm_set1_ps (coefficient)); };

    auto p = step (_mm_set1_ps (r::p13), r::p11);
    p = step (p, r::p9);
    p = step (p, r::p7);
    p = step (p, r::p5);
    p = step (p, r::p3);
    p = step (p, r::p1);
    // The last factor x turns the even polynomial into an odd one. Over the even denominator q the
    // whole quotient is odd, so the curve is symmetric about 0.
    p = _mm_mul_ps (p, clamped);

    auto q = step (_mm_set1_ps (r::q6), r::q4);
    q = step (q, r::q2);
    q = step (q, r::q0);

    // Tiny lanes return x itself, bit for bit, instead of a quotient that rounding could shift.
    return select (tiny, x, _mm_div_ps (p, q));
}

// True where |deviation| is strictly below the tolerance. sweepTaps and mixTaps both decide by
// this test, and they must agree lane by lane.
__m128 isUnity (__m128 deviation, __m128 tolerance) noexcept
{
    return _mm_cmplt_ps (_mm_andnot_ps (_mm_set1_ps (-0.0f), deviation), tolerance);
}

// See ShortCos.h; unfused, as the tanh.
__m128 shortCos (__m128 x) noexcept
{
    namespace c = kernels::shortCos;
    // The nearest whole number of turns, by way of a 32-bit integer that it has to fit. For x = 7,
    // 7 / 6.283 is 1.11, so one turn is taken off and t is about 0.717.
    const auto turns = _mm_cvtepi32_ps (_mm_cvtps_epi32 (_mm_mul_ps (x, _mm_set1_ps (c::inverseTwoPi))));
    // Two pi is subtracted in two parts, the large one first, because a single float is too
    // coarse: its error would grow with the number of turns.
    const auto t = _mm_sub_ps (_mm_sub_ps (x, _mm_mul_ps (turns, _mm_set1_ps (c::twoPiHigh))), _mm_mul_ps (turns, _mm_set1_ps (c::twoPiLow)));
    // The cosine is even, so the sign of t can be dropped.
    const auto a = _mm_andnot_ps (_mm_set1_ps (-0.0f), t);
    const auto far = _mm_cmpgt_ps (a, _mm_set1_ps (c::halfPi));
    // Beyond a quarter turn cos (a) = -cos (pi - a), which keeps the polynomial's argument between
    // 0 and about pi / 2. For a = 3 the folded value is 0.1416, its cosine 0.99, and the sign flip
    // at the end makes that -0.99.
    const auto folded = _mm_add_ps (_mm_sub_ps (_mm_set1_ps (c::piHigh), a), _mm_set1_ps (c::piLow));
    const auto r = select (far, folded, a);
    const auto r2 = _mm_mul_ps (r, r);
    const auto step = [r2] (__m128 sum, float coefficient) { return _mm_add_ps (_mm_mul_ps (sum, r2), _mm_set1_ps (coefficient)); };

    auto p = step (_mm_set1_ps (c::c12), c::c10);
    p = step (p, c::c8);
    p = step (p, c::c6);
    p = step (p, c::c4);
    p = step (p, c::c2);
    // The constant term is exactly 1, so an input of 0 gives exactly 1.
    p = step (p, 1.0f);
    // Flips the sign bit of the folded lanes only.
    return _mm_xor_ps (p, _mm_and_ps (far, _mm_set1_ps (-0.0f)));
}

// See ExpLog2.h; without fused multiply-adds, each step rounds twice.
__m128 log2Of (__m128 b) noexcept
{
    namespace e = kernels::expLog2;
    // The float is taken apart by its bits, so b has to be a positive normal number: a sign bit
    // would be shifted into the exponent. powOf replaces the result for a base of 0.
    const auto bits = _mm_castps_si128 (b);
    // For b = 12 the exponent gives k = 3 and the mantissa m = 1.5. That is above sqrt (2), so m
    // becomes 0.75 and k becomes 4; log2 (0.75) is -0.415, which makes 3.585 in all.
    auto k = _mm_sub_epi32 (_mm_srli_epi32 (bits, e::mantissaBits), _mm_set1_epi32 (e::exponentBias));
    auto m = _mm_castsi128_ps (_mm_or_si128 (_mm_and_si128 (bits, _mm_set1_epi32 (static_cast<int> (e::mantissaMask))),
                                             _mm_set1_epi32 (static_cast<int> (e::oneBits))));
    // m in [1, 2); above sqrt (2) it is halved and k counts one more (the mask is -1).
    const auto high = _mm_cmpgt_ps (m, _mm_set1_ps (2.0f * e::sqrtHalf));
    m = select (high, _mm_mul_ps (m, _mm_set1_ps (0.5f)), m);
    k = _mm_sub_epi32 (k, _mm_castps_si128 (high));

    const auto one = _mm_set1_ps (1.0f);
    // The logarithm is an odd series in s = (m - 1) / (m + 1). With m between about 0.707 and
    // 1.414, |s| stays below 0.172, so five terms are enough. A power of two has m = 1 and s = 0
    // and gives exactly k.
    const auto s = _mm_div_ps (_mm_sub_ps (m, one), _mm_add_ps (m, one));
    const auto s2 = _mm_mul_ps (s, s);
    const auto step = [s2] (__m128 sum, float coefficient) { return _mm_add_ps (_mm_mul_ps (sum, s2), _mm_set1_ps (coefficient)); };
    auto p = step (_mm_set1_ps (e::log9), e::log7);
    p = step (p, e::log5);
    p = step (p, e::log3);
    p = step (p, e::log1);
    return _mm_add_ps (_mm_mul_ps (s, p), _mm_cvtepi32_ps (k));
}

__m128 exp2Of (__m128 y) noexcept
{
    namespace e = kernels::expLog2;
    // The clamp keeps n small enough for the exponent field it is added to below. With y as the
    // second operand a NaN passes through both steps.
    y = _mm_min_ps (_mm_set1_ps (e::maxExponent), _mm_max_ps (_mm_set1_ps (e::minExponent), y));
    const auto n = _mm_cvtps_epi32 (y); // to nearest
    // f lies within -0.5 ... 0.5, where the short polynomial holds. For y = 3.7, n is 4 and f is
    // -0.3.
    const auto f = _mm_sub_ps (y, _mm_cvtepi32_ps (n));
    const auto step = [f] (__m128 sum, float coefficient) { return _mm_add_ps (_mm_mul_ps (sum, f), _mm_set1_ps (coefficient)); };

    auto p = step (_mm_set1_ps (e::exp7), e::exp6);
    p = step (p, e::exp5);
    p = step (p, e::exp4);
    p = step (p, e::exp3);
    p = step (p, e::exp2);
    p = step (p, e::exp1);
    p = step (p, 1.0f);
    // Adding n to the exponent bits multiplies p by 2^n without a multiplication. For y = 3.7, p
    // is about 0.812, and times 16 that is 13.0.
    return _mm_castsi128_ps (_mm_add_epi32 (_mm_castps_si128 (p), _mm_slli_epi32 (n, e::mantissaBits)));
}

// b^e, 0 for a base of 0.
__m128 powOf (__m128 b, __m128 exponent) noexcept
{
    const auto result = exp2Of (_mm_mul_ps (exponent, log2Of (b)));
    // log2Of gives a finite number for 0, so the lane has to be cleared here. A base of -0
    // compares equal as well, and 0 to the power of 0 gives 0, unlike std::pow.
    return _mm_andnot_ps (_mm_cmpeq_ps (b, _mm_setzero_ps()), result);
}

// Runs high-pass, low shelf, high shelf and low-pass in that order, then trims and blends with the
// aligned signal. Each output depends on the state left by the sample before, so the lanes hold
// the two channels and not successive samples. Without perSample only element 0 of each control
// array is read.
template <bool perSample>
void shapeTone (float* left, float* right, const float* alignedLeft, const float* alignedRight,
                std::size_t numSamples, const ToneGains& gains, const ToneControls& controls,
                ToneStates& states) noexcept
{
    // One channel in each of the two lower lanes.
    const auto pair = [] (float a, float b) { return _mm_unpacklo_ps (_mm_set_ss (a), _mm_set_ss (b)); };
    // A one-pole low-pass whose state moves by twice the step d, once for the output and once more
    // after it. With gain 0.25, state 0 and a constant input of 1, the outputs are 0.25 and 0.625
    // and the states 0.5 and 0.75.
    const auto onePole = [] (__m128 x, __m128 gain, __m128& state) {
        const auto d = _mm_mul_ps (gain, _mm_sub_ps (x, state));
        const auto y = _mm_add_ps (d, state);
        state = _mm_add_ps (y, d);
        return y;
    };

    // The states live in registers during the loop and are written back after it, so the next
    // block carries on where this one ends.
    auto hp = pair (states.highPass[0], states.highPass[1]);
    auto ls = pair (states.lowShelf[0], states.lowShelf[1]);
    auto hs = pair (states.highShelf[0], states.highShelf[1]);
    auto lp = pair (states.lowPass[0], states.lowPass[1]);
    const auto hpGain = _mm_set1_ps (gains.highPass);
    const auto lsGain = _mm_set1_ps (gains.lowShelf);
    const auto hsGain = _mm_set1_ps (gains.highShelf);

    auto lowShelf = _mm_set1_ps (controls.lowShelf[0]);
    auto highShelf = _mm_set1_ps (controls.highShelf[0]);
    auto lowPassGain = _mm_set1_ps (controls.lowPassGain[0]);
    auto trim = _mm_set1_ps (controls.trim[0]);
    auto blend = _mm_set1_ps (controls.blend[0]);

    for (std::size_t i = 0; i < numSamples; ++i)
    {
        if constexpr (perSample)
        {
            lowShelf = _mm_set1_ps (controls.lowShelf[i]);
            highShelf = _mm_set1_ps (controls.highShelf[i]);
            lowPassGain = _mm_set1_ps (controls.lowPassGain[i]);
            trim = _mm_set1_ps (controls.trim[i]);
            blend = _mm_set1_ps (controls.blend[i]);
        }

        const auto x = pair (left[i], right[i]);
        // The high-pass is the input less its own low-pass.
        const auto h = _mm_sub_ps (x, onePole (x, hpGain, hp));
        const auto lowP = onePole (h, lsGain, ls);
        // Only the part below the corner is scaled, and the rest is added back; a gain of 1 leaves
        // h as it was, up to rounding.
        const auto p = _mm_add_ps (_mm_mul_ps (lowShelf, lowP), _mm_sub_ps (h, lowP));
        const auto lowU = onePole (p, hsGain, hs);
        // The mirror of the low shelf: here the part above the corner is scaled.
        const auto u = _mm_add_ps (lowU, _mm_mul_ps (highShelf, _mm_sub_ps (p, lowU)));
        const auto v = onePole (u, lowPassGain, lp);

        const auto a = pair (alignedLeft[i], alignedRight[i]);
        // A blend of 0 gives the aligned signal and 1 the trimmed tone signal.
        const auto out = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (_mm_mul_ps (v, trim), a), blend), a);
        left[i] = _mm_cvtss_f32 (out);
        // Only the lowest lane can be read out directly, so the right channel is first copied down
        // from lane 1.
        right[i] = _mm_cvtss_f32 (_mm_shuffle_ps (out, out, _MM_SHUFFLE (1, 1, 1, 1)));
    }

    const auto store = [] (__m128 both, std::array<float, 2>& state) {
        state[0] = _mm_cvtss_f32 (both);
        state[1] = _mm_cvtss_f32 (_mm_shuffle_ps (both, both, _MM_SHUFFLE (1, 1, 1, 1)));
    };

    store (hp, states.highPass);
    store (ls, states.lowShelf);
    store (hs, states.highShelf);
    store (lp, states.lowPass);
}
} // namespace

namespace sse
{
namespace
{
void tanhInPlace (float* samples, std::size_t numSamples) noexcept
{
    map (samples, numSamples, [] (__m128 x) { return rationalTanh (x); });
}

// Computes (tanh (drive * x + bias) - tanhBias) / slope. When tanhBias is the tanh of the bias, an
// input of 0 stays at 0. The slope is a divisor and must not be 0.
void saturateInPlace (float* samples, std::size_t numSamples, const SaturatorShape& shape) noexcept
{
    const auto drive = _mm_set1_ps (shape.drive);
    const auto bias = _mm_set1_ps (shape.bias);
    const auto tanhBias = _mm_set1_ps (shape.tanhBias);
    const auto slope = _mm_set1_ps (shape.slope);
    map (samples, numSamples, [=] (__m128 x) {
        const auto t = rationalTanh (_mm_add_ps (_mm_mul_ps (drive, x), bias));
        return _mm_div_ps (_mm_sub_ps (t, tanhBias), slope);
    });
}

void cosInPlace (float* values, std::size_t numValues) noexcept
{
    map (values, numValues, [] (__m128 x) { return shortCos (x); });
}

void tanInPlace (float* values, std::size_t numValues) noexcept
{
    map (values, numValues, [] (__m128 x) { return Sleef_tanf4_u10 (x); });
}

// One base for all lanes; each exponent is overwritten with its power. powOfBasesInPlace is the
// reverse, with one exponent and the bases overwritten.
void powInPlace (float base, float* exponents, std::size_t numValues) noexcept
{
    const auto bases = _mm_set1_ps (base);
    map (exponents, numValues, [bases] (__m128 e) { return powOf (bases, e); });
}

void powOfBasesInPlace (float* bases, float exponent, std::size_t numValues) noexcept
{
    const auto exponents = _mm_set1_ps (exponent);
    map (bases, numValues, [exponents] (__m128 b) { return powOf (b, exponents); });
}

// Works out, for two taps P and Q half a cycle apart, the cosine arguments and the delays, which
// are the counterparts of the cosines and samples that mixTaps takes.
void sweepTaps (const TapSweep& sweep, const float* deviations, const float* phases,
                float* argumentsP, float* argumentsQ, float* delaysQ, float* delaysP,
                std::size_t numSamples) noexcept
{
    const auto ones = _mm_set1_ps (1.0f);
    const auto halves = _mm_set1_ps (0.5f);
    const auto tolerance = _mm_set1_ps (sweep.unityTolerance);
    const auto turn = _mm_set1_ps (sweep.twoPi);
    const auto span = _mm_set1_ps (sweep.sweepSpan);
    const auto shortest = _mm_set1_ps (sweep.minTapDelay);
    const auto centre = _mm_set1_ps (sweep.centreDelay);

    // The order in the braces fixes the indices used below. The arguments go P then Q, but the
    // delays go Q then P.
    kernels::loops::forEachVector<SseOps> (numSamples, { deviations, phases }, { argumentsP, argumentsQ, delaysQ, delaysP }, [&] (const auto& from, const auto& to) {
        const auto deviation = _mm_loadu_ps (from[0]);
        const auto phaseP = _mm_loadu_ps (from[1]);
        // A phase stays below 2, so (p + 0.5) - floor (p + 0.5) is a conditional - 1.
        const auto shifted = _mm_add_ps (phaseP, halves);
        const auto phaseQ = select (_mm_cmpge_ps (shifted, ones), _mm_sub_ps (shifted, ones), shifted);
        const auto pitchDown = _mm_cmpgt_ps (deviation, _mm_setzero_ps());
        // For a positive deviation the delay grows with the phase; otherwise the phase is mirrored
        // and the delay shrinks. At phase 0.25 the tap stands at 0.25 or 0.75 of the span.
        const auto tapP = select (pitchDown, phaseP, _mm_sub_ps (ones, phaseP));
        const auto tapQ = select (pitchDown, phaseQ, _mm_sub_ps (ones, phaseQ));

        _mm_storeu_ps (to[0], _mm_mul_ps (turn, phaseP));
        _mm_storeu_ps (to[1], _mm_mul_ps (turn, phaseQ));
        // Near unity Q is parked at the centre delay, and mixTaps then passes Q alone, which
        // leaves a plain fixed delay. P goes on sweeping but is not heard.
        _mm_storeu_ps (to[2], select (isUnity (deviation, tolerance), centre, _mm_add_ps (_mm_mul_ps (tapQ, span), shortest)));
        _mm_storeu_ps (to[3], _mm_add_ps (_mm_mul_ps (tapP, span), shortest));
    });
}

void mixTaps (const TapSweep& sweep, const float* deviations, const float* cosinesP, const float* cosinesQ,
              const float* samplesQ, const float* samplesP, float* out, std::size_t numSamples) noexcept
{
    const auto halves = _mm_set1_ps (0.5f);
    const auto tolerance = _mm_set1_ps (sweep.unityTolerance);
    const auto minSum = _mm_set1_ps (sweep.minWeightSum);

    kernels::loops::forEachVector<SseOps> (numSamples, { deviations, cosinesP, cosinesQ, samplesQ, samplesP }, { out }, [&] (const auto& from, const auto& to) {
        const auto sampleQ = _mm_loadu_ps (from[3]);
        const auto sampleP = _mm_loadu_ps (from[4]);
        // The weight is 0.5 - 0.5 cos: 0 at phase 0, where the tap's delay jumps, and 1 half a
        // cycle later. When P is at 0, Q is at 0.5 and carries the full signal.
        const auto weightP = _mm_sub_ps (halves, _mm_mul_ps (halves, _mm_loadu_ps (from[1])));
        const auto weightQ = _mm_sub_ps (halves, _mm_mul_ps (halves, _mm_loadu_ps (from[2])));
        // std::max (sum, floor) is (sum < floor ? floor : sum).
        const auto sum = _mm_add_ps (weightQ, weightP);
        // The lower limit keeps the division from blowing up when both weights are small, so
        // minWeightSum has to be positive.
        const auto weightSum = select (_mm_cmplt_ps (sum, minSum), minSum, sum);
        const auto shifted = _mm_div_ps (_mm_add_ps (_mm_mul_ps (sampleQ, weightQ), _mm_mul_ps (sampleP, weightP)), weightSum);
        _mm_storeu_ps (to[0], select (isUnity (_mm_loadu_ps (from[0]), tolerance), sampleQ, shifted));
    });
}

} // namespace

void shapeToneStereo (float* left, float* right, const float* alignedLeft, const float* alignedRight,
                      std::size_t numSamples, const ToneGains& gains, const ToneControls& controls,
                      ToneStates& states) noexcept
{
    // The choice is made once per block, so the sample loop carries no branch for it.
    if (controls.perSample)
        shapeTone<true> (left, right, alignedLeft, alignedRight, numSamples, gains, controls, states);
    else
        shapeTone<false> (left, right, alignedLeft, alignedRight, numSamples, gains, controls, states);
}

// Its own copy of the four-lane loop, so that it is built for this unit.
void oversampleFourTimes (FourTimesFilters& filters, float* left, float* right, std::size_t numSamples,
                          ShapeFrames shape, void* context) noexcept
{
    kernels::oversampling::fourTimes<kernels::SseQuad> (filters, left, right, numSamples, shape, context);
}
} // namespace sse

// Reads one at a time: without a gather, four lanes gain nothing on the three loads.
const kernels::Table kernels::sseTable {
    &sse::tanhInPlace,
    &sse::saturateInPlace,
    &sse::cosInPlace,
    &sse::tanInPlace,
    &sse::powInPlace,
    &sse::powOfBasesInPlace,
    &plain::readHistory,
    &sse::sweepTaps,
    &sse::mixTaps,
    &sse::shapeToneStereo,
    &sse::oversampleFourTimes,
};
} // namespace plumora::vector
