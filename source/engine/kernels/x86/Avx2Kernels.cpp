// Built with AVX2 and FMA enabled and without contraction of a * b + c, so that only
// the maths functions (SLEEF's, and the tanh's fused multiply-adds) differ from the SSE
// path. Nothing here may be inline code shared
// with other translation units: the linker could pick this file's AVX2 copy for all. So the
// scratch arrays are C arrays, not std::array, whose inline members would be such code.
#include "../ExpLog2.h"
#include "../RationalTanh.h"
#include "../ShortCos.h"
#include "../FourTimesOversampling.h"
#include "../VectorLoops.h"
#include "SseQuad.h"
#include "X86Kernels.h"

#include <immintrin.h>
#include <sleef.h>

namespace plumora::vector
{
namespace avx2
{
namespace
{
constexpr std::size_t avxLanes = 8;

// The vector type, width, load and store that the shared loop templates are built on. It sits in
// the unnamed namespace, so a template instantiated with it stays private to this file. Loads and
// stores are the unaligned forms, so buffers need no 32-byte alignment.
struct Avx2Ops
{
    using Vector = __m256;
    static constexpr std::size_t lanes = avxLanes;
    static Vector load (const float* from) noexcept { return _mm256_loadu_ps (from); }
    static void store (float* to, Vector v) noexcept { _mm256_storeu_ps (to, v); }
};

// Hands the whole buffer to the shared loop with this file's vector type. The cast forwards the
// callable as std::forward would, without calling an inline library function.
template <typename Function>
void map (float* values, std::size_t numValues, Function&& function) noexcept
{
    kernels::loops::map<Avx2Ops> (values, numValues, static_cast<Function&&> (function));
}

// The intrinsic takes the value for clear lanes first and the one for set lanes second; this
// wrapper puts them in the order of a ?: expression. Only the sign bit of each mask lane counts,
// so full compare masks work as they are.
__m256 select (__m256 mask, __m256 ifTrue, __m256 ifFalse) noexcept { return _mm256_blendv_ps (ifFalse, ifTrue, mask); }

// True in lanes where |deviation| is strictly below the tolerance. sweepTaps and mixTaps must both
// use this test, since one parks a tap at the centre delay and the other outputs that tap alone.
__m256 isUnity (__m256 deviation, __m256 tolerance) noexcept
{
    // -0.0f has only the sign bit set, so andnot with it clears the sign and leaves the magnitude.
    // The ordered compare is false for a NaN.
    return _mm256_cmp_ps (_mm256_andnot_ps (_mm256_set1_ps (-0.0f), deviation), tolerance, _CMP_LT_OQ);
}

// See RationalTanh.h. The polynomials' multiply-adds are fused: their error is counted
// in the bound, which holds for the unfused forms of the narrower units too.
__m256 rationalTanh (__m256 x) noexcept
{
    namespace r = kernels::rationalTanh;
    const auto limit = _mm256_set1_ps (r::clampAt);
    const auto magnitude = _mm256_andnot_ps (_mm256_set1_ps (-0.0f), x);
    // Lanes this close to 0 return x itself at the end, which also keeps the sign of a negative
    // zero. A NaN compares false here and so takes the quotient, which is NaN as well.
    const auto tiny = _mm256_cmp_ps (magnitude, _mm256_set1_ps (r::passThroughBelow), _CMP_LT_OQ);
    // x second, so that a NaN passes through the clamp and on to the filters' check.
    const auto clamped = _mm256_min_ps (limit, _mm256_max_ps (_mm256_sub_ps (_mm256_setzero_ps(), limit), x));
    // Both polynomials are in x squared: p gets one factor of x afterwards and is odd, q stays
    // even, so the quotient is odd like tanh itself. Using the clamped value in both keeps large
    // inputs from running off along the polynomials.
    const auto x2 = _mm256_mul_ps (clamped, clamped);

    auto p = _mm256_fmadd_ps (_mm256_set1_ps (r::p13), x2, _mm256_set1_ps (r::p11));
    p = _mm256_fmadd_ps (p, x2, _mm256_set1_ps (r::p9));
    p = _mm256_fmadd_ps (p, x2, _mm256_set1_ps (r::p7));
    p = _mm256_fmadd_ps (p, x2, _mm256_set1_ps (r::p5));
    p = _mm256_fmadd_ps (p, x2, _mm256_set1_ps (r::p3));
    p = _mm256_fmadd_ps (p, x2, _mm256_set1_ps (r::p1));
    p = _mm256_mul_ps (p, clamped);

    auto q = _mm256_fmadd_ps (_mm256_set1_ps (r::q6), x2, _mm256_set1_ps (r::q4));
    q = _mm256_fmadd_ps (q, x2, _mm256_set1_ps (r::q2));
    q = _mm256_fmadd_ps (q, x2, _mm256_set1_ps (r::q0));

    // The division is done in every lane and the blend then puts x back in the tiny ones, so there
    // is no branch on the data.
    return _mm256_blendv_ps (_mm256_div_ps (p, q), x, tiny);
}

// See ShortCos.h.
__m256 shortCos (__m256 x) noexcept
{
    namespace c = kernels::shortCos;
    // The nearest whole number of turns, by way of an integer conversion that rounds to nearest
    // under the default rounding mode. For x = 5, 5 / 6.2832 = 0.796 gives 1 turn, which leaves t
    // = -1.2832.
    const auto turns = _mm256_cvtepi32_ps (_mm256_cvtps_epi32 (_mm256_mul_ps (x, _mm256_set1_ps (c::inverseTwoPi))));
    // Two pi is taken off in two parts, the large one first, so that the small one can restore
    // digits a single float could not hold. Merging the two subtractions would lose them.
    const auto t = _mm256_sub_ps (_mm256_sub_ps (x, _mm256_mul_ps (turns, _mm256_set1_ps (c::twoPiHigh))),
                                  _mm256_mul_ps (turns, _mm256_set1_ps (c::twoPiLow)));
    const auto a = _mm256_andnot_ps (_mm256_set1_ps (-0.0f), t);
    // Cosine is even, so the magnitude is enough. Past a quarter turn, cos (a) = -cos (pi - a)
    // folds the angle back into the short range the polynomial covers. For x = 3, a = 3 is folded
    // to 0.1416, whose cosine 0.99 is negated at the end to -0.99.
    const auto far = _mm256_cmp_ps (a, _mm256_set1_ps (c::halfPi), _CMP_GT_OQ);
    const auto folded = _mm256_add_ps (_mm256_sub_ps (_mm256_set1_ps (c::piHigh), a), _mm256_set1_ps (c::piLow));
    const auto r = _mm256_blendv_ps (a, folded, far);
    const auto r2 = _mm256_mul_ps (r, r);

    auto p = _mm256_fmadd_ps (_mm256_set1_ps (c::c12), r2, _mm256_set1_ps (c::c10));
    p = _mm256_fmadd_ps (p, r2, _mm256_set1_ps (c::c8));
    p = _mm256_fmadd_ps (p, r2, _mm256_set1_ps (c::c6));
    p = _mm256_fmadd_ps (p, r2, _mm256_set1_ps (c::c4));
    p = _mm256_fmadd_ps (p, r2, _mm256_set1_ps (c::c2));
    p = _mm256_fmadd_ps (p, r2, _mm256_set1_ps (1.0f));
    // Flips the sign only in the folded lanes: the mask is all ones there, so the and leaves just
    // the sign bit to xor in.
    return _mm256_xor_ps (p, _mm256_and_ps (far, _mm256_set1_ps (-0.0f)));
}

// See ExpLog2.h; fused multiply-adds, as in the tanh.
__m256 log2Of (__m256 b) noexcept
{
    namespace e = kernels::expLog2;
    // Splits b into 2^k * m straight from its bits, so b must be positive and normal; powOf deals
    // with zero itself. For b = 12 = 1.5 * 2^3, m = 1.5 is above 1.4142, so it becomes 0.75 and k
    // becomes 4; log2 (0.75) = -0.415 then gives 3.585.
    const auto bits = _mm256_castps_si256 (b);
    auto k = _mm256_sub_epi32 (_mm256_srli_epi32 (bits, e::mantissaBits), _mm256_set1_epi32 (e::exponentBias));
    auto m = _mm256_castsi256_ps (_mm256_or_si256 (_mm256_and_si256 (bits, _mm256_set1_epi32 (static_cast<int> (e::mantissaMask))),
                                                   _mm256_set1_epi32 (static_cast<int> (e::oneBits))));
    // m in [1, 2); above sqrt (2) it is halved and k counts one more (the mask is -1).
    const auto high = _mm256_cmp_ps (m, _mm256_set1_ps (2.0f * e::sqrtHalf), _CMP_GT_OQ);
    m = _mm256_blendv_ps (m, _mm256_mul_ps (m, _mm256_set1_ps (0.5f)), high);
    // Subtracting the mask, which is -1 as an integer in the high lanes and 0 elsewhere, adds the
    // one that makes up for halving m.
    k = _mm256_sub_epi32 (k, _mm256_castps_si256 (high));

    const auto one = _mm256_set1_ps (1.0f);
    // log2 (m) is an odd series in s = (m - 1) / (m + 1). With m between sqrt (1/2) and sqrt (2),
    // s stays within about 0.172 of 0, which is why so few terms do; without the halving above it
    // would reach 1/3.
    const auto s = _mm256_div_ps (_mm256_sub_ps (m, one), _mm256_add_ps (m, one));
    const auto s2 = _mm256_mul_ps (s, s);
    auto p = _mm256_fmadd_ps (_mm256_set1_ps (e::log9), s2, _mm256_set1_ps (e::log7));
    p = _mm256_fmadd_ps (p, s2, _mm256_set1_ps (e::log5));
    p = _mm256_fmadd_ps (p, s2, _mm256_set1_ps (e::log3));
    p = _mm256_fmadd_ps (p, s2, _mm256_set1_ps (e::log1));
    return _mm256_fmadd_ps (s, p, _mm256_cvtepi32_ps (k));
}

__m256 exp2Of (__m256 y) noexcept
{
    namespace e = kernels::expLog2;
    // Keeps n in a range that the exponent field can take. y stands second in both calls, so a NaN
    // is passed on rather than replaced by a limit.
    y = _mm256_min_ps (_mm256_set1_ps (e::maxExponent), _mm256_max_ps (_mm256_set1_ps (e::minExponent), y));
    const auto n = _mm256_cvtps_epi32 (y); // to nearest
    // Rounding to nearest keeps f within half of 0, where the polynomial for 2^f is used. For y =
    // 3.585, n = 4 and f = -0.415.
    const auto f = _mm256_sub_ps (y, _mm256_cvtepi32_ps (n));

    auto p = _mm256_fmadd_ps (_mm256_set1_ps (e::exp7), f, _mm256_set1_ps (e::exp6));
    p = _mm256_fmadd_ps (p, f, _mm256_set1_ps (e::exp5));
    p = _mm256_fmadd_ps (p, f, _mm256_set1_ps (e::exp4));
    p = _mm256_fmadd_ps (p, f, _mm256_set1_ps (e::exp3));
    p = _mm256_fmadd_ps (p, f, _mm256_set1_ps (e::exp2));
    p = _mm256_fmadd_ps (p, f, _mm256_set1_ps (e::exp1));
    p = _mm256_fmadd_ps (p, f, _mm256_set1_ps (1.0f));
    // Adding n to the exponent field multiplies p by 2^n without a float multiply: with p = 0.75
    // and n = 4 the result is 12. It holds only while the sum stays inside the field, hence the
    // clamp of y.
    return _mm256_castsi256_ps (_mm256_add_epi32 (_mm256_castps_si256 (p), _mm256_slli_epi32 (n, e::mantissaBits)));
}

// b^e, 0 for a base of 0.
__m256 powOf (__m256 b, __m256 exponent) noexcept
{
    // log2Of reads the bits of a zero as an exponent of -127 and returns a finite number, so the
    // product alone would give 1 for an exponent of 0 and a huge value for a negative one. The
    // mask below forces 0 for each exponent, and for a base of -0 too.
    const auto result = exp2Of (_mm256_mul_ps (exponent, log2Of (b)));
    return _mm256_andnot_ps (_mm256_cmp_ps (b, _mm256_setzero_ps(), _CMP_EQ_OQ), result);
}

// Eight reads: the lane-wise twin of DetuneVoices' one-sample read, operation for
// operation, so each lane rounds exactly as the scalar code does.
__m256 readEight (const HistoryReads& where, __m256i newestSlots, __m256 delays) noexcept
{
    // The history is a ring of mask + 1 slots. Wrapping an index with & needs that length to be a
    // power of two.
    const auto length = _mm256_set1_ps (static_cast<float> (where.mask) + 1.0f);
    const auto mask = _mm256_set1_epi32 (static_cast<int> (where.mask));
    const auto one = _mm256_set1_ps (1.0f);
    const auto half = _mm256_set1_ps (0.5f);

    // std::clamp (d, min, max): max lane-wise as (max < d ? max : d), then min likewise.
    auto d = _mm256_min_ps (_mm256_set1_ps (where.maxDelay), delays);
    d = _mm256_max_ps (_mm256_set1_ps (where.minDelay), d);

    // The newest slot minus at least 1 and at most 16381 needs one wrap up at most, and
    // that wrap can round up to the length itself, which one wrap down fixes.
    auto pos = _mm256_sub_ps (_mm256_cvtepi32_ps (newestSlots), d);
    pos = _mm256_add_ps (pos, _mm256_and_ps (_mm256_cmp_ps (pos, _mm256_setzero_ps(), _CMP_LT_OQ), length));
    pos = _mm256_sub_ps (pos, _mm256_and_ps (_mm256_cmp_ps (pos, length, _CMP_GE_OQ), length));

    const auto whole = _mm256_floor_ps (pos);
    const auto i = _mm256_cvttps_epi32 (whole);
    const auto f = _mm256_sub_ps (pos, whole);

    const auto one32 = _mm256_set1_epi32 (1);
    // The neighbours are masked after the step, so the slot before 0 is the last one and the slot
    // after the last is 0. The 4 is the size of a float in bytes.
    const auto yPrev = _mm256_i32gather_ps (where.history, _mm256_and_si256 (_mm256_sub_epi32 (i, one32), mask), 4);
    const auto y0 = _mm256_i32gather_ps (where.history, _mm256_and_si256 (i, mask), 4);
    const auto yNext = _mm256_i32gather_ps (where.history, _mm256_and_si256 (_mm256_add_epi32 (i, one32), mask), 4);

    // A parabola through three neighbouring slots, with weights 1 - f*f, f(f - 1)/2 and f(f +
    // 1)/2, which add up to 1. At f = 0.5 they are 0.75, -0.125 and 0.375; at f = 0 the result is
    // y0. The grouping and order of the operations fix the rounding, so rearranging them would
    // part the lanes from the scalar read.
    const auto halfF = _mm256_mul_ps (half, f);
    const auto centre = _mm256_mul_ps (_mm256_sub_ps (one, _mm256_mul_ps (f, f)), y0);
    const auto before = _mm256_mul_ps (_mm256_mul_ps (_mm256_sub_ps (f, one), halfF), yPrev);
    const auto after = _mm256_mul_ps (_mm256_mul_ps (_mm256_add_ps (f, one), halfF), yNext);
    return _mm256_add_ps (_mm256_add_ps (centre, before), after);
}
} // namespace

namespace
{
// Read j looks back by delays[j] from the slot (firstNewestSlot + j) & mask, so the newest slot
// moves on by one with each read. Whole vectors go straight from delays to out; the rest pass
// through padded arrays, so nothing is loaded or stored beyond numReads.
void readHistory (const HistoryReads& where, const float* delays, float* out, std::size_t numReads) noexcept
{
    const auto laneOffsets = _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7);
    const auto mask = _mm256_set1_epi32 (static_cast<int> (where.mask));
    std::size_t j = 0;

