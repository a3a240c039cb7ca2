// The only way a host real becomes an integer, a float or a flag anywhere in the library.
//
// The host can pass any double. C++ leaves the conversion of NaN or of a value outside the
// target's range undefined, so every rule here is total:
//   to_int       truncates toward zero; NaN gives 0; values beyond the 32-bit range saturate
//                (+inf and 1e300 give 2147483647, -inf and -1e300 give -2147483648).
//   to_position  truncates to 64 bits (NaN 0, saturating beyond the 64-bit range) and keeps the
//                low 32 bits, so -1 gives 4294967295 and 4294967296 gives 0.
//   to_float     rounds to the nearest float; beyond the float range it gives +-infinity the way
//                IEEE rounding does; NaN stays a (quiet) NaN.
//   to_flag      the low 8 bits of to_int as a signed byte: 256 is off, 257 on, +inf on (-1),
//                -inf off (0), NaN off.
//   is           exact IEEE comparison: 1.5 is neither 1 nor 2, NaN equals nothing, -0.0 is 0.
#pragma once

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

constexpr float to_float(double value) {
    // Half an ulp above FLT_MAX: from there IEEE round-to-nearest gives infinity.
    constexpr double overflow = static_cast<double>(FLT_MAX) + 0x1p103;
    if (value != value) return __builtin_nanf("");
    if (value >= overflow) return __builtin_inff();
    if (value <= -overflow) return -__builtin_inff();
    if (value > FLT_MAX) return FLT_MAX;
    if (value < -FLT_MAX) return -FLT_MAX;
    return static_cast<float>(value);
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
