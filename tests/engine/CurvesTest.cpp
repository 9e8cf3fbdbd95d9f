/*
 * Checks the two curve builders against values worked out by hand. MakeLumoraCurve turns a
 * histogram's running count into output levels between the ends of a range, and MakeGammaCurve
 * raises the position inside a domain to a power. The histogram tests use a few filled bins so
 * that each step of the curve can be predicted, and the gamma tests take their expected entries
 * from a table. Equal and reversed ends are covered for both, as neither builder rejects them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "engine/Curves.h"

namespace {

using Tq::Application::Histogram;
using Tq::Application::Engine::MakeGammaCurve;
using Tq::Application::Engine::MakeLumoraCurve;
using Tq::Common::Range;

// Builds a 256-bin histogram that is empty but for two bins. The counts are added, so a == b gives
// one bin with their sum. Both positions must lie in 0..255.
Histogram TwoBins(int a, int countA, int b, int countB) {
    Histogram h(256, 0);
    h[static_cast<std::size_t>(a)] += countA;
    h[static_cast<std::size_t>(b)] += countB;
    return h;
}

TEST(MakeLumoraCurve, TwoHalvesSpreadOverFullRange) {
    const auto curve = MakeLumoraCurve(1000, TwoBins(10, 500, 200, 500), Range(0, 255));
    ASSERT_EQ(curve.size(), 256u);
    for (std::size_t i = 0; i < 256; ++i) {
        // The curve is lower + (upper - lower) * running count / pixels. Nothing is counted below
        // 10, half the pixels from 10 on (0.5 * 255 = 127.5), and all of them from 200 on.
        const double expected = i < 10 ? 0.0 : (i < 200 ? 127.5 : 255.0);
        EXPECT_EQ(curve[i], expected) << "entry " << i;
    }
}

TEST(MakeLumoraCurve, RunningCountIncludesTheBinItself) {
    // 4 pixels each at 0, 1, 2, 3 into (100, 200): 100 + 25 * (i + 1).
    Histogram h(256, 0);
    h[0] = h[1] = h[2] = h[3] = 4;
    const auto curve = MakeLumoraCurve(16, h, Range(100, 200));
    EXPECT_EQ(curve[0], 125.0);
    EXPECT_EQ(curve[1], 150.0);
    EXPECT_EQ(curve[2], 175.0);
    EXPECT_EQ(curve[3], 200.0);
    // Empty bins add nothing, so the curve stays at the upper end after the last filled bin.
    EXPECT_EQ(curve[255], 200.0);
}

TEST(MakeLumoraCurve, EqualEndsGiveLowerEverywhere) {
    // With upper - lower = 0 the running count has no effect, and what remains is the lower end.
    const auto curve = MakeLumoraCurve(1000, TwoBins(10, 500, 200, 500), Range(77, 77));
    for (std::size_t i = 0; i < 256; ++i) {
        EXPECT_EQ(curve[i], 77.0) << "entry " << i;
    }
}

TEST(MakeLumoraCurve, ReversedRangeInvertsTones) {
    // The width is -255, so the curve falls from 255: half the pixels at bin 10 give 255 - 127.5 =
    // 127.5, and all of them give 0.
    const auto curve = MakeLumoraCurve(1000, TwoBins(10, 500, 200, 500), Range(255, 0));
    EXPECT_EQ(curve[0], 255.0);
    EXPECT_EQ(curve[10], 127.5);
    EXPECT_EQ(curve[255], 0.0);
}

TEST(MakeLumoraCurve, AsLongAsTheHistogram) {
    // The curve has one entry per bin, so its length follows the histogram and is not fixed at
    // 256.
    EXPECT_EQ(MakeLumoraCurve(3, Histogram{1, 1, 1}, Range(0, 255)).size(), 3u);
}

// One expected curve entry. A tolerance of 0 demands exact equality, used where the result is a
// fixed end value; entries computed through a power or a quotient allow a tiny error.
struct GammaEntry {
    std::size_t index;
    double expected;
    double tolerance;  // 0: exact
};

struct GammaCase {
    std::string name;
    double gamma;
    Range domain;
    std::vector<GammaEntry> entries;
    // Test names and failure output show the row's name, not its bytes.
    friend void PrintTo(const GammaCase& c, std::ostream* os) { *os << c.name; }
};

class GammaCurve : public ::testing::TestWithParam<GammaCase> {};

TEST_P(GammaCurve, Entries) {
    const GammaCase& c = GetParam();
    const auto curve = MakeGammaCurve(c.gamma, c.domain);
    ASSERT_EQ(curve.size(), 256u);
    for (const GammaEntry& e : c.entries) {
        if (e.tolerance == 0.0) {
            EXPECT_EQ(curve[e.index], e.expected) << "entry " << e.index;
        } else {
            EXPECT_NEAR(curve[e.index], e.expected, e.tolerance) << "entry " << e.index;
        }
    }
    // Covers the entries the table does not list. A NaN would fail too, since its comparisons are
    // false.
    for (double v : curve) {
        EXPECT_GE(v, 0.0);
        EXPECT_LE(v, 255.0);
    }
}

// Inside the domain an entry is ((i - lower) / (upper - lower)) ^ (1 / gamma) * 256. For gamma 2
// over 50..150, entry 100 is sqrt(0.5) * 256, about 181.02. The factor 256 still keeps 254 of 255
// below the top, at about 254.996. In the widest domain, entry 255 reaches only 305 / 355 of the
// way, about 219.94.
INSTANTIATE_TEST_SUITE_P(
    Cases, GammaCurve,
    ::testing::Values(GammaCase{"SquareRootOver50To150",
                                2.0,
                                Range(50, 150),
                                {{0, 0.0, 0},
                                 {49, 0.0, 0},
                                 {50, 0.0, 0},
                                 {100, std::sqrt(0.5) * 256.0, 1e-12},
                                 {149, std::sqrt(0.99) * 256.0, 1e-12},
                                 {150, 255.0, 0},
                                 {151, 255.0, 0},
                                 {255, 255.0, 0}}},
                      GammaCase{"LinearFullDomainScalesBy256",
                                1.0,
                                Range(0, 255),
                                {{0, 0.0, 0},
                                 {128, 128.0 * 256.0 / 255.0, 1e-12},
                                 {254, 254.0 * 256.0 / 255.0, 1e-12},
                                 {255, 255.0, 0}}},
                      GammaCase{
                          "WidestDomainNeverReachesTop",
                          1.0,
                          Range(-50, 305),
                          {{0, 50.0 / 355.0 * 256.0, 1e-12}, {255, 305.0 / 355.0 * 256.0, 1e-12}}},
                      // Upper is tested first: up to upper 0.0, above it 255.0.
                      GammaCase{"ReversedDomain",
                                1.5,
                                Range(200, 100),
                                {{0, 0.0, 0}, {100, 0.0, 0}, {101, 255.0, 0}, {255, 255.0, 0}}},
                      // 0 / 0 at i = lower: the power is NaN and the clamp makes it 0.0.
                      GammaCase{"EqualEndsGiveZeroAtLower",
                                1.2,
                                Range(80, 80),
                                {{79, 0.0, 0}, {80, 0.0, 0}, {81, 255.0, 0}}}),
    [](const auto& p) { return p.param.name; });

// The exponent 1 / 2.2 is below 1, which raises values between 0 and 1, so no entry may fall below
// its own index. The loop starts at 1 because each entry is compared with the one before.
TEST(MakeGammaCurve, RisesMonotonicallyAndBrightensForGammaAboveOne) {
    const auto curve = MakeGammaCurve(2.2, Range(0, 255));
    for (std::size_t i = 1; i < 256; ++i) {
        EXPECT_GE(curve[i], curve[i - 1]) << "entry " << i;
        EXPECT_GE(curve[i], static_cast<double>(i)) << "entry " << i;
    }
}

}  // namespace
