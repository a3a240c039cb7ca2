#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

#include "conversions.h"

using namespace vorn;

namespace {

const double kNaN = __builtin_nan("");
const double kInf = __builtin_inf();

TEST(Conversions, RealToIntegerTruncatesAndSaturates) {
    struct Case { double in; int32_t out; } cases[] = {
        {2.9, 2}, {-2.9, -2}, {-0.5, 0}, {-0.0, 0}, {0.5, 0}, {2147483647.9, 2147483647},
        {2147483648.0, 2147483647}, {-2147483648.0, INT32_MIN}, {-2147483649.5, INT32_MIN},
        {1e300, INT32_MAX}, {-1e300, INT32_MIN}, {kInf, INT32_MAX}, {-kInf, INT32_MIN}, {kNaN, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(to_int(c.in), c.out) << c.in;
}

TEST(Conversions, UnsignedPositionKeepsLow32BitsOf64BitTruncation) {
    struct Case { double in; uint32_t out; } cases[] = {
        {4294967295.0, 4294967295u}, {-1, 4294967295u}, {4294967296.0, 0}, {4294967297.9, 1},
        {2147483648.0, 2147483648u}, {5000.7, 5000}, {-0.0, 0}, {kNaN, 0},
        {1e300, 0xFFFFFFFFu}, {kInf, 0xFFFFFFFFu}, {-1e300, 0}, {-kInf, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(to_position(c.in), c.out) << c.in;
}

TEST(Conversions, EngineFloatRoundsToNearest) {
    EXPECT_EQ(to_float(500.9), 500.9f);
    EXPECT_EQ(to_float(0.1), 0.1f);
    EXPECT_EQ(to_float(1.7), 1.7f);
    EXPECT_EQ(to_float(1e300), kInf);
    EXPECT_EQ(to_float(-1e300), -kInf);
    EXPECT_EQ(to_float(kInf), kInf);
    EXPECT_EQ(to_float(static_cast<double>(FLT_MAX) * 1.0000000001), FLT_MAX);  // rounds down to FLT_MAX
    EXPECT_TRUE(std::isnan(to_float(kNaN)));
    EXPECT_TRUE(std::signbit(to_float(-0.0)));
}

// The integer rounding against the machine's own conversion (round to nearest even here), over
// the float range: ties at every binade, subnormals, and a spread of random bit patterns.
TEST(Conversions, EngineFloatIsTheHardwareRoundingInEveryBinade) {
    std::vector<double> values = {0x1p-149, 0x1p-150, 0x1.0000000000001p-150, 0x1.8p-149, 0x1p-126,
                                  0x1.fffffep-127, 0x1.fffffefffffffp-127, 1.0 + 0x1p-24, 1.0 + 0x3p-24,
                                  1.0 + 0x1p-24 + 0x1p-52, FLT_MAX, 0x1.fffffefffffffp127};
    std::mt19937_64 random(7);
    for (int i = 0; i < 200000; ++i) {
        double value = std::bit_cast<double>(random());
        if (std::isfinite(value) && std::fabs(value) <= FLT_MAX) values.push_back(value);
    }
    for (int exponent = -150; exponent <= 127; ++exponent) {
        for (double mantissa : {1.0, 1.0 + 0x1p-24, 1.0 + 0x3p-24, 1.0 + 0x1p-23 + 0x1p-24}) {
            values.push_back(std::ldexp(mantissa, exponent));
        }
    }
    int differing = 0;
    for (double value : values) {
        for (double signed_value : {value, -value}) {
            float expected = static_cast<float>(signed_value);
            if (std::bit_cast<uint32_t>(to_float(signed_value)) != std::bit_cast<uint32_t>(expected)) {
                if (++differing < 10) ADD_FAILURE() << std::hexfloat << signed_value << " -> " << to_float(signed_value);
            }
        }
    }
    EXPECT_EQ(differing, 0) << "of " << 2 * values.size();
}

TEST(Conversions, EngineFlagIsLowByteOfTruncation) {
    struct Case { double in; signed char out; } cases[] = {
        {0, 0}, {1, 1}, {0.5, 0}, {256, 0}, {257, 1}, {255, -1}, {-1, -1}, {2.9, 2},
        {kNaN, 0}, {kInf, -1}, {-kInf, 0}, {1e300, -1}, {-1e300, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(to_flag(c.in), c.out) << c.in;
}

TEST(Conversions, ComparisonIsExact) {
    EXPECT_TRUE(is(1.0, 1));
    EXPECT_FALSE(is(1.5, 1));
    EXPECT_FALSE(is(1.5, 2));
    EXPECT_TRUE(is(-0.0, 0));
    EXPECT_FALSE(is(kNaN, 0));
    EXPECT_FALSE(is(kNaN, kNaN));
}

TEST(Conversions, EngineResultsBackToReals) {
    EXPECT_EQ(from_bool8(1), 1.0);
    EXPECT_EQ(from_bool8(-1), -1.0);  // sign-extended
    EXPECT_EQ(from_unsigned(0x80000000u), 2147483648.0);
    EXPECT_EQ(from_int(-5), -5.0);
}

}  // namespace
