#pragma once

#include <immintrin.h>

// Four floats in an SSE register, for kernels/FourTimesOversampling.h. It sits in an
// unnamed namespace so that each unit's file that includes it gets its own copy, built
// for that unit (see kernels/VectorLoops.h).
namespace plumora::vector::kernels
{
namespace // NOLINT(cert-dcl59-cpp,google-build-namespaces): one copy per unit, on purpose
{
struct SseQuad
{
    using Vector = __m128;
    static Vector load (const float* from) noexcept { return _mm_loadu_ps (from); }
    static void store (float* to, Vector v) noexcept { _mm_storeu_ps (to, v); }
    static Vector add (Vector a, Vector b) noexcept { return _mm_add_ps (a, b); }
    static Vector sub (Vector a, Vector b) noexcept { return _mm_sub_ps (a, b); }
    static Vector mul (Vector a, Vector b) noexcept { return _mm_mul_ps (a, b); }
    static Vector stereo (float l, float r) noexcept { return _mm_setr_ps (l, r, l, r); }
    static Vector direct (Vector v) noexcept { return _mm_movelh_ps (v, v); }
    static Vector delayed (Vector v) noexcept { return _mm_movehl_ps (v, v); }
    static Vector directAndDelayed (Vector a, Vector b) noexcept { return _mm_shuffle_ps (a, b, _MM_SHUFFLE (3, 2, 1, 0)); }
    static Vector directOfBoth (Vector a, Vector b) noexcept { return _mm_movelh_ps (a, b); }
    static float left (Vector v) noexcept { return _mm_cvtss_f32 (v); }
    static float right (Vector v) noexcept { return _mm_cvtss_f32 (_mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1))); }
};
} // namespace
} // namespace plumora::vector::kernels