    for (; j + avxLanes <= numReads; j += avxLanes)
    {
        const auto first = _mm256_set1_epi32 (static_cast<int> (where.firstNewestSlot + j));
        const auto slots = _mm256_and_si256 (_mm256_add_epi32 (first, laneOffsets), mask);
        _mm256_storeu_ps (out + j, readEight (where, slots, _mm256_loadu_ps (delays + j)));
    }

    if (j < numReads)
    {
        alignas (32) float tailDelays[avxLanes] {}; // NOLINT(modernize-avoid-c-arrays): see the file comment
        alignas (32) float tailOut[avxLanes] {};    // NOLINT(modernize-avoid-c-arrays): see the file comment

        // With 11 reads, the tail has 3 real lanes and 5 spare ones. The spare lanes still fetch
        // from the history, so they get a delay within the limits, and their results are dropped
        // by the copy below.
        for (std::size_t k = 0; k < avxLanes; ++k)
            tailDelays[k] = j + k < numReads ? delays[j + k] : where.minDelay;

        const auto first = _mm256_set1_epi32 (static_cast<int> (where.firstNewestSlot + j));
        const auto slots = _mm256_and_si256 (_mm256_add_epi32 (first, laneOffsets), mask);
        _mm256_store_ps (tailOut, readEight (where, slots, _mm256_load_ps (tailDelays)));

        for (std::size_t k = j; k < numReads; ++k)
            out[k] = tailOut[k - j];
    }
}

void tanhInPlace (float* samples, std::size_t numSamples) noexcept
{
    map (samples, numSamples, [] (__m256 x) { return rationalTanh (x); });
}

void saturateInPlace (float* samples, std::size_t numSamples, const SaturatorShape& shape) noexcept
{
    const auto drive = _mm256_set1_ps (shape.drive);
    const auto bias = _mm256_set1_ps (shape.bias);
    const auto tanhBias = _mm256_set1_ps (shape.tanhBias);
    const auto slope = _mm256_set1_ps (shape.slope);
    map (samples, numSamples, [=] (__m256 x) {
        // Multiply and add stay separate, so they round as on the SSE path; fusing them would
        // change results here.
        const auto t = rationalTanh (_mm256_add_ps (_mm256_mul_ps (drive, x), bias));
        return _mm256_div_ps (_mm256_sub_ps (t, tanhBias), slope);
    });
}

void cosInPlace (float* values, std::size_t numValues) noexcept
{
    map (values, numValues, [] (__m256 x) { return shortCos (x); });
}

// SLEEF's eight-lane tangent, the variant with an error bound of 1.0 ULP.
void tanInPlace (float* values, std::size_t numValues) noexcept
{
    map (values, numValues, [] (__m256 x) { return Sleef_tanf8_u10 (x); });
}

// One base for all lanes and an exponent from each element, which its power then overwrites.
void powInPlace (float base, float* exponents, std::size_t numValues) noexcept
{
    const auto bases = _mm256_set1_ps (base);
    map (exponents, numValues, [bases] (__m256 e) { return powOf (bases, e); });
}

void powOfBasesInPlace (float* bases, float exponent, std::size_t numValues) noexcept
{
    const auto exponents = _mm256_set1_ps (exponent);
    map (bases, numValues, [exponents] (__m256 b) { return powOf (b, exponents); });
}

// The SSE forms' operations, eight lanes at a time.
void sweepTaps (const TapSweep& sweep, const float* deviations, const float* phases,
                float* argumentsP, float* argumentsQ, float* delaysQ, float* delaysP,
                std::size_t numSamples) noexcept
{
    // From here, each sample's phase becomes two taps half a cycle apart, giving an angle and a
    // read delay for each.
    const auto ones = _mm256_set1_ps (1.0f);
    const auto halves = _mm256_set1_ps (0.5f);
    const auto tolerance = _mm256_set1_ps (sweep.unityTolerance);
    const auto turn = _mm256_set1_ps (sweep.twoPi);
    const auto span = _mm256_set1_ps (sweep.sweepSpan);
    const auto shortest = _mm256_set1_ps (sweep.minTapDelay);
    const auto centre = _mm256_set1_ps (sweep.centreDelay);

    kernels::loops::forEachVector<Avx2Ops> (numSamples, { deviations, phases }, { argumentsP, argumentsQ, delaysQ, delaysP }, [&] (const auto& from, const auto& to) {
        const auto deviation = _mm256_loadu_ps (from[0]);
        const auto phaseP = _mm256_loadu_ps (from[1]);
        const auto shifted = _mm256_add_ps (phaseP, halves);
        // Wraps the phase of Q back below 1: 0.7 + 0.5 = 1.2 becomes 0.2, while 0.3 becomes 0.8.
        // One subtraction is enough for phases from 0 up to 1.
        const auto phaseQ = select (_mm256_cmp_ps (shifted, ones, _CMP_GE_OQ), _mm256_sub_ps (shifted, ones), shifted);
        // A deviation above 0 lets the delay grow with the phase; otherwise the phase is mirrored
        // and the delay shrinks. At phase 0.25 the delay of P is a quarter of the span above the
        // shortest one, or three quarters when mirrored.
        const auto pitchDown = _mm256_cmp_ps (deviation, _mm256_setzero_ps(), _CMP_GT_OQ);
        const auto tapP = select (pitchDown, phaseP, _mm256_sub_ps (ones, phaseP));
        const auto tapQ = select (pitchDown, phaseQ, _mm256_sub_ps (ones, phaseQ));

        _mm256_storeu_ps (to[0], _mm256_mul_ps (turn, phaseP));
        _mm256_storeu_ps (to[1], _mm256_mul_ps (turn, phaseQ));
        // Near unity Q stays at the centre delay instead of sweeping. P sweeps on, but mixTaps
        // ignores it in those lanes.
        _mm256_storeu_ps (to[2], select (isUnity (deviation, tolerance), centre, _mm256_add_ps (_mm256_mul_ps (tapQ, span), shortest)));
        _mm256_storeu_ps (to[3], _mm256_add_ps (_mm256_mul_ps (tapP, span), shortest));
    });
}

void mixTaps (const TapSweep& sweep, const float* deviations, const float* cosinesP, const float* cosinesQ,
              const float* samplesQ, const float* samplesP, float* out, std::size_t numSamples) noexcept
{
    const auto halves = _mm256_set1_ps (0.5f);
    const auto tolerance = _mm256_set1_ps (sweep.unityTolerance);
    const auto minSum = _mm256_set1_ps (sweep.minWeightSum);

    kernels::loops::forEachVector<Avx2Ops> (numSamples, { deviations, cosinesP, cosinesQ, samplesQ, samplesP }, { out }, [&] (const auto& from, const auto& to) {
        const auto sampleQ = _mm256_loadu_ps (from[3]);
        const auto sampleP = _mm256_loadu_ps (from[4]);
        // The weight 0.5 - 0.5 * cosine is 0 at phase 0 and 1 at half a cycle, so a tap is silent
        // when its delay jumps from one end of the sweep to the other. Taps half a cycle apart
        // have opposite cosines: 0.6 and -0.6 give 0.2 and 0.8.
        const auto weightP = _mm256_sub_ps (halves, _mm256_mul_ps (halves, _mm256_loadu_ps (from[1])));
        const auto weightQ = _mm256_sub_ps (halves, _mm256_mul_ps (halves, _mm256_loadu_ps (from[2])));
        const auto sum = _mm256_add_ps (weightQ, weightP);
        // The floor keeps the division away from a sum near 0.
        const auto weightSum = select (_mm256_cmp_ps (sum, minSum, _CMP_LT_OQ), minSum, sum);
        const auto shifted = _mm256_div_ps (_mm256_add_ps (_mm256_mul_ps (sampleQ, weightQ), _mm256_mul_ps (sampleP, weightP)), weightSum);
        _mm256_storeu_ps (to[0], select (isUnity (_mm256_loadu_ps (from[0]), tolerance), sampleQ, shifted));
    });
}
} // namespace

// Its own copy of the four-lane loop, so that it is built for this unit.
void oversampleFourTimes (FourTimesFilters& filters, float* left, float* right, std::size_t numSamples,
                          ShapeFrames shape, void* context) noexcept
{
    kernels::oversampling::fourTimes<kernels::SseQuad> (filters, left, right, numSamples, shape, context);
}
} // namespace avx2

// The entries go by position. The tanh, cosine and tangent kernels share one signature, so
// swapping them would compile and run the wrong function. Tone shaping uses the SSE kernel.
const kernels::Table kernels::avx2Table {
    &avx2::tanhInPlace,
    &avx2::saturateInPlace,
    &avx2::cosInPlace,
    &avx2::tanInPlace,
    &avx2::powInPlace,
    &avx2::powOfBasesInPlace,
    &avx2::readHistory,
    &avx2::sweepTaps,
    &avx2::mixTaps,
    &sse::shapeToneStereo,
    &avx2::oversampleFourTimes,
};
} // namespace plumora::vector
