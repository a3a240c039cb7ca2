// The only way a host real becomes an integer, a float or a flag anywhere in the library.
//
// The host can pass any double. C++ leaves the conversion of NaN or of a value outside the
// target's range undefined, so every rule here is total:
//   to_int       truncates toward zero; NaN gives 0; values beyond the 32-bit range saturate
//                (+inf and 1e300 give 2147483647, -inf and -1e300 give -2147483648).
//   to_position  truncates to 64 bits (NaN 0, saturating beyond the 64-bit range) and keeps the
//                low 32 bits, so -1 gives 4294967295 and 4294967296 gives 0.
//   to_float     rounds to the nearest float (ties to even); beyond the float range it gives
//                +-infinity the way IEEE rounding does; NaN stays a (quiet) NaN. The host's
//                floating-point modes do not change it.
//   to_flag      the low 8 bits of to_int as a signed byte: 256 is off, 257 on, +inf on (-1),
//                -inf off (0), NaN off.
//   is           exact IEEE comparison: 1.5 is neither 1 nor 2, NaN equals nothing, -0.0 is 0.
// Only to_float is independent of the floating-point modes by construction. Other arithmetic
// (quotients, integer-to-float conversions) is independent of the host's because every export
// runs under the default MXCSR (export_guard.h) and computes in SSE registers, never x87.
#pragma once

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>

namespace vorn {

constexpr int32_t to_int(double value) {
    if (value != value) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(value);  // in range: truncation toward zero
}

constexpr int64_t to_int64(double value) {
    if (value != value) return 0;
    if (value >= 9223372036854775807.0) return INT64_MAX;
    if (value <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(value);
}

constexpr uint32_t to_position(double value) {
    return static_cast<uint32_t>(static_cast<uint64_t>(to_int64(value)) & 0xFFFFFFFFu);
}

// Rounded in integer arithmetic from the double's bits, so the result is the IEEE
// round-to-nearest-even one whatever precision or rounding mode the host left in the x87 control
// word (or in MXCSR): no floating-point instruction decides it.
constexpr float to_float(double value) {
    if (value != value) return __builtin_nanf("");
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    const uint32_t sign = static_cast<uint32_t>(bits >> 32) & 0x80000000u;
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    constexpr uint32_t kInfinity = 0x7F800000u;
    if (biased == 0x7FF) return std::bit_cast<float>(sign | kInfinity);
    // Zero, and doubles below the double normal range, which are far below any float.
    if (biased == 0) return std::bit_cast<float>(sign);
    const int exponent = biased - 1023;
    if (exponent > 127) return std::bit_cast<float>(sign | kInfinity);
    const uint64_t significand = fraction | (uint64_t{1} << 52);  // 53 bits
    // A normal float keeps 24 of the 53 bits; a subnormal one fewer, down to none.
    const int dropped = exponent >= -126 ? 29 : 29 + (-126 - exponent);
    if (dropped > 54) return std::bit_cast<float>(sign);  // below half the smallest subnormal
    uint64_t kept = significand >> dropped;
    const uint64_t rest = significand & ((uint64_t{1} << dropped) - 1);
    const uint64_t half = uint64_t{1} << (dropped - 1);
    if (rest > half || (rest == half && (kept & 1))) ++kept;
    // kept holds the implicit bit, so a carry out of the fraction moves into the exponent, and
    // past FLT_MAX gives infinity's bits; a subnormal that rounds up becomes the smallest normal.
    const uint32_t magnitude =
        exponent >= -126 ? (static_cast<uint32_t>(exponent + 126) << 23) + static_cast<uint32_t>(kept)
                         : static_cast<uint32_t>(kept);
    return std::bit_cast<float>(sign | magnitude);
}

constexpr signed char to_flag(double value) {
    return static_cast<signed char>(static_cast<uint32_t>(to_int(value)) & 0xFFu);
}

constexpr bool is(double value, double constant) { return value == constant; }

// Engine results back to reals.
constexpr double from_bool8(signed char result) { return static_cast<double>(result); }
constexpr double from_int(int32_t result) { return static_cast<double>(result); }
constexpr double from_unsigned(uint32_t result) { return static_cast<double>(result); }
constexpr double from_float(float result) { return static_cast<double>(result); }

}  // namespace vorn
