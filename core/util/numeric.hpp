// Numeric rules shared by every module: halves round away from zero, float-to-integer
// conversions saturate (NaN gives 0), remainders are never negative, and float max/min
// ignore a NaN operand.
#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>

namespace zembrio {

// Nearest integer value, halves away from zero, in the argument's own precision.
inline float round_half_away(float x) { return std::round(x); }
inline double round_half_away(double x) { return std::round(x); }

// Converts a float to an integer type, clamping to its range; NaN gives 0.
template <std::integral Int, std::floating_point Float>
constexpr Int saturating_cast(Float x) {
    if (x != x) return 0;
    constexpr auto lo = std::numeric_limits<Int>::min();
    constexpr auto hi = std::numeric_limits<Int>::max();
    // Compare in long double so the bounds of 64-bit types are exact.
    const long double v = static_cast<long double>(x);
    if (v <= static_cast<long double>(lo)) return lo;
    if (v >= static_cast<long double>(hi)) return hi;
    return static_cast<Int>(x);
}

// Rounds half away from zero, then saturates into Int.
template <std::integral Int, std::floating_point Float>
constexpr Int round_to(Float x) {
    return saturating_cast<Int>(std::round(x));
}

// Remainder with the sign of neither operand: always in 0 .. |b|-1. b must not be 0.
template <std::signed_integral Int>
constexpr Int rem_euclid(Int a, Int b) {
    if (b == -1) return 0;  // avoids the overflow of min % -1
    Int r = a % b;
    if (r < 0) r = b < 0 ? r - b : r + b;
    return r;
}

// Float remainder in [0, |b|), as fmod shifted up when negative.
template <std::floating_point Float>
Float rem_euclid(Float a, Float b) {
    Float r = std::fmod(a, b);
    if (r < 0) r += std::fabs(b);
    return r;
}

// max/min where a NaN operand yields the other one.
inline float fmax32(float a, float b) { return std::fmax(a, b); }
inline float fmin32(float a, float b) { return std::fmin(a, b); }

// Clamps x to [lo, hi]; a NaN stays NaN (callers decide what NaN means).
template <std::floating_point Float>
constexpr Float clamp_float(Float x, Float lo, Float hi) {
    if (x < lo) return lo;
    if (x > hi) return hi;
    return x;
}

// Saturating unsigned arithmetic.
template <std::unsigned_integral U>
constexpr U saturating_add(U a, U b) {
    U r = a + b;
    return r < a ? std::numeric_limits<U>::max() : r;
}
template <std::unsigned_integral U>
constexpr U saturating_sub(U a, U b) {
    return a > b ? a - b : U{0};
}

}  // namespace zembrio
