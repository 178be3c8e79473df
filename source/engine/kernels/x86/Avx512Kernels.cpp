// Built with AVX-512F enabled and without contraction of a * b + c, so that only the
// maths functions (SLEEF's, and the tanh's fused multiply-adds) differ from the narrower
// paths. Nothing here may be inline code shared with
// other translation units: the linker could pick this file's AVX-512 copy for all. So the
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
namespace avx512
{
namespace
{
// The stride of readHistory and the size of its tail arrays. It must agree with the lanes of
// Avx512Ops, which the shared loops step by.
constexpr std::size_t lanes = 16;

// The sixteen-lane counterpart of Avx2Ops, handed to the same loop templates. Being in the unnamed
// namespace, it makes their instantiations local to this file. Its loads and stores accept
// unaligned buffers.
struct Avx512Ops
{
    using Vector = __m512;
    static constexpr std::size_t lanes = 16;
    static Vector load (const float* from) noexcept { return _mm512_loadu_ps (from); }
    static void store (float* to, Vector v) noexcept { _mm512_storeu_ps (to, v); }
};

// Runs the function over the buffer through the shared loop; the cast keeps the callable's value
// category without a call to std::forward.
template <typename Function>
void map (float* values, std::size_t numValues, Function&& function) noexcept
{
    kernels::loops::map<Avx512Ops> (values, numValues, static_cast<Function&&> (function));
}

// Gives one bit per lane instead of a full-width mask, so callers pass it to a mask blend, where
// the value for set bits comes last. Strictly below the tolerance counts as unity; a NaN does not.
__mmask16 isUnity (__m512 deviation, __m512 tolerance) noexcept
{
    return _mm512_cmp_ps_mask (_mm512_abs_ps (deviation), tolerance, _CMP_LT_OQ);
}

// See RationalTanh.h; fused multiply-adds as in the AVX2 form.
__m512 rationalTanh (__m512 x) noexcept
{
    namespace r = kernels::rationalTanh;
    const auto limit = _mm512_set1_ps (r::clampAt);
    const auto magnitude = _mm512_abs_ps (x);
    // Marks the lanes that will return x unchanged. The compare is ordered, so a NaN is not marked
    // and reaches the result through the quotient.
    const auto tiny = _mm512_cmp_ps_mask (magnitude, _mm512_set1_ps (r::passThroughBelow), _CMP_LT_OQ);
    // x second, so that a NaN passes through the clamp and on to the filters' check.
    const auto clamped = _mm512_min_ps (limit, _mm512_max_ps (_mm512_sub_ps (_mm512_setzero_ps(), limit), x));
    // p is built in x squared and multiplied once by x, q has even powers only, so the sign of the
    // result follows the sign of the input. Both use the clamped value, so beyond the limit the
    // result stays at its value there.
    const auto x2 = _mm512_mul_ps (clamped, clamped);

    auto p = _mm512_fmadd_ps (_mm512_set1_ps (r::p13), x2, _mm512_set1_ps (r::p11));
    p = _mm512_fmadd_ps (p, x2, _mm512_set1_ps (r::p9));
    p = _mm512_fmadd_ps (p, x2, _mm512_set1_ps (r::p7));
    p = _mm512_fmadd_ps (p, x2, _mm512_set1_ps (r::p5));
    p = _mm512_fmadd_ps (p, x2, _mm512_set1_ps (r::p3));
    p = _mm512_fmadd_ps (p, x2, _mm512_set1_ps (r::p1));
    p = _mm512_mul_ps (p, clamped);

    auto q = _mm512_fmadd_ps (_mm512_set1_ps (r::q6), x2, _mm512_set1_ps (r::q4));
    q = _mm512_fmadd_ps (q, x2, _mm512_set1_ps (r::q2));
    q = _mm512_fmadd_ps (q, x2, _mm512_set1_ps (r::q0));

    // A mask blend takes the value for clear bits first, so the quotient is the default and x
    // replaces it in the tiny lanes.
    return _mm512_mask_blend_ps (tiny, _mm512_div_ps (p, q), x);
}

// See ExpLog2.h; fused multiply-adds, as in the tanh. The shifts and conversions take
// their zero-masked forms over all lanes, as do the clamps, where GCC 12 takes the plain forms' undefined
// start for an uninitialised read.
constexpr __mmask16 allLanes = 0xffff;

__m512 log2Of (__m512 b) noexcept
{
    namespace e = kernels::expLog2;
    // Takes the exponent and mantissa from the bits, so b has to be positive and normal; powOf
    // covers zero. For b = 0.3 = 1.2 * 2^-2, k = -2 and m = 1.2 stays as it is; log2 (1.2) = 0.263
    // gives -1.737.
    const auto bits = _mm512_castps_si512 (b);
    auto k = _mm512_sub_epi32 (_mm512_maskz_srli_epi32 (allLanes, bits, e::mantissaBits), _mm512_set1_epi32 (e::exponentBias));
    auto m = _mm512_castsi512_ps (_mm512_or_si512 (_mm512_and_si512 (bits, _mm512_set1_epi32 (static_cast<int> (e::mantissaMask))),
                                                   _mm512_set1_epi32 (static_cast<int> (e::oneBits))));
    // m in [1, 2); above sqrt (2) it is halved and k counts one more.
    const auto high = _mm512_cmp_ps_mask (m, _mm512_set1_ps (2.0f * e::sqrtHalf), _CMP_GT_OQ);
    // Lanes without the bit keep m, and k in the next line. Both steps need the same mask, or 2^k
    // * m would no longer equal b.
    m = _mm512_mask_mul_ps (m, high, m, _mm512_set1_ps (0.5f));
    k = _mm512_mask_add_epi32 (k, high, k, _mm512_set1_epi32 (1));

    const auto one = _mm512_set1_ps (1.0f);
    // The series for log2 (m) runs in odd powers of s, which is 0 at m = 1. Halving the larger m
    // keeps s within about 0.172 on either side, where the short polynomial serves.
    const auto s = _mm512_div_ps (_mm512_sub_ps (m, one), _mm512_add_ps (m, one));
    const auto s2 = _mm512_mul_ps (s, s);
    auto p = _mm512_fmadd_ps (_mm512_set1_ps (e::log9), s2, _mm512_set1_ps (e::log7));
    p = _mm512_fmadd_ps (p, s2, _mm512_set1_ps (e::log5));
    p = _mm512_fmadd_ps (p, s2, _mm512_set1_ps (e::log3));
    p = _mm512_fmadd_ps (p, s2, _mm512_set1_ps (e::log1));
    // Adds the whole exponent in the same fused step as the last product, so the sum is rounded
    // once.
    return _mm512_fmadd_ps (s, p, _mm512_maskz_cvtepi32_ps (allLanes, k));
}

__m512 exp2Of (__m512 y) noexcept
{
    namespace e = kernels::expLog2;
    // Bounds y so that n can be added to an exponent field further down. The order of the operands
    // matters: with y second, a NaN comes through both calls.
    y = _mm512_maskz_min_ps (allLanes, _mm512_set1_ps (e::maxExponent), _mm512_maskz_max_ps (allLanes, _mm512_set1_ps (e::minExponent), y));
    const auto n = _mm512_maskz_cvtps_epi32 (allLanes, y); // to nearest
    // What is left after rounding lies within half of 0. For y = -1.737, n = -2 and f = 0.263.
    const auto f = _mm512_sub_ps (y, _mm512_maskz_cvtepi32_ps (allLanes, n));

    auto p = _mm512_fmadd_ps (_mm512_set1_ps (e::exp7), f, _mm512_set1_ps (e::exp6));
    p = _mm512_fmadd_ps (p, f, _mm512_set1_ps (e::exp5));
    p = _mm512_fmadd_ps (p, f, _mm512_set1_ps (e::exp4));
    p = _mm512_fmadd_ps (p, f, _mm512_set1_ps (e::exp3));
    p = _mm512_fmadd_ps (p, f, _mm512_set1_ps (e::exp2));
    p = _mm512_fmadd_ps (p, f, _mm512_set1_ps (e::exp1));
    p = _mm512_fmadd_ps (p, f, _mm512_set1_ps (1.0f));
    // Shifted into the exponent field, n scales p by 2^n: p = 1.2 with n = -2 gives 0.3. The
    // addition is on integers and relies on the clamp to keep the field from overflowing into the
    // sign.
    return _mm512_castsi512_ps (_mm512_add_epi32 (_mm512_castps_si512 (p), _mm512_maskz_slli_epi32 (allLanes, n, e::mantissaBits)));
}

// b^e, 0 for a base of 0.
__m512 powOf (__m512 b, __m512 exponent) noexcept
{
    // A zero base has no usable logarithm, yet log2Of returns a finite value for it, so the
    // product can't be relied on there. The blend below replaces those lanes with 0 whatever the
    // exponent is.
    const auto result = exp2Of (_mm512_mul_ps (exponent, log2Of (b)));
    return _mm512_mask_blend_ps (_mm512_cmp_ps_mask (b, _mm512_setzero_ps(), _CMP_EQ_OQ), result, _mm512_setzero_ps());
}

// See ShortCos.h.
__m512 shortCos (__m512 x) noexcept
{
    namespace c = kernels::shortCos;
    // Rounds x to whole turns. For x = 4, 4 / 6.2832 = 0.637 gives 1 turn and t = -2.2832; the
    // magnitude is beyond a quarter turn, so it is folded to 0.8584, whose cosine 0.6536 is
    // negated to give cos (4) = -0.6536.
    const auto turns = _mm512_maskz_cvtepi32_ps (allLanes, _mm512_maskz_cvtps_epi32 (allLanes, _mm512_mul_ps (x, _mm512_set1_ps (c::inverseTwoPi))));
    // The high part of two pi goes first and the low part corrects the remainder; the fold below
    // treats pi the same way. Summing the parts beforehand would round the correction away.
    const auto t = _mm512_sub_ps (_mm512_sub_ps (x, _mm512_mul_ps (turns, _mm512_set1_ps (c::twoPiHigh))),
                                  _mm512_mul_ps (turns, _mm512_set1_ps (c::twoPiLow)));
    const auto a = _mm512_abs_ps (t);
    const auto far = _mm512_cmp_ps_mask (a, _mm512_set1_ps (c::halfPi), _CMP_GT_OQ);
    const auto folded = _mm512_add_ps (_mm512_sub_ps (_mm512_set1_ps (c::piHigh), a), _mm512_set1_ps (c::piLow));
    const auto r = _mm512_mask_blend_ps (far, a, folded);
    const auto r2 = _mm512_mul_ps (r, r);

    auto p = _mm512_fmadd_ps (_mm512_set1_ps (c::c12), r2, _mm512_set1_ps (c::c10));
    p = _mm512_fmadd_ps (p, r2, _mm512_set1_ps (c::c8));
    p = _mm512_fmadd_ps (p, r2, _mm512_set1_ps (c::c6));
    p = _mm512_fmadd_ps (p, r2, _mm512_set1_ps (c::c4));
    p = _mm512_fmadd_ps (p, r2, _mm512_set1_ps (c::c2));
    p = _mm512_fmadd_ps (p, r2, _mm512_set1_ps (1.0f));
    // Negates the folded lanes by subtracting from 0 under the mask. The xor of float vectors used
    // by the AVX2 form needs AVX-512DQ at this width, beyond the AVX-512F this unit is built with.
    return _mm512_mask_sub_ps (p, far, _mm512_setzero_ps(), p);
}

// Sixteen reads, the lane-wise twin of DetuneVoices' one-sample read. The taps of
// neighbouring samples sit next to each other in the history, so the slots of sixteen
// reads nearly always fit in a window of 32 that two loads and three permutes deliver;
// otherwise, as when a tap jumps back by a sweep, the slots are gathered one by one.
__m512 readSixteen (const HistoryReads& where, __m512i newestSlots, __m512 delays) noexcept
{
    constexpr int windowLength = 32;
    // The ring has mask + 1 slots, a power of two if the & below is to wrap indices correctly. The
    // length is kept as an integer too, for the bounds test of the window.
    const auto historyLength = static_cast<int> (where.mask) + 1;
    const auto length = _mm512_set1_ps (static_cast<float> (historyLength));
    const auto mask = _mm512_set1_epi32 (static_cast<int> (where.mask));
    const auto one = _mm512_set1_ps (1.0f);
    const auto half = _mm512_set1_ps (0.5f);
    const auto one32 = _mm512_set1_epi32 (1);

    // std::clamp (d, min, max): (max < d ? max : d), then (d < min ? min : that).
    auto d = _mm512_min_ps (_mm512_set1_ps (where.maxDelay), delays);
    d = _mm512_max_ps (_mm512_set1_ps (where.minDelay), d);

    // The position in the ring, wrapped up once if negative and down once if rounding made it the
    // length itself. One wrap each way is enough because the newest slots are masked and the delay
    // is clamped.
    auto pos = _mm512_sub_ps (_mm512_cvtepi32_ps (newestSlots), d);
    pos = _mm512_mask_add_ps (pos, _mm512_cmp_ps_mask (pos, _mm512_setzero_ps(), _CMP_LT_OQ), pos, length);
    pos = _mm512_mask_sub_ps (pos, _mm512_cmp_ps_mask (pos, length, _CMP_GE_OQ), pos, length);

    // Rounds down to whole slots, so f lies from 0 up to 1 and the conversion to integers loses
    // nothing.
    const auto whole = _mm512_roundscale_ps (pos, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    const auto i = _mm512_cvttps_epi32 (whole);
    const auto f = _mm512_sub_ps (pos, whole);

    // The window has to hold the slot before the lowest read and the one after the highest, since
    // each read uses three neighbours.
    const auto first = _mm512_reduce_min_epi32 (i) - 1;
    const auto last = _mm512_reduce_max_epi32 (i) + 1;

    __m512 yPrev, y0, yNext;

    // Three conditions keep the fast path in bounds: no slot before 0, all slots within 32 of the
    // first, and both loads inside the history. Reads at slots 100 to 115 give first = 99 and last
    // = 116, so slots 99 to 130 are loaded. Near either end of the ring the gathers take over, as
    // only they wrap.
    if (first >= 0 && last - first < windowLength && first + windowLength <= historyLength)
    {
        const auto low = _mm512_loadu_ps (where.history + first);
        const auto high = _mm512_loadu_ps (where.history + first + windowLength / 2);
        // The permute treats low and high as one table of 32 entries, in which offsets from 16 on
        // select from high. With first = 99, slot 120 has offset 21, the entry 5 of high. The
        // lowest offset is 1 and the highest 30, so the steps to either neighbour stay in the
        // table.
        const auto offsets = _mm512_sub_epi32 (i, _mm512_set1_epi32 (first));
        yPrev = _mm512_permutex2var_ps (low, _mm512_sub_epi32 (offsets, one32), high);
        y0 = _mm512_permutex2var_ps (low, offsets, high);
        yNext = _mm512_permutex2var_ps (low, _mm512_add_epi32 (offsets, one32), high);
    }
    else
    {
        // Here the index comes before the pointer, the reverse of the AVX2 gather. Masking each
        // neighbour makes slot -1 the last one of the ring and the slot past the end 0.
        yPrev = _mm512_i32gather_ps (_mm512_and_si512 (_mm512_sub_epi32 (i, one32), mask), where.history, 4);
        y0 = _mm512_i32gather_ps (_mm512_and_si512 (i, mask), where.history, 4);
        yNext = _mm512_i32gather_ps (_mm512_and_si512 (_mm512_add_epi32 (i, one32), mask), where.history, 4);
    }

    // Weighs the three slots as a parabola through them; the weights sum to 1, so a constant
    // history reads back as that constant. At f = 0.25 they are 0.9375 for y0, -0.09375 for yPrev
    // and 0.15625 for yNext. The operations keep the order of the scalar read, as a different
    // grouping could round differently.
    const auto halfF = _mm512_mul_ps (half, f);
    const auto centre = _mm512_mul_ps (_mm512_sub_ps (one, _mm512_mul_ps (f, f)), y0);
    const auto before = _mm512_mul_ps (_mm512_mul_ps (_mm512_sub_ps (f, one), halfF), yPrev);
    const auto after = _mm512_mul_ps (_mm512_mul_ps (_mm512_add_ps (f, one), halfF), yNext);
    return _mm512_add_ps (_mm512_add_ps (centre, before), after);
}
} // namespace

namespace
{
// Each read has its own newest slot, one further on than the read before, and looks back from it
// by its delay. Full groups of sixteen are stored directly; a remainder goes through local arrays,
// so delays and out are not touched beyond numReads.
void readHistory (const HistoryReads& where, const float* delays, float* out, std::size_t numReads) noexcept
{
    const auto laneOffsets = _mm512_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const auto mask = _mm512_set1_epi32 (static_cast<int> (where.mask));
    std::size_t j = 0;

    for (; j + lanes <= numReads; j += lanes)
    {
        const auto firstSlot = _mm512_set1_epi32 (static_cast<int> (where.firstNewestSlot + j));
        const auto slots = _mm512_and_si512 (_mm512_add_epi32 (firstSlot, laneOffsets), mask);
        _mm512_storeu_ps (out + j, readSixteen (where, slots, _mm512_loadu_ps (delays + j)));
    }

    if (j < numReads)
    {
        // Spare lanes repeat the last read, so they never widen the window.
        alignas (64) float tailDelays[lanes] {}; // NOLINT(modernize-avoid-c-arrays): see the file comment
        alignas (64) float tailOut[lanes] {};    // NOLINT(modernize-avoid-c-arrays): see the file comment
        alignas (64) int tailSlots[lanes] {};    // NOLINT(modernize-avoid-c-arrays): see the file comment

        for (std::size_t k = 0; k < lanes; ++k)
        {
            // With 19 reads the tail starts at j = 16: lanes 0 to 2 take reads 16 to 18, and lanes
            // 3 to 15 repeat read 18. numReads is at least 1 inside this branch, so numReads - 1
            // can't wrap around.
            const auto source = j + k < numReads ? j + k : numReads - 1;
            tailDelays[k] = delays[source];
            // The slot is stored per lane because a repeated read needs the slot of its source as
            // well as its delay; counting on from the first slot would move the spare lanes ahead.
            tailSlots[k] = static_cast<int> ((where.firstNewestSlot + source) & where.mask);
        }

        // These are the aligned loads and stores, which is why the arrays are aligned to 64 bytes.
        _mm512_store_ps (tailOut, readSixteen (where, _mm512_load_si512 (tailSlots), _mm512_load_ps (tailDelays)));

        for (std::size_t k = j; k < numReads; ++k)
            out[k] = tailOut[k - j];
    }
}

void tanhInPlace (float* samples, std::size_t numSamples) noexcept
{
    map (samples, numSamples, [] (__m512 x) { return rationalTanh (x); });
}

// Drives and offsets each sample into the tanh, then takes off tanhBias and divides by the slope.
// Silence stays at 0 only if tanhBias is what rationalTanh gives for the bias.
void saturateInPlace (float* samples, std::size_t numSamples, const SaturatorShape& shape) noexcept
{
    const auto drive = _mm512_set1_ps (shape.drive);
    const auto bias = _mm512_set1_ps (shape.bias);
    const auto tanhBias = _mm512_set1_ps (shape.tanhBias);
    const auto slope = _mm512_set1_ps (shape.slope);
    map (samples, numSamples, [=] (__m512 x) {
        const auto t = rationalTanh (_mm512_add_ps (_mm512_mul_ps (drive, x), bias));
        return _mm512_div_ps (_mm512_sub_ps (t, tanhBias), slope);
    });
}

void cosInPlace (float* values, std::size_t numValues) noexcept
{
    map (values, numValues, [] (__m512 x) { return shortCos (x); });
}

// SLEEF's sixteen-lane tangent, with the same 1.0 ULP bound as the eight-lane one.
void tanInPlace (float* values, std::size_t numValues) noexcept
{
    map (values, numValues, [] (__m512 x) { return Sleef_tanf16_u10 (x); });
}

void powInPlace (float base, float* exponents, std::size_t numValues) noexcept
{
    const auto bases = _mm512_set1_ps (base);
    map (exponents, numValues, [bases] (__m512 e) { return powOf (bases, e); });
}

// The array holds the bases and receives the powers; elements that are 0 become 0, through the
// mask in powOf.
void powOfBasesInPlace (float* bases, float exponent, std::size_t numValues) noexcept
{
    const auto exponents = _mm512_set1_ps (exponent);
    map (bases, numValues, [exponents] (__m512 b) { return powOf (b, exponents); });
}

// The SSE forms' operations, sixteen lanes at a time; a blend under a mask selects.
void sweepTaps (const TapSweep& sweep, const float* deviations, const float* phases,
                float* argumentsP, float* argumentsQ, float* delaysQ, float* delaysP,
                std::size_t numSamples) noexcept
{
    const auto ones = _mm512_set1_ps (1.0f);
    const auto halves = _mm512_set1_ps (0.5f);
    const auto tolerance = _mm512_set1_ps (sweep.unityTolerance);
    const auto turn = _mm512_set1_ps (sweep.twoPi);
    const auto span = _mm512_set1_ps (sweep.sweepSpan);
    const auto shortest = _mm512_set1_ps (sweep.minTapDelay);
    const auto centre = _mm512_set1_ps (sweep.centreDelay);

    kernels::loops::forEachVector<Avx512Ops> (numSamples, { deviations, phases }, { argumentsP, argumentsQ, delaysQ, delaysP }, [&] (const auto& from, const auto& to) {
        const auto deviation = _mm512_loadu_ps (from[0]);
        const auto phaseP = _mm512_loadu_ps (from[1]);
        const auto shifted = _mm512_add_ps (phaseP, halves);
        // Half a cycle after P, wrapped below 1: a phase of 0.9 gives 1.4 and so 0.4. The
        // clear-bit value stands first in the blend, so shifted is kept where no wrap is needed.
        const auto phaseQ = _mm512_mask_blend_ps (_mm512_cmp_ps_mask (shifted, ones, _CMP_GE_OQ), shifted, _mm512_sub_ps (shifted, ones));
        const auto pitchDown = _mm512_cmp_ps_mask (deviation, _mm512_setzero_ps(), _CMP_GT_OQ);
        // Where the deviation is above 0 the phase is used as it is, elsewhere its mirror image:
        // 0.9 becomes 0.1, and the tap moves towards the shortest delay as the phase advances.
        const auto tapP = _mm512_mask_blend_ps (pitchDown, _mm512_sub_ps (ones, phaseP), phaseP);
        const auto tapQ = _mm512_mask_blend_ps (pitchDown, _mm512_sub_ps (ones, phaseQ), phaseQ);

        // The destinations follow the list given to forEachVector: both angles with P first, then
        // the delays with Q first. A change to the list has to be made in these indices too.
        _mm512_storeu_ps (to[0], _mm512_mul_ps (turn, phaseP));
        _mm512_storeu_ps (to[1], _mm512_mul_ps (turn, phaseQ));
        // In unity lanes Q reads at the fixed centre delay, which mixTaps then outputs alone.
        _mm512_storeu_ps (to[2], _mm512_mask_blend_ps (isUnity (deviation, tolerance), _mm512_add_ps (_mm512_mul_ps (tapQ, span), shortest), centre));
        _mm512_storeu_ps (to[3], _mm512_add_ps (_mm512_mul_ps (tapP, span), shortest));
    });
}

void mixTaps (const TapSweep& sweep, const float* deviations, const float* cosinesP, const float* cosinesQ,
              const float* samplesQ, const float* samplesP, float* out, std::size_t numSamples) noexcept
{
    const auto halves = _mm512_set1_ps (0.5f);
    const auto tolerance = _mm512_set1_ps (sweep.unityTolerance);
    const auto minSum = _mm512_set1_ps (sweep.minWeightSum);

    kernels::loops::forEachVector<Avx512Ops> (numSamples, { deviations, cosinesP, cosinesQ, samplesQ, samplesP }, { out }, [&] (const auto& from, const auto& to) {
        const auto sampleQ = _mm512_loadu_ps (from[3]);
        const auto sampleP = _mm512_loadu_ps (from[4]);
        // Turns each cosine into a weight from 0 to 1 that vanishes at phase 0, where the tap
        // jumps between the ends of its sweep. Cosines of -0.2 and 0.2 give weights of 0.6 and
        // 0.4.
        const auto weightP = _mm512_sub_ps (halves, _mm512_mul_ps (halves, _mm512_loadu_ps (from[1])));
        const auto weightQ = _mm512_sub_ps (halves, _mm512_mul_ps (halves, _mm512_loadu_ps (from[2])));
        const auto sum = _mm512_add_ps (weightQ, weightP);
        // Raises a small sum to minWeightSum before it divides; a sum at or above that is used
        // unchanged, so the result is a weighted mean of the taps.
        const auto weightSum = _mm512_mask_blend_ps (_mm512_cmp_ps_mask (sum, minSum, _CMP_LT_OQ), sum, minSum);
        const auto shifted = _mm512_div_ps (_mm512_add_ps (_mm512_mul_ps (sampleQ, weightQ), _mm512_mul_ps (sampleP, weightP)), weightSum);
        // Unity lanes take the Q sample without any weighting, the tap that sweepTaps holds at the
        // centre delay. The test and tolerance must be those used there, or a fixed tap would be
        // mixed with a sweeping one.
        _mm512_storeu_ps (to[0], _mm512_mask_blend_ps (isUnity (_mm512_loadu_ps (from[0]), tolerance), shifted, sampleQ));
    });
}
} // namespace

// Its own copy of the four-lane loop, so that it is built for this unit.
void oversampleFourTimes (FourTimesFilters& filters, float* left, float* right, std::size_t numSamples,
                          ShapeFrames shape, void* context) noexcept
{
    kernels::oversampling::fourTimes<kernels::SseQuad> (filters, left, right, numSamples, shape, context);
}
} // namespace avx512

// Filled in the order of the table's members, as nothing names them here. Kernels with the same
// signature, such as the tangent and the cosine, could be exchanged without a compile error. Tone
// shaping stays with the SSE kernel in this table too.
const kernels::Table kernels::avx512Table {
    &avx512::tanhInPlace,
    &avx512::saturateInPlace,
    &avx512::cosInPlace,
    &avx512::tanInPlace,
    &avx512::powInPlace,
    &avx512::powOfBasesInPlace,
    &avx512::readHistory,
    &avx512::sweepTaps,
    &avx512::mixTaps,
    &sse::shapeToneStereo,
    &avx512::oversampleFourTimes,
};
} // namespace plumora::vector
