#pragma once

// The vector units' cos for the crossfade windows, whose arguments lie in [0, 2 pi):
// x less the nearest multiple of 2 pi, folded to |r| <= pi / 2 (cos (t) = -cos (pi - |t|)
// beyond it), then the Taylor series of cos to r^12, whose remainder there is below 6e-9.
// The multiples of 2 pi and pi are taken off in two parts (Cody and Waite), the first
// exact in float; the rounding of what is left (half an ulp of r) is most of the error,
// at most cosErrorBound for |x| <= 2 pi (1.9e-7 with fused multiply-adds, 2.1e-7
// without), which the kernel tests check. It costs about half of SLEEF's 1-ulp cos.
namespace plumora::vector::kernels::shortCos
{
inline constexpr float cosErrorBound = 2.5e-7f;
inline constexpr float inverseTwoPi = 0.15915494309189535f;
inline constexpr float twoPiHigh = 6.28125f;
inline constexpr float twoPiLow = 0.0019353071795864769f; // 2 pi - twoPiHigh
inline constexpr float piHigh = 3.140625f;
inline constexpr float piLow = 0.0009676535897932795f; // pi - piHigh
inline constexpr float halfPi = 1.5707963267948966f;

// (-1)^j / (2j)!, j = 1 ... 6.
inline constexpr float c2 = -0.5f;
inline constexpr float c4 = 0.041666666666666664f;
inline constexpr float c6 = -0.001388888888888889f;
inline constexpr float c8 = 2.48015873015873e-05f;
inline constexpr float c10 = -2.755731922398589e-07f;
inline constexpr float c12 = 2.08767569878681e-09f;
} // namespace plumora::vector::kernels::shortCos
