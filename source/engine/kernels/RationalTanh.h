#pragma once

// The vector units' tanh: an odd rational function, x * P (x^2) / Q (x^2), of degrees 13
// and 6, on x clamped to +-clampAt, where it has reached 1 within float rounding; below
// passThroughBelow it returns x itself, as tanh does to float precision there. Over every
// float its error against tanh is at most tanhErrorBound: 3e-7 (5 ulp, near x = 5) with
// fused multiply-adds, 4.1e-7 without (SSE), which the kernel tests check float by float;
// the engine's 1e-6 contract with its plain form holds with that. It costs about a sixth of
// SLEEF's 1-ulp tanh, and the saturator spends most of the engine's maths in it.
namespace plumora::vector::kernels::rationalTanh
{
inline constexpr float clampAt = 7.90531110763549805f;
inline constexpr float passThroughBelow = 0.0004f;
inline constexpr float tanhErrorBound = 4.5e-7f;

// P's coefficients of x, x^3, ... x^13 and Q's of 1, x^2, ... x^6, highest first, so
// that each unit evaluates them by Horner's rule in the same order.
inline constexpr float p13 = -2.76076847742355e-16f;
inline constexpr float p11 = 2.00018790482477e-13f;
inline constexpr float p9 = -8.60467152213735e-11f;
inline constexpr float p7 = 5.12229709037114e-08f;
inline constexpr float p5 = 1.48572235717979e-05f;
inline constexpr float p3 = 6.37261928875436e-04f;
inline constexpr float p1 = 4.89352455891786e-03f;
inline constexpr float q6 = 1.19825839466702e-06f;
inline constexpr float q4 = 1.18534705686654e-04f;
inline constexpr float q2 = 2.26843463243900e-03f;
inline constexpr float q0 = 4.89352518554385e-03f;
} // namespace plumora::vector::kernels::rationalTanh
