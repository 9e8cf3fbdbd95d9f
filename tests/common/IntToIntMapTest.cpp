#include "libs/common/IntToIntMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "libs/common/General.h"

namespace Tq::Common {
namespace {

constexpr int32_t kMin = INT32_MIN;
constexpr int32_t kMax = INT32_MAX;

// The spin box of 0..255 and the slider of 0..59: both directions against a floating reference
// (no exact halves occur for these spans, so the reference is reliable).
TEST(IntToIntMap, ByteRangeToSliderAndBack) {
    const IntToIntMap map(Range(0, 255), Range(0, 59));
    int32_t previous = 0;
    for (int32_t x = 0; x <= 255; ++x) {
        const int32_t f = map.ThickXToF(x);
        ASSERT_EQ(f, General::Round(x * 59.0 / 255.0)) << x;
        ASSERT_GE(f, previous) << x;
        previous = f;
    }
    previous = 0;
    for (int32_t f = 0; f <= 59; ++f) {
        const int32_t x = map.ThickFToX(f);
        ASSERT_EQ(x, General::Round(f * 255.0 / 59.0)) << f;
        ASSERT_GE(x, previous) << f;
        previous = x;
        // Going to x and back lands on the same slider position.
        ASSERT_EQ(map.ThickXToF(x), f) << f;
    }
    EXPECT_EQ(map.ThickXToF(0), 0);
    EXPECT_EQ(map.ThickXToF(255), 59);
    EXPECT_EQ(map.ThickFToX(59), 255);
    // Outside the source range: clamped first.
    EXPECT_EQ(map.ThickXToF(-40), 0);
    EXPECT_EQ(map.ThickXToF(kMax), 59);
    EXPECT_EQ(map.ThickFToX(kMin), 0);
    EXPECT_EQ(map.ThickFToX(60), 255);
}

TEST(IntToIntMap, ExactHalvesRoundAwayFromTheLowerEnd) {
    struct Case {
        Range x, f;
        int32_t v, expected;
    };
    const Case cases[] = {
        {{0, 2}, {0, 1}, 1, 1},     // 0.5
        {{0, 4}, {0, 2}, 1, 1},     // 0.5
        {{0, 4}, {0, 2}, 3, 2},     // 1.5
        {{0, 4}, {10, 12}, 1, 11},  // 10.5
        {{0, 4}, {0, 1}, 1, 0},     // 0.25
        {{0, 4}, {0, 1}, 3, 1},     // 0.75
        {{0, 2}, {1, 0}, 1, 0},     // reversed target: half a step down from 1
        {{-50, 305}, {0, 355}, 0, 50},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IntToIntMap(c.x, c.f).ThickXToF(c.v), c.expected) << c.v;
    }
}

// Any ranges, including reversed, degenerate and full int32 ones: ends map to ends, results lie
// between the target's ends, and the map follows the direction of both ranges.
TEST(IntToIntMap, EndsMapToEndsAndResultsStayInsideForAnyRanges) {
    const std::vector<Range> ranges = {
        {0, 255},     {0, 59},   {255, 0},  {5, 5},       {-50, 305},       {kMin, kMax},
        {kMax, kMin}, {kMin, 0}, {0, kMax}, {kMax, kMax}, {kMin + 1, kMin}, {-1, 1},
    };
    const int32_t probes[] = {kMin, kMin + 1, -306, -51, -1,  0,   1,   2,   58,       59,
                              60,   127,      128,  254, 255, 256, 305, 306, kMax - 1, kMax};
    for (const Range& from : ranges) {
        for (const Range& to : ranges) {
            const IntToIntMap map(from, to);
            const int32_t lo = std::min(to.Lower(), to.Upper());
            const int32_t hi = std::max(to.Lower(), to.Upper());
            const bool degenerate = from.Difference() == 0;
            EXPECT_EQ(map.ThickXToF(from.Lower()), to.Lower());
            EXPECT_EQ(map.ThickXToF(from.Upper()), degenerate ? to.Lower() : to.Upper());
            std::vector<int32_t> sorted(std::begin(probes), std::end(probes));
            if (from.Difference() < 0) {
                std::reverse(sorted.begin(), sorted.end());
            }
            int64_t previous = to.Lower();
            for (const int32_t v : sorted) {
                const int32_t f = map.ThickXToF(v);
                ASSERT_GE(f, lo);
                ASSERT_LE(f, hi);
                // Walking the source from its lower end, the result walks away from the
                // target's lower end and never back.
                if (to.Difference() >= 0) {
                    ASSERT_GE(f, previous) << v;
                } else {
                    ASSERT_LE(f, previous) << v;
                }
                previous = f;
            }
        }
    }
}

TEST(IntToIntMap, FullInt32RangesNeitherOverflowNorLosePrecision) {
    const IntToIntMap same(Range(kMin, kMax), Range(kMin, kMax));
    const IntToIntMap mirrored(Range(kMin, kMax), Range(kMax, kMin));
    for (const int32_t v : {kMin, kMin + 1, -1, 0, 1, kMax - 1, kMax}) {
        EXPECT_EQ(same.ThickXToF(v), v);
        EXPECT_EQ(same.ThickFToX(v), v);
        EXPECT_EQ(mirrored.ThickXToF(v), -1 - v);
    }
    const IntToIntMap toByte(Range(kMin, kMax), Range(0, 255));
    EXPECT_EQ(toByte.ThickXToF(-1), 127);  // 127.49999997
    EXPECT_EQ(toByte.ThickXToF(0), 128);   // 127.50000003
}

}  // namespace
}  // namespace Tq::Common
