// Strength and contrast limit: the defaults keep every method's bytes, strength blends with the
// identity before the one rounding, and the limit clips the histogram and spreads the excess.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "engine/Curves.h"
#include "engine/InPlace.h"
#include "engine/PixelLayout.h"
#include "engine/ToneEngine.h"
#include "tests/engine/EngineTestSupport.h"

namespace {

using namespace EngineTest;
using Tq::Application::CurveShape;
using Tq::Application::EnhanceCurve;
using Tq::Application::Histogram;
using Tq::Application::ToneEngine;
namespace Engine = Tq::Application::Engine;

Bitmap RandomImage(PixelFormat format, uint32_t seed) {
    std::mt19937 rng(seed);
    Bitmap bmp(37, 23, format);  // odd width: padded rows in the 24-bit and indexed formats
    FillRandom(bmp, rng);
    // Darker than uniform, so that the curves differ from the identity everywhere.
    for (std::size_t i = 0; i < BufferSize(bmp); ++i) {
        // Integer division maps 0..255 to 0..85, so the upper two thirds of the levels stay empty
        // in the picture.
        bmp.Bits()[i] = static_cast<uint8_t>(bmp.Bits()[i] / 3);
    }
    return bmp;
}

Histogram HistogramOf(const Bitmap& bmp) {
    Range range;
    return ToneEngine::MakeHistogram(ToneEngine::MakeIntensityImage(bmp, range));
}

// One method reached in four ways. The functions of a row must use the same ranges and gamma,
// since the tests compare their results byte for byte.
struct ShapedMethod {
    std::string name;
    // The method as it has always been, and with a shape.
    std::function<Bitmap(const Bitmap&, const Histogram&)> plain;
    // The shape holds the strength first and the contrast limit second, as in {0.35, 0.0}; a limit
    // of 0 means no limit.
    std::function<Bitmap(const Bitmap&, const Histogram&, CurveShape)> shaped;
    // Takes a non-const bitmap, because the returned CurveApplication writes its result into that
    // bitmap when ApplyAll runs.
    std::function<Engine::CurveApplication(Bitmap&, const Histogram&, CurveShape)> prepared;
    // The method's own curve, at full strength.
    std::function<EnhanceCurve(const Histogram&, int32_t)> curve;
    friend void PrintTo(const ShapedMethod& m, std::ostream* os) { *os << m.name; }
};

// At namespace scope, so the lambdas of the table can use both ranges without capturing them. They
// differ, so a mix-up between target and gamma domain would show in the bytes.
const Range kTarget{20, 230};
const Range kGammaDomain{10, 200};

class ShapedMethodTest : public ::testing::TestWithParam<ShapedMethod> {};

TEST_P(ShapedMethodTest, DefaultShapeGivesTodaysBytesInEveryFormat) {
    const ShapedMethod& m = GetParam();
    for (PixelFormat format : kAcceptedFormats) {
        SCOPED_TRACE(FormatName(format));
        // Seeding from the format gives the same picture on each run, so a failure can be
        // repeated.
        const Bitmap bmp = RandomImage(format, static_cast<uint32_t>(format));
        const Histogram histogram = HistogramOf(bmp);
        const Bitmap today = m.plain(bmp, histogram);
        EXPECT_TRUE(SameBytes(m.shaped(bmp, histogram, CurveShape{}), today));
        // The in-place route overwrites its input, so it works on a copy while bmp stays the
        // common source for the comparison.
        Bitmap own(bmp);
        m.prepared(own, histogram, CurveShape{}).ApplyAll();
        EXPECT_TRUE(SameBytes(own, today));
    }
}

TEST_P(ShapedMethodTest, StrengthZeroLeavesThePictureAsItIs) {
    const ShapedMethod& m = GetParam();
    for (PixelFormat format : kAcceptedFormats) {
        SCOPED_TRACE(FormatName(format));
        const Bitmap bmp = RandomImage(format, 100 + static_cast<uint32_t>(format));
        const Histogram histogram = HistogramOf(bmp);
        for (const double limit : {0.0, 2.0}) {
            // With strength 0 the entry for level i is i + 0 * (curve[i] - i) = i, so the picture
            // maps to itself. The limit only changes curve[i], which no longer counts, so both
            // limits must give the same result.
            EXPECT_TRUE(SameBytes(m.shaped(bmp, histogram, {0.0, limit}), bmp));
        }
    }
}

// Part strength is the curve i + s * (curve[i] - i), rounded once when applied, in every format.
TEST_P(ShapedMethodTest, PartStrengthAppliesTheBlendedCurve) {
    const ShapedMethod& m = GetParam();
    for (PixelFormat format : kAcceptedFormats) {
        SCOPED_TRACE(FormatName(format));
        const Bitmap bmp = RandomImage(format, 200 + static_cast<uint32_t>(format));
        const Histogram histogram = HistogramOf(bmp);
        for (const double strength : {0.35, 0.5}) {
            // Starts from the full-strength curve, with the 37 * 23 = 851 pixels as the total.
            EnhanceCurve blended = m.curve(histogram, bmp.Width() * bmp.Height());
            for (std::size_t i = 0; i < blended.size(); ++i) {
                const auto identity = static_cast<double>(i);
                // For example, level 40 with curve value 100 and strength 0.35 becomes 40 + 0.35 *
                // 60 = 61. The value stays a double here, so ReferenceApply does the only
                // rounding.
                blended[i] = identity + strength * (blended[i] - identity);
            }
            EXPECT_TRUE(
                SameBytes(m.shaped(bmp, histogram, {strength, 0.0}), ReferenceApply(bmp, blended)));
        }
    }
}

// Each row repeats its arguments in all four lambdas. Changing a gamma or range in one means
// changing it in the others, or the comparisons fail.
INSTANTIATE_TEST_SUITE_P(
    Methods, ShapedMethodTest,
    ::testing::Values(
        ShapedMethod{
            "Lumora",
            [](const Bitmap& b, const Histogram& h) { return ToneEngine::Lumora(b, h, kTarget); },
            [](const Bitmap& b, const Histogram& h, CurveShape s) {
                return ToneEngine::Lumora(b, h, kTarget, s);
            },
            [](Bitmap& b, const Histogram& h, CurveShape s) {
                return Engine::PrepareLumora(b, h, kTarget, s);
            },
            [](const Histogram& h, int32_t total) {
                return Engine::MakeLumoraCurve(total, h, kTarget);
            }},
        ShapedMethod{
            "GammaCorrection",
            [](const Bitmap& b, const Histogram&) {
                // The power curve depends only on gamma and domain, so the four lambdas of this
                // row ignore the histogram, and the last one the pixel total as well.
                return ToneEngine::GammaCorrection(b, 2.2, kGammaDomain);
            },
            [](const Bitmap& b, const Histogram&, CurveShape s) {
                return ToneEngine::GammaCorrection(b, 2.2, kGammaDomain, s);
            },
            [](Bitmap& b, const Histogram&, CurveShape s) {
                return Engine::PrepareGammaCorrection(b, 2.2, kGammaDomain, s);
            },
            [](const Histogram&, int32_t) { return Engine::MakeGammaCurve(2.2, kGammaDomain); }},
        ShapedMethod{"Mixed",
                     [](const Bitmap& b, const Histogram& h) {
                         return ToneEngine::Mixed(b, h, kTarget, 1.7, kGammaDomain);
                     },
                     [](const Bitmap& b, const Histogram& h, CurveShape s) {
                         return ToneEngine::Mixed(b, h, kTarget, 1.7, kGammaDomain, s);
                     },
                     [](Bitmap& b, const Histogram& h, CurveShape s) {
                         return Engine::PrepareMixed(b, h, kTarget, 1.7, kGammaDomain, s);
                     },
                     [](const Histogram& h, int32_t total) {
                         // No shape is passed, so this is the full-strength mix without a limit,
                         // which the part-strength test then blends by itself.
                         return Engine::MakeMixedCurve(total, h, kTarget, 1.7, kGammaDomain);
                     }}),
    [](const auto& p) { return p.param.name; });

TEST(StrengthTest, BlendsEachEntryWithTheIdentity) {
    EnhanceCurve curve(256);
    for (std::size_t i = 0; i < curve.size(); ++i) {
        // A falling line is far from the identity at both ends and crosses it in the middle, so
        // the blend has to work upwards and downwards.
        curve[i] = 255.0 - static_cast<double>(i);
    }
    EnhanceCurve quarter = curve;
    // ApplyStrength changes the curve it is given, hence a fresh copy for each strength. Entry 0
    // goes a quarter of the way from 0 to 255, giving 63.75; entry 255 goes a quarter of the way
    // down to 0, giving 191.25.
    Engine::ApplyStrength(quarter, 0.25);
    EXPECT_DOUBLE_EQ(quarter[0], 63.75);
    EXPECT_DOUBLE_EQ(quarter[255], 191.25);
    EXPECT_DOUBLE_EQ(quarter[100], 100.0 + 0.25 * 55.0);
    EnhanceCurve none = curve;
    Engine::ApplyStrength(none, 0.0);
    for (std::size_t i = 0; i < none.size(); ++i) {
        // Exact comparison on purpose: strength 0 must give whole levels, without a rounding error
        // that could tip a later conversion to bytes.
        EXPECT_EQ(none[i], static_cast<double>(i));
    }
    EnhanceCurve full = curve;
    Engine::ApplyStrength(full, 1.0);
    EXPECT_EQ(full, curve);
}

// A four-level histogram small enough to follow by hand: 100 pixels {70, 10, 10, 10}, limit 2:
// clip at 2 * 25 = 50, excess 20 spread as 5 per level: {55, 15, 15, 15}.
TEST(ContrastLimitTest, ClipsAtTheLimitAndSpreadsTheExcessOverEveryLevel) {
    const std::vector<int32_t> histogram{70, 10, 10, 10};
    // With 100 pixels and the target 0..100, curve values read directly as running sums: 55, 70,
    // 85, 100. Without the limit they would be 70, 80, 90, 100.
    const EnhanceCurve limited = Engine::MakeLumoraCurve(100, histogram, Range(0, 100), 2.0);
    // The curve has one entry per histogram level. ASSERT ends the test here if the length is
    // wrong, before the entries are read.
    ASSERT_EQ(limited.size(), 4u);
    EXPECT_DOUBLE_EQ(limited[0], 55.0);
    EXPECT_DOUBLE_EQ(limited[1], 70.0);
    EXPECT_DOUBLE_EQ(limited[2], 85.0);
    EXPECT_DOUBLE_EQ(limited[3], 100.0);
    // Without a limit: the plain equalisation, to the bit.
    EXPECT_EQ(Engine::MakeLumoraCurve(100, histogram, Range(0, 100), 0.0),
              Engine::MakeLumoraCurve(100, histogram, Range(0, 100)));
}

struct HistogramCase {
    std::string name;
    std::vector<int32_t> histogram;
    friend void PrintTo(const HistogramCase& c, std::ostream* os) { *os << c.name; }
};

// Gives the pixel total that belongs to a histogram, as MakeLumoraCurve expects it; zero for an
// empty one. The totals in these tests stay far below the int32_t limit, the largest being 110762.
int32_t Sum(const std::vector<int32_t>& h) {
    int32_t total = 0;
    for (const int32_t c : h) {
        total += c;
    }
    return total;
}

class LimitedCurveTest : public ::testing::TestWithParam<HistogramCase> {};

// The slope bound: no step of the curve is steeper than (L + 1) mean counts' worth (a clipped
// bin plus its share of the excess), and the curve stays within the target range and ends on
// its upper value.
TEST_P(LimitedCurveTest, SlopeIsBoundedAndTheTargetRangeHolds) {
    const std::vector<int32_t>& h = GetParam().histogram;
    const int32_t total = Sum(h);
    // Limit 1 clips at the mean count itself, the lowest limit tried here; 20 is loose but still
    // cuts the spikes in the table.
    for (const double limit : {1.0, 2.0, 3.0, 20.0}) {
        for (const Range target : {Range(0, 255), Range(40, 180)}) {
            SCOPED_TRACE("limit " + std::to_string(limit) + ", target " +
                         std::to_string(target.Lower()) + ".." + std::to_string(target.Upper()));
            const EnhanceCurve c = Engine::MakeLumoraCurve(total, h, target, limit);
            const double span = static_cast<double>(target.Difference());
            // A clipped level keeps at most L mean counts. The excess cannot exceed the whole
            // total, so its share per level is at most one more, hence L + 1. With limit 2 and
            // target 0..255 that is 3 * 255 / 256, about 2.99 per level. The divisor assumes
            // histograms of 256 levels, and 1e-9 allows for rounding.
            const double bound = (limit + 1.0) * span / 256.0 + 1e-9;
            // Starting from the lower target value holds the first entry to the same bound as the
            // later steps.
            double previous = static_cast<double>(target.Lower());
            for (std::size_t i = 0; i < c.size(); ++i) {
                EXPECT_LE(c[i] - previous, bound) << "at " << i;
                // The curve must not fall. Together with the start at the lower value and the end
                // on the upper one, this keeps all entries inside the target range.
                EXPECT_GE(c[i], previous - 1e-9) << "at " << i;
                previous = c[i];
            }
            EXPECT_NEAR(c.back(), static_cast<double>(target.Upper()), 1e-9);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Histograms, LimitedCurveTest,
                         ::testing::Values(
                             // The deep-sky case: nearly every pixel in a few dark levels.
                             HistogramCase{"TallSpike",
                                           [] {
                                               // The total is 254 * 3 + 110000 = 110762, a mean of
                                               // about 433 per level. At limit 2 both spikes are
                                               // cut to about 865, and the other levels gain about
                                               // 423 each from the excess.
                                               std::vector<int32_t> h(256, 3);
                                               h[4] = 90000;
                                               h[5] = 20000;
                                               return h;
                                           }()},
                             HistogramCase{"Flat", std::vector<int32_t>(256, 40)},
                             HistogramCase{"TwoTones",
                                           [] {
                                               // The mean is 1000 / 256, about 3.9, so even limit
                                               // 20 clips both levels at about 78. The empty levels
                                               // in between then rise only through their share of
                                               // the excess.
                                               std::vector<int32_t> h(256, 0);
                                               h[10] = 500;
                                               h[200] = 500;
                                               return h;
                                           }()}),
                         [](const auto& p) { return p.param.name; });

// A flat histogram is never clipped: the limited curve is the plain one.
TEST(ContrastLimitTest, FlatHistogramIsUnchangedByAnyLimit) {
    // Each level holds exactly the mean count, 40. The clip lies at limit * 40, so from limit 1
    // upwards there is nothing to cut and no excess to spread.
    const std::vector<int32_t> flat(256, 40);
    const EnhanceCurve plain = Engine::MakeLumoraCurve(256 * 40, flat, Range(0, 255));
    for (const double limit : {1.0, 2.5, 20.0}) {
        const EnhanceCurve limited = Engine::MakeLumoraCurve(256 * 40, flat, Range(0, 255), limit);
        for (std::size_t i = 0; i < plain.size(); ++i) {
            EXPECT_NEAR(limited[i], plain[i], 1e-9) << "limit " << limit << " at " << i;
        }
    }
}

// The deep-sky case in pixels: a dark field with a few stars. Unlimited, the field is pushed to
// the middle of the range; limited, it stays dark.
TEST(ContrastLimitTest, DarkFieldStaysDarkWithTheLimit) {
    Bitmap sky(100, 100, PixelFormat::Format24bppRgb);
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 100; ++x) {
            // Pixel (2, 0), read below, has level 6, the brightest of the field.
            const auto v = static_cast<uint8_t>(x % 3 + 4);  // field of levels 4..6
            SetPixel(sky, x, y, {v, v, v, 0});
        }
    }
    SetPixel(sky, 50, 50, {250, 240, 255, 0});  // one star
    const Histogram h = HistogramOf(sky);
    // Without a limit, 9999 of the 10000 pixels lie at or below level 6, so that level maps to
    // about 254.97.
    const Bitmap unlimited = ToneEngine::Lumora(sky, h, Range(0, 255), CurveShape{1.0, 0.0});
    // The mean is about 39, so limit 2 clips the three field levels at about 78 each and spreads
    // about 38 to each level. The running sum at level 6 is then about 501 of 10000, which maps to
    // about 13.
    const Bitmap limited = ToneEngine::Lumora(sky, h, Range(0, 255), CurveShape{1.0, 2.0});
    EXPECT_GT(GetPixel(unlimited, 2, 0)[0], 200);
    EXPECT_LT(GetPixel(limited, 2, 0)[0], 40);
    // The curve still ends on the upper target value, so the star's 255 keeps its full brightness.
    EXPECT_EQ(GetPixel(limited, 50, 50)[2], 255);
}

// The mix takes the limited equalisation and the plain power curve, then the strength.
TEST(ContrastLimitTest, MixedAveragesTheLimitedEqualisationWithThePowerCurve) {
    std::vector<int32_t> h(256, 1);
    // The total is 5255 and the mean about 20.5, so limit 2 cuts this level to about 41. A mix
    // that ignored the limit would therefore miss the expected values.
    h[30] = 5000;
    const int32_t total = Sum(h);
    const EnhanceCurve eq = Engine::MakeLumoraCurve(total, h, Range(0, 255), 2.0);
    // The power curve has no histogram to clip, so the limit reaches the mix only through the
    // equalisation.
    const EnhanceCurve power = Engine::MakeGammaCurve(1.8, Range(5, 240));
    const EnhanceCurve mixed =
        Engine::MakeMixedCurve(total, h, Range(0, 255), 1.8, Range(5, 240), CurveShape{0.6, 2.0});
    for (std::size_t i = 0; i < 256; ++i) {
        const double full = (power[i] + eq[i]) * 0.5;
        // The mean comes first, then 60 percent of its distance from the identity. With a mean of
        // 80 at level 30 the entry would be 30 + 0.6 * 50 = 60.
        const double expected = static_cast<double>(i) + 0.6 * (full - static_cast<double>(i));
        EXPECT_DOUBLE_EQ(mixed[i], expected) << "at " << i;
    }
}

// The local method's fast byte conversion is the program's rounding and clamp, to the byte.
TEST(FastCurveByteTest, AgreesWithTheProgramsRounding) {
    // Values where fast conversions tend to differ. Adding 0.5 to 0.49999999999999994 rounds up to
    // 1.0, so truncating afterwards gives 1 and not 0. The ties 0.5 and 2.5 tell rounding to even
    // from rounding away from zero. The huge, infinite and NaN values do not fit an integer, so
    // they must be dealt with before any cast.
    std::vector<double> values{-1e300,
                               -256.0,
                               -0.5,
                               -0.0,
                               0.0,
                               0.49999999999999994,
                               0.5,
                               1.5,
                               2.5,
                               127.49999999999999,
                               127.5,
                               254.49999999999997,
                               254.5,
                               255.0,
                               255.49,
                               300.0,
                               1e300,
                               std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity()};
    std::mt19937_64 rng(3);
    // Reaches 10 past both ends of the byte range, so the clamp is exercised as well as the
    // rounding.
    std::uniform_real_distribution<double> any(-10.0, 270.0);
    for (int i = 0; i < 100000; ++i) {
        values.push_back(any(rng));
    }
    // Walks over the whole and half values from 0 to 256 and adds the nearest double on each side
    // of them. At 127.5, for instance, these neighbours must round to 127 and 128. For k = 0 the
    // lower neighbour is a tiny negative number.
    for (int k = 0; k <= 512; ++k) {
        const double half = k * 0.5;
        values.push_back(std::nextafter(half, -1.0));
        values.push_back(std::nextafter(half, 1000.0));
    }
    for (const double v : values) {
        // The test asks only that the two functions agree, so a change to the rounding in
        // CurveByte has to be made in FastCurveByte too.
        EXPECT_EQ(Tq::Application::Engine::Detail::FastCurveByte(v),
                  Tq::Application::Engine::Detail::CurveByte(v))
            << "value " << v;
    }
}

}  // namespace
