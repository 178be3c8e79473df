// The four-lane kernels of aarch64: NEON (AdvSIMD), with SLEEF's AdvSIMD functions for
// the maths but the tanh (RationalTanh.h); Debian's arm64 SLEEF declares them under the
// 4-lane names.
#include "../ExpLog2.h"
#include "../RationalTanh.h"
#include "../ShortCos.h"
#include "../FourTimesOversampling.h"
#include "../VectorLoops.h"
#include "NeonKernels.h"

#include <arm_neon.h>
#include <sleef.h>

#include <algorithm>
#include <array>
#include <utility>

namespace plumora::vector
{
namespace neon
{
namespace
{
// Four floats in a NEON register, for kernels/FourTimesOversampling.h.
struct NeonQuad
{
    using Vector = float32x4_t;
    static Vector load (const float* from) noexcept { return vld1q_f32 (from); }
    static void store (float* to, Vector v) noexcept { vst1q_f32 (to, v); }
    static Vector add (Vector a, Vector b) noexcept { return vaddq_f32 (a, b); }
    static Vector sub (Vector a, Vector b) noexcept { return vsubq_f32 (a, b); }
    static Vector mul (Vector a, Vector b) noexcept { return vmulq_f32 (a, b); }
    // Gives { l, r, l, r }: the duplicate fills both lanes with l, the lane insert then replaces
    // lane 1 with r, and the pair is used for both halves.
    static Vector stereo (float l, float r) noexcept
    {
        const auto pair = vset_lane_f32 (r, vdup_n_f32 (l), 1);
        return vcombine_f32 (pair, pair);
    }
    // The half named direct is lanes 0 and 1, the delayed half lanes 2 and 3; each of these two
    // functions copies one half over the other.
    static Vector direct (Vector v) noexcept { return vcombine_f32 (vget_low_f32 (v), vget_low_f32 (v)); }
    static Vector delayed (Vector v) noexcept { return vcombine_f32 (vget_high_f32 (v), vget_high_f32 (v)); }
    // Takes lanes 0 and 1 from a but lanes 2 and 3 from b, so the order of the arguments matters;
    // directOfBoth takes the low half of each instead.
    static Vector directAndDelayed (Vector a, Vector b) noexcept { return vcombine_f32 (vget_low_f32 (a), vget_high_f32 (b)); }
    static Vector directOfBoth (Vector a, Vector b) noexcept { return vcombine_f32 (vget_low_f32 (a), vget_low_f32 (b)); }
    static float left (Vector v) noexcept { return vgetq_lane_f32 (v, 0); }
    static float right (Vector v) noexcept { return vgetq_lane_f32 (v, 1); }
};

// For readFour and readHistory, which keep their own loop and arrays; it has to equal
// NeonOps::lanes and the width of float32x4_t.
constexpr std::size_t lanes = 4;

struct NeonOps
{
    using Vector = float32x4_t;
    static constexpr std::size_t lanes = 4;
    static Vector load (const float* from) noexcept { return vld1q_f32 (from); }
    static void store (float* to, Vector v) noexcept { vst1q_f32 (to, v); }
};

// The last call may get lanes padded with 0, whose results are dropped, so a function passed here
// must accept 0 and must not depend on how often it is called.
template <typename Function>
void map (float* values, std::size_t numValues, Function&& function) noexcept
{
    kernels::loops::map<NeonOps> (values, numValues, std::forward<Function> (function));
}

// See ShortCos.h; fused multiply-adds, as the tanh.
float32x4_t shortCos (float32x4_t x) noexcept
{
    namespace c = kernels::shortCos;
    // Rounds to the nearest whole turn. For x = 5, 5 / (2 pi) is 0.796, so one turn comes off and
    // t is about -1.283; for x = 3 the quotient is 0.477 and t stays 3.
    const auto turns = vcvtq_f32_s32 (vcvtnq_s32_f32 (vmulq_f32 (x, vdupq_n_f32 (c::inverseTwoPi))));
    const auto t = vsubq_f32 (vsubq_f32 (x, vmulq_f32 (turns, vdupq_n_f32 (c::twoPiHigh))), vmulq_f32 (turns, vdupq_n_f32 (c::twoPiLow)));
    const auto a = vabsq_f32 (t);
    // Cosine is even, so only |t| matters from here on. For |t| = 3 the lane is far: the fold
    // gives r = 0.1416, and the sign change at the end turns cos (r) = 0.98999 into cos (3) =
    // -0.98999.
    const auto far = vcgtq_f32 (a, vdupq_n_f32 (c::halfPi));
    const auto folded = vaddq_f32 (vsubq_f32 (vdupq_n_f32 (c::piHigh), a), vdupq_n_f32 (c::piLow));
    const auto r = vbslq_f32 (far, folded, a);
    const auto r2 = vmulq_f32 (r, r);
    // One Horner step, sum * r2 + coefficient with a single rounding; vfmaq_f32 takes the addend
    // first.
    const auto step = [r2] (float32x4_t sum, float coefficient) { return vfmaq_f32 (vdupq_n_f32 (coefficient), sum, r2); };

    auto p = step (vdupq_n_f32 (c::c12), c::c10);
    p = step (p, c::c8);
    p = step (p, c::c6);
    p = step (p, c::c4);
    p = step (p, c::c2);
    p = step (p, 1.0f);
    return vbslq_f32 (far, vnegq_f32 (p), p);
}

// See ExpLog2.h; fused multiply-adds, as in the tanh.
float32x4_t log2Of (float32x4_t b) noexcept
{
    namespace e = kernels::expLog2;
    // The whole word is shifted down without masking the sign, so b must not be negative. A base
    // of 0 has an exponent field of 0 and comes out as a finite k with m = 1, not as minus
    // infinity; powOf relies on replacing that lane afterwards.
    const auto bits = vreinterpretq_u32_f32 (b);
    auto k = vsubq_s32 (vreinterpretq_s32_u32 (vshrq_n_u32 (bits, e::mantissaBits)), vdupq_n_s32 (e::exponentBias));
    auto m = vreinterpretq_f32_u32 (vorrq_u32 (vandq_u32 (bits, vdupq_n_u32 (e::mantissaMask)), vdupq_n_u32 (e::oneBits)));
    // m in [1, 2); above sqrt (2) it is halved and k counts one more (the mask is -1).
    const auto high = vcgtq_f32 (m, vdupq_n_f32 (2.0f * e::sqrtHalf));
    // For b = 6 = 1.5 * 2^2, m = 1.5 lies above sqrt (2), so it becomes 0.75 and k goes from 2 to
    // 3. This keeps m around 1, where the series in s converges quickly.
    m = vbslq_f32 (high, vmulq_f32 (m, vdupq_n_f32 (0.5f)), m);
    k = vsubq_s32 (k, vreinterpretq_s32_u32 (high));

    const auto one = vdupq_n_f32 (1.0f);
    // With m between sqrt (1/2) and sqrt (2), |s| is at most about 0.172. The logarithm is an odd
    // function of s, so the polynomial needs s2 only and is multiplied by s once at the end. An m
    // of 1 gives s = 0, which makes the result for a power of two exactly k.
    const auto s = vdivq_f32 (vsubq_f32 (m, one), vaddq_f32 (m, one));
    const auto s2 = vmulq_f32 (s, s);
    const auto step = [s2] (float32x4_t sum, float coefficient) { return vfmaq_f32 (vdupq_n_f32 (coefficient), sum, s2); };
    auto p = step (vdupq_n_f32 (e::log9), e::log7);
    p = step (p, e::log5);
    p = step (p, e::log3);
    p = step (p, e::log1);
    return vfmaq_f32 (vcvtq_f32_s32 (k), s, p);
}

// Splits y into a whole n and a rest f in [-0.5, 0.5], so that 2^y = 2^n * 2^f; the polynomial
// supplies 2^f. For y = 2.585, n = 3 and f = -0.415, and 0.75 * 8 gives 6.
float32x4_t exp2Of (float32x4_t y) noexcept
{
    namespace e = kernels::expLog2;
    // The clamp has to come before the conversion: it bounds n, which is later added straight into
    // the exponent bits, where nothing checks for overflow.
    y = vminq_f32 (vdupq_n_f32 (e::maxExponent), vmaxq_f32 (vdupq_n_f32 (e::minExponent), y));
    const auto n = vcvtnq_s32_f32 (y); // to nearest
    const auto f = vsubq_f32 (y, vcvtq_f32_s32 (n));
    const auto step = [f] (float32x4_t sum, float coefficient) { return vfmaq_f32 (vdupq_n_f32 (coefficient), sum, f); };

    auto p = step (vdupq_n_f32 (e::exp7), e::exp6);
    p = step (p, e::exp5);
    p = step (p, e::exp4);
    p = step (p, e::exp3);
    p = step (p, e::exp2);
    p = step (p, e::exp1);
    p = step (p, 1.0f);
    // Adding n to the exponent field multiplies p by 2^n without a floating-point multiply. It
    // works on the bits as integers, so it holds only while the sum is still the exponent of a
    // normal float.
    return vreinterpretq_f32_s32 (vaddq_s32 (vreinterpretq_s32_f32 (p), vshlq_n_s32 (n, e::mantissaBits)));
}

// b^e, 0 for a base of 0.
float32x4_t powOf (float32x4_t b, float32x4_t exponent) noexcept
{
    // b^e = 2^(e * log2 (b)), which needs b >= 0 because log2Of does.
    const auto result = exp2Of (vmulq_f32 (exponent, log2Of (b)));
    // log2Of returns a finite number for 0, so the lane is set to 0 here, whatever its exponent.
    // The zero-padded tail lanes of powOfBasesInPlace take this path too.
    return vbslq_f32 (vceqq_f32 (b, vdupq_n_f32 (0.0f)), vdupq_n_f32 (0.0f), result);
}

// See RationalTanh.h; the polynomials' multiply-adds are fused, as on AVX2.
float32x4_t rationalTanh (float32x4_t x) noexcept
{
    namespace r = kernels::rationalTanh;
    const auto limit = vdupq_n_f32 (r::clampAt);
    // Tested on x before the clamp and applied last: every lane goes through the division, and the
    // tiny ones then get x back unchanged.
    const auto tiny = vcltq_f32 (vabsq_f32 (x), vdupq_n_f32 (r::passThroughBelow));
    // Beyond the limit the quotient would leave tanh, so x = 20 is evaluated at 7.905 and comes
    // out as 1 within rounding. The sign survives, since both ends are clamped.
    const auto clamped = vminq_f32 (vmaxq_f32 (x, vnegq_f32 (limit)), limit);
    const auto x2 = vmulq_f32 (clamped, clamped);
    const auto step = [x2] (float32x4_t sum, float coefficient) { return vfmaq_f32 (vdupq_n_f32 (coefficient), sum, x2); };

    auto p = step (vdupq_n_f32 (r::p13), r::p11);
    p = step (p, r::p9);
    p = step (p, r::p7);
    p = step (p, r::p5);
    p = step (p, r::p3);
    p = step (p, r::p1);
    // P holds even powers only; this factor makes the numerator odd, so that negative inputs
    // mirror positive ones.
    p = vmulq_f32 (p, clamped);

    auto q = step (vdupq_n_f32 (r::q6), r::q4);
    q = step (q, r::q2);
    q = step (q, r::q0);

    // Q's coefficients are all positive and x2 is not negative, so the division cannot meet a 0.
    // Near 0 the quotient tends to x * p1 / q0, about x * (1 - 1.3e-7), which is why tiny lanes
    // take x itself.
    return vbslq_f32 (tiny, x, vdivq_f32 (p, q));
}

// All ones in the lanes where |deviation| is strictly below the tolerance. sweepTaps and mixTaps
// both decide by it and must agree: the first sets the Q delay to the centre in those lanes, the
// second passes the Q sample through alone.
uint32x4_t isUnity (float32x4_t deviation, float32x4_t tolerance) noexcept
{
    return vcltq_f32 (vabsq_f32 (deviation), tolerance);
}

// Four reads: the lane-wise twin of the plain read, operation for operation. NEON has
// no gather, so the three neighbours of each lane are loaded lane by lane.
float32x4_t readFour (const HistoryReads& where, uint32x4_t newestSlots, float32x4_t delays) noexcept
{
    // The history is a ring of mask + 1 floats, and the & m below wraps correctly only if that
    // length is a power of two.
    const auto length = vdupq_n_f32 (static_cast<float> (where.mask) + 1.0f);
    const auto one = vdupq_n_f32 (1.0f);
    const auto half = vdupq_n_f32 (0.5f);

    // std::clamp (d, min, max): (max < d ? max : d), then (that < min ? min : that).
    auto d = vbslq_f32 (vcltq_f32 (vdupq_n_f32 (where.maxDelay), delays), vdupq_n_f32 (where.maxDelay), delays);
    d = vbslq_f32 (vcltq_f32 (d, vdupq_n_f32 (where.minDelay)), vdupq_n_f32 (where.minDelay), d);

    // Positions count back from the newest slot. With a mask of 1023, slot 10 and a delay of
    // 20.25, pos is -10.25 and wraps to 1013.75, so i is 1013 and f is 0.75.
    auto pos = vsubq_f32 (vcvtq_f32_u32 (newestSlots), d);
    pos = vbslq_f32 (vcltq_f32 (pos, vdupq_n_f32 (0.0f)), vaddq_f32 (pos, length), pos);
    // Needed after the wrap up: -1e-6 + 1024 rounds to 1024 in float, one past the last slot, and
    // this brings it back to 0.
    pos = vbslq_f32 (vcgeq_f32 (pos, length), vsubq_f32 (pos, length), pos);

    const auto whole = vrndmq_f32 (pos);
    const auto i = vcvtq_u32_f32 (whole);
    const auto f = vsubq_f32 (pos, whole);

    // The lane loads take ordinary addresses, so the four slot numbers have to leave the vector
    // register first.
    std::array<std::uint32_t, lanes> slots {};
    vst1q_u32 (slots.data(), i);
    auto yPrev = vdupq_n_f32 (0.0f);
    auto y0 = yPrev;
    auto yNext = yPrev;
    const auto m = where.mask;
    const auto* h = where.history;

    // Adding m and masking steps back one slot around the ring: slot 0 gives m. Likewise + 1 takes
    // slot m to 0, so all three neighbours stay inside the history.
    yPrev = vld1q_lane_f32 (h + ((slots[0] + m) & m), yPrev, 0);
    yPrev = vld1q_lane_f32 (h + ((slots[1] + m) & m), yPrev, 1);
    yPrev = vld1q_lane_f32 (h + ((slots[2] + m) & m), yPrev, 2);
    yPrev = vld1q_lane_f32 (h + ((slots[3] + m) & m), yPrev, 3);
    y0 = vld1q_lane_f32 (h + (slots[0] & m), y0, 0);
    y0 = vld1q_lane_f32 (h + (slots[1] & m), y0, 1);
    y0 = vld1q_lane_f32 (h + (slots[2] & m), y0, 2);
    y0 = vld1q_lane_f32 (h + (slots[3] & m), y0, 3);
    yNext = vld1q_lane_f32 (h + ((slots[0] + 1) & m), yNext, 0);
    yNext = vld1q_lane_f32 (h + ((slots[1] + 1) & m), yNext, 1);
    yNext = vld1q_lane_f32 (h + ((slots[2] + 1) & m), yNext, 2);
    yNext = vld1q_lane_f32 (h + ((slots[3] + 1) & m), yNext, 3);

    const auto halfF = vmulq_f32 (half, f);
    // The weights of the parabola through the three neighbours, which add up to 1. For f = 0.25
    // they are 0.9375 for y0, -0.09375 for yPrev and 0.15625 for yNext; for f = 0 the read is y0
    // itself.
    const auto centre = vmulq_f32 (vsubq_f32 (one, vmulq_f32 (f, f)), y0);
    const auto before = vmulq_f32 (vmulq_f32 (vsubq_f32 (f, one), halfF), yPrev);
    const auto after = vmulq_f32 (vmulq_f32 (vaddq_f32 (f, one), halfF), yNext);
    return vaddq_f32 (vaddq_f32 (centre, before), after);
}

// Runs high-pass, low shelf, high shelf and low-pass in series, then blends with the aligned
// signal, in place. Each stage feeds the next within the same sample, so the work is spread over
// the two channels and not over time.
template <bool perSample>
void shapeTone (float* left, float* right, const float* alignedLeft, const float* alignedRight,
                std::size_t numSamples, const ToneGains& gains, const ToneControls& controls,
                ToneStates& states) noexcept
{
    // One channel in each lane.
    const auto pair = [] (float a, float b) {
        const std::array<float, 2> both { a, b };
        return vld1_f32 (both.data());
    };
    // A one-pole low-pass whose state moves by 2 * d while its output moves by d (the trapezoidal
    // form). From state 0 with gain 0.5, an input held at 1 gives 0.5 and leaves the state at 1,
    // and the next output is 1.
    const auto onePole = [] (float32x2_t x, float32x2_t gain, float32x2_t& state) {
        const auto d = vmul_f32 (gain, vsub_f32 (x, state));
        const auto y = vadd_f32 (d, state);
        state = vadd_f32 (y, d);
        return y;
    };

    // The states are held in registers for the whole block and stored after the loop, so
    // consecutive blocks continue without a break.
    auto hp = vld1_f32 (states.highPass.data());
    auto ls = vld1_f32 (states.lowShelf.data());
    auto hs = vld1_f32 (states.highShelf.data());
    auto lp = vld1_f32 (states.lowPass.data());
    const auto hpGain = vdup_n_f32 (gains.highPass);
    const auto lsGain = vdup_n_f32 (gains.lowShelf);
    const auto hsGain = vdup_n_f32 (gains.highShelf);

    // Read even for a block of no samples, so each control array needs at least one value. Without
    // perSample these first values serve the whole block.
    auto lowShelf = vdup_n_f32 (controls.lowShelf[0]);
    auto highShelf = vdup_n_f32 (controls.highShelf[0]);
    auto lowPassGain = vdup_n_f32 (controls.lowPassGain[0]);
    auto trim = vdup_n_f32 (controls.trim[0]);
    auto blend = vdup_n_f32 (controls.blend[0]);

    for (std::size_t i = 0; i < numSamples; ++i)
    {
        if constexpr (perSample)
        {
            lowShelf = vdup_n_f32 (controls.lowShelf[i]);
            highShelf = vdup_n_f32 (controls.highShelf[i]);
            lowPassGain = vdup_n_f32 (controls.lowPassGain[i]);
            trim = vdup_n_f32 (controls.trim[i]);
            blend = vdup_n_f32 (controls.blend[i]);
        }

        const auto x = pair (left[i], right[i]);
        // What the low-pass leaves over is the high-pass output. onePole also advances the state
        // it is given, so each stage must call it exactly once per sample.
        const auto h = vsub_f32 (x, onePole (x, hpGain, hp));
        const auto lowP = onePole (h, lsGain, ls);
        // Splits h into its low part and the rest and scales only the low part: a lowShelf of 1
        // restores h, 2 doubles the lows. The high shelf below does the same to the part above its
        // own low-pass.
        const auto p = vadd_f32 (vmul_f32 (lowShelf, lowP), vsub_f32 (h, lowP));
        const auto lowU = onePole (p, hsGain, hs);
        const auto u = vadd_f32 (lowU, vmul_f32 (highShelf, vsub_f32 (p, lowU)));
        // Here the control is the filter's own coefficient, not a level, which is why it can
        // change from sample to sample while the other three gains stay fixed.
        const auto v = onePole (u, lowPassGain, lp);

        const auto a = pair (alignedLeft[i], alignedRight[i]);
        // A blend of 0 gives the aligned signal and a blend of 1 the trimmed, filtered one.
        const auto out = vadd_f32 (vmul_f32 (vsub_f32 (vmul_f32 (v, trim), a), blend), a);
        left[i] = vget_lane_f32 (out, 0);
        right[i] = vget_lane_f32 (out, 1);
    }

    vst1_f32 (states.highPass.data(), hp);
    vst1_f32 (states.lowShelf.data(), ls);
    vst1_f32 (states.highShelf.data(), hs);
    vst1_f32 (states.lowPass.data(), lp);
}

void tanhInPlace (float* samples, std::size_t numSamples) noexcept
{
    map (samples, numSamples, [] (float32x4_t x) { return rationalTanh (x); });
}

// The shape's tanhBias and slope are used as given. When tanhBias is tanh (bias), silence stays
// silence; slope is a divisor and must not be 0.
void saturateInPlace (float* samples, std::size_t numSamples, const SaturatorShape& shape) noexcept
{
    const auto drive = vdupq_n_f32 (shape.drive);
    const auto bias = vdupq_n_f32 (shape.bias);
    const auto tanhBias = vdupq_n_f32 (shape.tanhBias);
    const auto slope = vdupq_n_f32 (shape.slope);
    map (samples, numSamples, [=] (float32x4_t x) {
        const auto t = rationalTanh (vaddq_f32 (vmulq_f32 (drive, x), bias));
        return vdivq_f32 (vsubq_f32 (t, tanhBias), slope);
    });
}

void cosInPlace (float* values, std::size_t numValues) noexcept
{
    map (values, numValues, [] (float32x4_t x) { return shortCos (x); });
}

void tanInPlace (float* values, std::size_t numValues) noexcept
{
    map (values, numValues, [] (float32x4_t x) { return Sleef_tanf4_u10 (x); });
}

// The array holds the exponents on entry and the powers on return; powOfBasesInPlace does the same
// with the bases.
void powInPlace (float base, float* exponents, std::size_t numValues) noexcept
{
    const auto bases = vdupq_n_f32 (base);
    map (exponents, numValues, [bases] (float32x4_t e) { return powOf (bases, e); });
}

void powOfBasesInPlace (float* bases, float exponent, std::size_t numValues) noexcept
{
    const auto exponents = vdupq_n_f32 (exponent);
    map (bases, numValues, [exponents] (float32x4_t b) { return powOf (b, exponents); });
}

void readHistory (const HistoryReads& where, const float* delays, float* out, std::size_t numReads) noexcept
{
    const std::array<std::uint32_t, lanes> offsets { 0, 1, 2, 3 };
    const auto laneOffsets = vld1q_u32 (offsets.data());
    const auto mask = vdupq_n_u32 (where.mask);
    std::size_t j = 0;

    for (; j + lanes <= numReads; j += lanes)
    {
        // The newest slot moves on by one per read. With a mask of 1023 and a first slot of 1022,
        // the first four lanes get 1022, 1023, 0 and 1.
        const auto slots = vandq_u32 (vaddq_u32 (vdupq_n_u32 (where.firstNewestSlot + static_cast<std::uint32_t> (j)), laneOffsets), mask);
        vst1q_f32 (out + j, readFour (where, slots, vld1q_f32 (delays + j)));
    }

    if (j < numReads)
    {
        std::array<float, lanes> tailDelays {};
        std::array<float, lanes> tailOut {};

        // The unused lanes still read the history, so they get a delay from the valid range; their
        // results are not copied out.
        for (std::size_t k = 0; k < lanes; ++k)
            tailDelays[k] = j + k < numReads ? delays[j + k] : where.minDelay;

        const auto slots = vandq_u32 (vaddq_u32 (vdupq_n_u32 (where.firstNewestSlot + static_cast<std::uint32_t> (j)), laneOffsets), mask);
        vst1q_f32 (tailOut.data(), readFour (where, slots, vld1q_f32 (tailDelays.data())));

        for (std::size_t k = j; k < numReads; ++k)
            out[k] = tailOut[k - j];
    }
}

void sweepTaps (const TapSweep& sweep, const float* deviations, const float* phases,
                float* argumentsP, float* argumentsQ, float* delaysQ, float* delaysP,
                std::size_t numSamples) noexcept
{
    const auto ones = vdupq_n_f32 (1.0f);
    const auto halves = vdupq_n_f32 (0.5f);
    const auto tolerance = vdupq_n_f32 (sweep.unityTolerance);
    const auto turn = vdupq_n_f32 (sweep.twoPi);
    const auto span = vdupq_n_f32 (sweep.sweepSpan);
    const auto shortest = vdupq_n_f32 (sweep.minTapDelay);
    const auto centre = vdupq_n_f32 (sweep.centreDelay);

    // The order in the two lists fixes the indices used in the body: from[0] is deviations and
    // to[2] is delaysQ, for example.
    kernels::loops::forEachVector<NeonOps> (numSamples, { deviations, phases }, { argumentsP, argumentsQ, delaysQ, delaysP }, [&] (const auto& from, const auto& to) {
        const auto deviation = vld1q_f32 (from[0]);
        const auto phaseP = vld1q_f32 (from[1]);
        // A phase stays below 2, so (p + 0.5) - floor (p + 0.5) is a conditional - 1.
        const auto shifted = vaddq_f32 (phaseP, halves);
        const auto phaseQ = vbslq_f32 (vcgeq_f32 (shifted, ones), vsubq_f32 (shifted, ones), shifted);
        const auto pitchDown = vcgtq_f32 (deviation, vdupq_n_f32 (0.0f));
        // For a deviation above 0 the delay grows with the phase, otherwise it shrinks; a
        // deviation of exactly 0 counts as the latter.
        const auto tapP = vbslq_f32 (pitchDown, phaseP, vsubq_f32 (ones, phaseP));
        const auto tapQ = vbslq_f32 (pitchDown, phaseQ, vsubq_f32 (ones, phaseQ));

        // The arguments use the phase before mirroring. cos (2 pi p) equals cos (2 pi (1 - p)), so
        // the weights in mixTaps are the same in both directions.
        vst1q_f32 (to[0], vmulq_f32 (turn, phaseP));
        vst1q_f32 (to[1], vmulq_f32 (turn, phaseQ));
        vst1q_f32 (to[2], vbslq_f32 (isUnity (deviation, tolerance), centre, vaddq_f32 (vmulq_f32 (tapQ, span), shortest)));
        vst1q_f32 (to[3], vaddq_f32 (vmulq_f32 (tapP, span), shortest));
    });
}

void mixTaps (const TapSweep& sweep, const float* deviations, const float* cosinesP, const float* cosinesQ,
              const float* samplesQ, const float* samplesP, float* out, std::size_t numSamples) noexcept
{
    const auto halves = vdupq_n_f32 (0.5f);
    const auto tolerance = vdupq_n_f32 (sweep.unityTolerance);
    const auto minSum = vdupq_n_f32 (sweep.minWeightSum);

    kernels::loops::forEachVector<NeonOps> (numSamples, { deviations, cosinesP, cosinesQ, samplesQ, samplesP }, { out }, [&] (const auto& from, const auto& to) {
        const auto sampleQ = vld1q_f32 (from[3]);
        const auto sampleP = vld1q_f32 (from[4]);
        // A raised-cosine weight: 0 at phase 0, where that tap's delay jumps, and 1 half a turn
        // later. The taps are half a turn apart, so their weights add up to about 1.
        const auto weightP = vsubq_f32 (halves, vmulq_f32 (halves, vld1q_f32 (from[1])));
        const auto weightQ = vsubq_f32 (halves, vmulq_f32 (halves, vld1q_f32 (from[2])));
        // std::max (sum, floor) is (sum < floor ? floor : sum).
        const auto sum = vaddq_f32 (weightQ, weightP);
        // Keeps the divisor from falling below minWeightSum.
        const auto weightSum = vbslq_f32 (vcltq_f32 (sum, minSum), minSum, sum);
        const auto shifted = vdivq_f32 (vaddq_f32 (vmulq_f32 (sampleQ, weightQ), vmulq_f32 (sampleP, weightP)), weightSum);
        vst1q_f32 (to[0], vbslq_f32 (isUnity (vld1q_f32 (from[0]), tolerance), sampleQ, shifted));
    });
}

void shapeToneStereo (float* left, float* right, const float* alignedLeft, const float* alignedRight,
                      std::size_t numSamples, const ToneGains& gains, const ToneControls& controls,
                      ToneStates& states) noexcept
{
    // Chosen once per block, so the sample loop holds no test of perSample.
    if (controls.perSample)
        shapeTone<true> (left, right, alignedLeft, alignedRight, numSamples, gains, controls, states);
    else
        shapeTone<false> (left, right, alignedLeft, alignedRight, numSamples, gains, controls, states);
}
} // namespace

void oversampleFourTimes (FourTimesFilters& filters, float* left, float* right, std::size_t numSamples,
                          ShapeFrames shape, void* context) noexcept
{
    kernels::oversampling::fourTimes<NeonQuad> (filters, left, right, numSamples, shape, context);
}
} // namespace neon

// The entries are matched to Table's fields by position. tanhInPlace, cosInPlace and tanInPlace
// have the same signature, so swapping them would still compile.
const kernels::Table kernels::neonTable {
    &neon::tanhInPlace,
    &neon::saturateInPlace,
    &neon::cosInPlace,
    &neon::tanInPlace,
    &neon::powInPlace,
    &neon::powOfBasesInPlace,
    &neon::readHistory,
    &neon::sweepTaps,
    &neon::mixTaps,
    &neon::shapeToneStereo,
    &neon::oversampleFourTimes,
};
} // namespace plumora::vector
