/*
 * Runs tables of ranges and values through the integer Range and the floating-point RangeD,
 * comparing ends, difference, membership and clamping with expected results. The ends stay in the
 * order given, so a reversed range is a valid object: its difference is negative and it contains
 * nothing, yet it still clamps. The last test ties the two types together by building a RangeD
 * from a Range.
 */
#include "libs/common/Range.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace Tq::Common {
namespace {

constexpr int32_t kMin = INT32_MIN;
constexpr int32_t kMax = INT32_MAX;

// The difference is upper minus lower in 64 bits. For kMin..kMax it is 2147483647 + 2147483648 =
// 4294967295, which 32-bit arithmetic could not hold.
TEST(Range, KeepsTheOrderGivenAndDifferenceIsExact) {
    struct Case {
        int32_t lower, upper;
        int64_t difference;
    };
    const Case cases[] = {
        {0, 0, 0},
        {1, 5, 4},
        {5, 1, -4},
        {kMin, kMax, 4294967295LL},
        {kMax, kMin, -4294967295LL},
        {kMin, kMin, 0},
        {kMax, kMax, 0},
        {-1, kMax, 2147483648LL},
        {kMin, 0, 2147483648LL},
    };
    for (const auto& c : cases) {
        const Range r(c.lower, c.upper);
        EXPECT_EQ(r.Lower(), c.lower);
        EXPECT_EQ(r.Upper(), c.upper);
        EXPECT_EQ(r.Difference(), c.difference) << c.lower << ".." << c.upper;
    }
    // Evaluated by the compiler, so the constructor and Difference must stay constexpr. Signed
    // overflow is not allowed in a constant expression, so a 32-bit subtraction here would stop
    // the build.
    static_assert(Range(kMax, kMin).Difference() == -4294967295LL);
}

// Both ends belong to the range: 0..255 contains 0 and 255, while -1 and 256 are clamped to the
// nearest end.
TEST(Range, ContainsAndLimit) {
    struct Case {
        Range range;
        int32_t v;
        bool contains;
        int32_t limited;
    };
    const Case cases[] = {
        {{0, 255}, 0, true, 0},
        {{0, 255}, 255, true, 255},
        {{0, 255}, 128, true, 128},
        {{0, 255}, -1, false, 0},
        {{0, 255}, 256, false, 255},
        {{0, 255}, kMin, false, 0},
        {{0, 255}, kMax, false, 255},
        {{7, 7}, 7, true, 7},
        {{7, 7}, 8, false, 7},
        {{kMin, kMax}, kMin, true, kMin},
        {{kMin, kMax}, kMax, true, kMax},
        // Reversed: nothing is contained, Limit clamps between the ends whatever their order.
        {{255, 0}, 128, false, 128},
        {{255, 0}, 0, false, 0},
        {{255, 0}, -5, false, 0},
        {{255, 0}, 300, false, 255},
        {{kMax, kMin}, 0, false, 0},
        {{-50, -305}, 0, false, -50},
        {{-50, -305}, -400, false, -305},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.range.Contains(c.v), c.contains)
            << c.range.Lower() << ".." << c.range.Upper() << " v " << c.v;
        EXPECT_EQ(c.range.Limit(c.v), c.limited)
            << c.range.Lower() << ".." << c.range.Upper() << " v " << c.v;
    }
}

TEST(Range, SettersAndEquality) {
    Range r;
    EXPECT_EQ(r, Range(0, 0));
    r.SetLower(-3);
    r.SetUpper(9);
    EXPECT_EQ(r, Range(-3, 9));
    // Equality compares end with end, so the same two numbers in reverse order make a different
    // range.
    EXPECT_NE(r, Range(9, -3));
}

// NaN compares false with everything, so it is never contained and has no nearest end. Limit then
// returns the lower end as given, 5.0 for 5.0..0.2, not the smaller one.
TEST(RangeD, ContainsAndLimitIncludingNaNAndInfinities) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        RangeD range;
        double v;
        bool contains;
        double limited;
    };
    const Case cases[] = {
        {{0.0, 1.0}, 0.5, true, 0.5},   {{0.0, 1.0}, 0.0, true, 0.0},
        {{0.0, 1.0}, 1.0, true, 1.0},   {{0.0, 1.0}, -0.1, false, 0.0},
        {{0.0, 1.0}, 1.5, false, 1.0},  {{0.0, 1.0}, inf, false, 1.0},
        {{0.0, 1.0}, -inf, false, 0.0}, {{0.0, 1.0}, nan, false, 0.0},
        {{0.2, 5.0}, nan, false, 0.2},  {{5.0, 0.2}, nan, false, 5.0},  // the lower end as given
        {{5.0, 0.2}, 3.0, false, 3.0},  {{5.0, 0.2}, 9.0, false, 5.0},
        {{5.0, 0.2}, 0.0, false, 0.2},  {{-inf, inf}, 1e308, true, 1e308},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.range.Contains(c.v), c.contains)
            << c.range.Lower() << ".." << c.range.Upper() << " v " << c.v;
        const double limited = c.range.Limit(c.v);
        // NaN equals nothing, itself included, so the comparison below would fail too; this check
        // names the cause.
        EXPECT_FALSE(std::isnan(limited));
        EXPECT_EQ(limited, c.limited) << c.range.Lower() << ".." << c.range.Upper() << " v " << c.v;
    }
}

// A double holds any 32-bit integer exactly, so the converted ends can be compared without a
// tolerance.
TEST(RangeD, BuiltFromARangeKeepsItsEnds) {
    const RangeD r(Range(kMin, kMax));
    EXPECT_EQ(r.Lower(), -2147483648.0);
    EXPECT_EQ(r.Upper(), 2147483647.0);
    EXPECT_EQ(r.Difference(), 4294967295.0);
    EXPECT_EQ(RangeD(Range(9, 2)), RangeD(9.0, 2.0));
}

}  // namespace
}  // namespace Tq::Common
