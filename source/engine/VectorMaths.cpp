/*
 * Applies maths functions to float arrays in place on x86-64, using AVX-512, AVX2 or the SSE code
 * below. The processor is probed once during static initialisation, and each call then reads the
 * chosen unit and branches. The SSE paths share mapSse, which feeds an array through a four-lane
 * function. Only readHistory has no SSE path and reports that to its caller.
 */
#include "VectorMaths.h"
#include "VectorMathsAvx2.h"
#include "VectorMathsAvx512.h"

#include <immintrin.h>
#include <sleef.h>

#include <algorithm>
#include <atomic>

namespace plumora::vector
{
namespace
{
constexpr std::size_t sseLanes = 4;

bool detectAvx2() noexcept
{
    // This runs during static initialisation, possibly before the compiler's own CPU
    // probe has: make sure it has.
    __builtin_cpu_init();
    // Both features are required: a processor with AVX2 but no FMA is treated as SSE.
    return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
}

bool detectAvx512() noexcept
{
    // Including the AVX2 test means that wherever AVX-512 is chosen, narrowing to AVX2 is possible
    // as well.
    return detectAvx2() && __builtin_cpu_supports ("avx512f");
}

// Must stay above unitInUse, which is initialised from it: within one source file, dynamic
// initialisation follows the order of definition.
const Unit widestAvailable = detectAvx512() ? Unit::avx512 : (detectAvx2() ? Unit::avx2 : Unit::sse);

// Read on the audio thread for every call; only tests ever change it. Before static
// initialisation reaches it, it is zero: SSE, which every x86-64 processor has.
std::atomic<Unit> unitInUse { widestAvailable };

// Both tests are for equality, so useAvx2 is false while AVX-512 is in use.
bool useAvx512() noexcept { return unitInUse.load (std::memory_order_relaxed) == Unit::avx512; }
bool useAvx2() noexcept { return unitInUse.load (std::memory_order_relaxed) == Unit::avx2; }

// The tail shorter than a vector goes through the same vector function, so every
// element gets the same rounding wherever it sits in the array.
template <typename Function>
void mapSse (float* values, std::size_t numValues, Function&& function) noexcept
{
    // Ten values take two full vectors, at 0 and 4, and leave a tail of two from index 8. An empty
    // array skips both parts.
    std::size_t i = 0;

    // Written as a sum because numValues - sseLanes would wrap round for arrays shorter than a
    // vector.
    for (; i + sseLanes <= numValues; i += sseLanes)
        _mm_storeu_ps (values + i, function (_mm_loadu_ps (values + i)));

    if (i < numValues)
    {
        // Zeroes fill the unused lanes, so the function never sees uninitialised values; their
        // results are dropped. The alignment is what the aligned load and store below need.
        alignas (16) float tail[sseLanes] {};

        for (std::size_t j = i; j < numValues; ++j)
            tail[j - i] = values[j];

        _mm_store_ps (tail, function (_mm_load_ps (tail)));

        for (std::size_t j = i; j < numValues; ++j)
            values[j] = tail[j - i];
    }
}
} // namespace

Unit activeUnit() noexcept { return unitInUse.load(); }

void limitUnit (Unit widest) noexcept
{
    // std::min compares enumerator values, so it relies on sse, avx2 and avx512 being declared in
    // that order.
    unitInUse.store (std::min (widest, widestAvailable));
}

// Returns false, with out untouched, when neither AVX unit is in use; the caller must then do the
// reads itself.
bool readHistory (const HistoryReads& where, const float* delays, float* out, std::size_t numReads) noexcept
{
    if (useAvx512())
        avx512::readHistory (where, delays, out, numReads);
    else if (useAvx2())
        avx2::readHistory (where, delays, out, numReads);
    else
        return false;

    return true;
}

void tanhInPlace (float* samples, std::size_t numSamples) noexcept
{
    if (useAvx512())
        return avx512::tanhInPlace (samples, numSamples);

    if (useAvx2())
        return avx2::tanhInPlace (samples, numSamples);

    mapSse (samples, numSamples, [] (__m128 x) { return Sleef_tanhf4_u10 (x); });
}

void saturateInPlace (float* samples, std::size_t numSamples, const SaturatorShape& shape) noexcept
{
    if (useAvx512())
        return avx512::saturateInPlace (samples, numSamples, shape);

    if (useAvx2())
        return avx2::saturateInPlace (samples, numSamples, shape);

    // The coefficients are spread over all lanes once, outside the loop.
    const auto drive = _mm_set1_ps (shape.drive);
    const auto bias = _mm_set1_ps (shape.bias);
    const auto tanhBias = _mm_set1_ps (shape.tanhBias);
    const auto slope = _mm_set1_ps (shape.slope);
    mapSse (samples, numSamples, [=] (__m128 x) {
        // With drive 2, bias 0.5 and x = 0.25 this is tanh (1), about 0.762. When tanhBias equals
        // tanh (bias), an input of 0 comes out as 0.
        const auto t = Sleef_tanhf4_u10 (_mm_add_ps (_mm_mul_ps (drive, x), bias));
        return _mm_div_ps (_mm_sub_ps (t, tanhBias), slope);
    });
}

void cosInPlace (float* values, std::size_t numValues) noexcept
{
    if (useAvx512())
        return avx512::cosInPlace (values, numValues);

    if (useAvx2())
        return avx2::cosInPlace (values, numValues);

    // The angles are in radians and are overwritten by their cosines.
    mapSse (values, numValues, [] (__m128 x) { return Sleef_cosf4_u10 (x); });
}

void tanInPlace (float* values, std::size_t numValues) noexcept
{
    if (useAvx512())
        return avx512::tanInPlace (values, numValues);

    if (useAvx2())
        return avx2::tanInPlace (values, numValues);

    mapSse (values, numValues, [] (__m128 x) { return Sleef_tanf4_u10 (x); });
}

void powInPlace (float base, float* exponents, std::size_t numValues) noexcept
{
    if (useAvx512())
        return avx512::powInPlace (base, exponents, numValues);

    if (useAvx2())
        return avx2::powInPlace (base, exponents, numValues);

    const auto bases = _mm_set1_ps (base);
    // The array holds the exponents: base 2 turns 0, 1, 3 into 1, 2, 8.
    mapSse (exponents, numValues, [bases] (__m128 e) { return Sleef_powf4_u10 (bases, e); });
}

void powOfBasesInPlace (float* bases, float exponent, std::size_t numValues) noexcept
{
    if (useAvx512())
        return avx512::powOfBasesInPlace (bases, exponent, numValues);

    if (useAvx2())
        return avx2::powOfBasesInPlace (bases, exponent, numValues);

    const auto exponents = _mm_set1_ps (exponent);
    // The roles are swapped here: exponent 2 turns the bases 1, 2, 3 into 1, 4, 9.
    mapSse (bases, numValues, [exponents] (__m128 b) { return Sleef_powf4_u10 (b, exponents); });
}
} // namespace plumora::vector
