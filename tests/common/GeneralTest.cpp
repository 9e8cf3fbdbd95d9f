/*
 * Tests rounding a double to int32_t, finding the folder of the running program and telling
 * whether an integer is a member of an enum. Rounding is checked at compile time, against a table
 * of edge cases and against std::llround on random values. The enum check works on two small enums
 * defined here, whose members are listed in specialisations of EnumMembers. Those have to stand in
 * Tq::Common itself, outside the unnamed namespace and ahead of their first use.
 */
#include "libs/common/General.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <random>

namespace Tq::Common {

// Has a negative member and gaps, so a check that only compared with the lowest and highest member
// would wrongly accept 0, 2 or 4.
enum class Sparse : int32_t { negative = -3, one = 1, five = 5 };
enum Plain { plainZero, plainOne, plainTwo };

template <>
struct EnumMembers<Sparse> {
    static constexpr Sparse members[] = {Sparse::negative, Sparse::one, Sparse::five};
};
template <>
struct EnumMembers<Plain> {
    static constexpr Plain members[] = {plainZero, plainOne, plainTwo};
};

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

static_assert(General::Round(2.5) == 3 && General::Round(-2.5) == -3, "usable at compile time");

TEST(Round, TableOfEdgeCases) {
    struct Case {
        double v;
        int32_t expected;
    };
    // Halves go away from zero, results beyond int32 stop at its ends, and NaN gives 0.
    // 2147483646.5 still rounds to INT32_MAX exactly, while 2147483647.5 would become 2147483648
    // and is held back. 8388608.5 has no exact float, so a detour through float would lose its
    // half.
    const Case cases[] = {
        {0.0, 0},
        {-0.0, 0},
        {0.4, 0},
        {0.5, 1},
        {1.5, 2},
        {2.5, 3},
        {-0.5, -1},
        {-1.5, -2},
        {-2.5, -3},
        {0.6, 1},
        {-0.6, -1},
        {0.49999999999999994, 0},  // largest double below 0.5: + 0.5 rounds up to 1.0
        {-0.49999999999999994, 0},
        {1.4999999999999998, 1},
        {2.4999999999999996, 2},
        {254.5, 255},
        {4.9e-324, 0},
        {8388608.5, 8388609},
        {4503599627370495.5, INT32_MAX},
        {2147483646.4, 2147483646},
        {2147483646.5, INT32_MAX},
        {2147483647.0, INT32_MAX},
        {2147483647.4, INT32_MAX},
        {2147483647.5, INT32_MAX},
        {2147483648.0, INT32_MAX},
        {1e300, INT32_MAX},
        {kInf, INT32_MAX},
        {-2147483647.4, -2147483647},
        {-2147483647.5, INT32_MIN},
        {-2147483648.0, INT32_MIN},
        {-2147483648.5, INT32_MIN},
        {-2147483649.0, INT32_MIN},
        {-1e300, INT32_MIN},
        {-kInf, INT32_MIN},
        {kNaN, 0},
        {-kNaN, 0},
    };
    for (const auto& c : cases) {
        // Hexfloat shows the exact value; by default 0.49999999999999994 would be printed as 0.5.
        EXPECT_EQ(General::Round(c.v), c.expected) << std::hexfloat << c.v;
    }
}

// std::llround rounds halves away from zero too; inside the int32 range both must agree for any
// value, including the neighbours of every half.
TEST(Round, AgreesWithLlroundInsideTheInt32Range) {
    std::mt19937_64 random(20240611);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const double scales[] = {1.0, 10.0, 300.0, 65536.0, 2147483647.0};
    for (const double scale : scales) {
        for (int i = 0; i < 20000; ++i) {
            const double v = unit(random) * scale;
            // Tests the half next to v and the doubles on either side of it. For v = 2.3 these are
            // 2.5 and its two neighbours, which must give 2 just below and 3 from the half on.
            const double half = std::floor(v) + 0.5;
            for (const double x :
                 {v, half, std::nextafter(half, -kInf), std::nextafter(half, kInf)}) {
                // From these bounds on the two may differ: for 2147483647.5 Round gives INT32_MAX
                // but llround gives 2147483648.
                if (x >= 2147483647.0 || x <= -2147483648.0) {
                    continue;
                }
                ASSERT_EQ(General::Round(x), std::llround(x)) << std::hexfloat << x;
            }
        }
    }
}

TEST(General, ExecutingPathIsTheFolderOfThisTestProgram) {
    const std::string path = General::GetExecutingPath();
    ASSERT_FALSE(path.empty());
    EXPECT_NE(path.back(), '/');
    EXPECT_TRUE(std::filesystem::path(path).is_absolute());
    // common_tests is the file name of this test program, so renaming the build target means
    // changing it here.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(path) / "common_tests"))
        << path;
}

TEST(General, IsEnumMember) {
    struct Case {
        int32_t value;
        bool sparse;
        bool plain;
    };
    const Case cases[] = {
        {-3, true, false},  {1, true, true},           {5, true, false},
        {0, false, true},   {2, false, true},          {3, false, false},
        {-1, false, false}, {INT32_MAX, false, false}, {INT32_MIN, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(General::IsEnumMember<Sparse>(c.value), c.sparse) << c.value;
        EXPECT_EQ(General::IsEnumMember<Plain>(c.value), c.plain) << c.value;
    }
    static_assert(General::IsEnumMember<Sparse>(5) && !General::IsEnumMember<Sparse>(4));
}

}  // namespace
}  // namespace Tq::Common
