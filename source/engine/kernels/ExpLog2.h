#pragma once

// The vector units' powf for the warmth coefficients while a ramp runs: pow (b, e) as
// exp2 (e * log2 (b)), each by a short polynomial, about a third of SLEEF's 1-ulp powf.
//   log2 (b): b = m * 2^k with m in [sqrt (0.5), sqrt (2)), and log2 (m) from the series
//             of atanh in s = (m - 1) / (m + 1), |s| < 0.172, to s^9;
//   exp2 (y): y = n + f with n the nearest integer, 2^f by its Taylor series to f^7,
//             and 2^n put into the exponent; y is held to -126 ... 127.
// For bases of 0 and above and results of float range, the relative error is at most
// about (4 + |y|) float epsilons, which the kernel tests check; a base of 0 gives 0, a
// base or exponent of 1 is exact. Only warmth powers in 0 ... 1 and gains in decibels
// come here.
namespace plumora::vector::kernels::expLog2
{
inline constexpr float sqrtHalf = 0.70710678f;
inline constexpr float minExponent = -126.0f;
inline constexpr float maxExponent = 127.0f;

// 2 / ((2j + 1) ln 2), j = 0 ... 4.
inline constexpr float log1 = 2.8853900817779268f;
inline constexpr float log3 = 0.9617966939259756f;
inline constexpr float log5 = 0.5770780163555854f;
inline constexpr float log7 = 0.41219858311113243f;
inline constexpr float log9 = 0.3205988979753252f;

// ln (2)^j / j!, j = 1 ... 7.
inline constexpr float exp1 = 0.6931471805599453f;
inline constexpr float exp2 = 0.2402265069591007f;
inline constexpr float exp3 = 0.05550410866482158f;
inline constexpr float exp4 = 0.009618129107628477f;
inline constexpr float exp5 = 0.0013333558146428443f;
inline constexpr float exp6 = 0.00015403530393381606f;
inline constexpr float exp7 = 1.525273380405984e-05f;

inline constexpr int mantissaBits = 23;
inline constexpr int exponentBias = 127;
inline constexpr unsigned mantissaMask = 0x007fffffu;
inline constexpr unsigned oneBits = 0x3f800000u; // 1.0f
} // namespace plumora::vector::kernels::expLog2
