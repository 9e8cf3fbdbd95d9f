/*
 * Checks the three curve methods of ToneEngine from the outside: fixed two-tone pictures against
 * pixels worked out by hand, and a random one against curves rebuilt with the engine's own curve
 * makers. A test builds a bitmap, usually takes its histogram with HistogramOf, and passes both to
 * a method that returns a new bitmap. Hashes and lock queries around some calls show that the
 * source stays unchanged and ends up unlocked. The remaining tests cover a source that is already
 * locked, a pixel format the engine does not process, and histograms that are too short or too
 * long.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "engine/Curves.h"
#include "engine/ToneEngine.h"

namespace {

using namespace EngineTest;
using Tq::Application::EnhanceCurve;
using Tq::Application::Histogram;
using Tq::Application::ToneEngine;
using Tq::Application::Engine::MakeGammaCurve;
using Tq::Application::Engine::MakeLumoraCurve;
using Tq::Raster::BitmapLock;
using Tq::Raster::ImageLockMode;

// 1000 pixels: the even ones (10, 10, 10), the odd ones (200, 100, 0); indexed: 10 and 200.
Bitmap TwoToneImage(PixelFormat format) {
    Bitmap bmp(50, 20, format);  // 24-bit and indexed rows end in 2 trailing bytes
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 50; ++x) {
            // The width is even, so each row starts dark and the columns alternate. Pixel (0, 0)
            // is therefore dark and (1, 0) bright, which are the two the tests read. The fourth
            // bytes 0xCC and 0x33 differ, so a swapped or lost one shows up.
            const bool bright = (x + y * 50) % 2 == 1;
            if (IsColour(format)) {
                SetPixel(bmp, x, y, bright ? Pixel{200, 100, 0, 0x33} : Pixel{10, 10, 10, 0xCC});
            } else {
                SetPixel(bmp, x, y, {static_cast<uint8_t>(bright ? 200 : 10)});
            }
        }
    }
    // A known value in the row padding lets the test below see whether a method carries those
    // bytes over to its result.
    FillPadding(bmp, 0xEE);
    return bmp;
}

Histogram HistogramOf(const Bitmap& bmp) {
    // Only there because MakeIntensityImage needs a Range argument; its content is not used
    // afterwards.
    Range range;
    return ToneEngine::MakeHistogram(ToneEngine::MakeIntensityImage(bmp, range));
}

// One row of the table. The run function takes a histogram even for GammaCorrection, which ignores
// it, so that one signature fits all three methods.
struct MethodExample {
    std::string name;
    std::function<Bitmap(const Bitmap&, const Histogram&)> run;
    uint8_t dark;         // (10, 10, 10) and index 10 become this grey / index
    // The fourth byte given here is not compared; the test puts the source's 0x33 in its place.
    Pixel bright;         // (200, 100, 0) becomes this
    uint8_t brightIndex;  // index 200 becomes this
    // Test names and failure output show the row's name, not its bytes.
    friend void PrintTo(const MethodExample& c, std::ostream* os) { *os << c.name; }
};

class MethodOnTwoTones : public ::testing::TestWithParam<MethodExample> {};

TEST_P(MethodOnTwoTones, ExpectedPixelsAndUntouchedSource) {
    const MethodExample& c = GetParam();
    for (PixelFormat format : kAcceptedFormats) {
        SCOPED_TRACE(FormatName(format));
        const Bitmap bmp = TwoToneImage(format);
        const Histogram histogram = HistogramOf(bmp);
        const uint64_t before = Hash(bmp);
        const Bitmap out = c.run(bmp, histogram);
        EXPECT_EQ(Hash(bmp), before);
        EXPECT_FALSE(bmp.IsLocked());
        EXPECT_FALSE(out.IsLocked());
        if (IsColour(format)) {
            // The colour values follow the curve, but the fourth byte is expected to come through
            // as it was in the source.
            EXPECT_TRUE(PixelIs(out, 0, 0, {c.dark, c.dark, c.dark, 0xCC}));
            const Pixel bright{c.bright[0], c.bright[1], c.bright[2], 0x33};
            EXPECT_TRUE(PixelIs(out, 1, 0, bright));
        } else {
            EXPECT_TRUE(PixelIs(out, 0, 0, {c.dark}));
            EXPECT_TRUE(PixelIs(out, 1, 0, {c.brightIndex}));
        }
        // Last byte of the first row. In 24-bit rows (150 bytes of pixels, stride 152) and indexed
        // rows (50, stride 52) it is padding, hence 0xEE. A 32-bit row has no padding, so it is
        // the fourth byte of pixel 49, an odd and therefore bright one, hence 0x33.
        EXPECT_EQ(out.Bits()[static_cast<std::size_t>(out.Stride()) - 1],
                  IsColour(format) && PixelSize(format) == 4 ? 0x33 : 0xEE);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Examples, MethodOnTwoTones,
    ::testing::Values(
        // Equalisation to (0, 255): 10 -> 127.5 -> 128; 200 -> 255, so the bright pixel scales by
        // 255 / 200 and 100 * 1.275 is 127.49999999999999 -> 127.
        MethodExample{"Lumora",
                      [](const Bitmap& b, const Histogram& h) {
                          return ToneEngine::Lumora(b, h, Range(0, 255));
                      },
                      128,
                      {255, 127, 0, 0},
                      255},
        // Power curve with gamma 2 over (50, 150): 10 -> 0; 200 -> 255.
        MethodExample{"GammaCorrection",
                      [](const Bitmap& b, const Histogram&) {
                          return ToneEngine::GammaCorrection(b, 2.0, Range(50, 150));
                      },
                      0,
                      {255, 127, 0, 0},
                      255},
        // Mean of both: 10 -> (10.039... + 127.5) * 0.5 = 68.77 -> 69; 200 -> 227.89 -> 228.
        MethodExample{"Mixed",
                      [](const Bitmap& b, const Histogram& h) {
                          // Gamma 1 over (0, 255) makes the power curve a straight line, 10 / 255
                          // * 256 = 10.039. In the bright pixel, 100 scales by 227.89 / 200 to
                          // 113.95 and rounds to 114.
                          return ToneEngine::Mixed(b, h, Range(0, 255), 1.0, Range(0, 255));
                      },
                      69,
                      {228, 114, 0, 0},
                      228}),
    [](const auto& p) { return p.param.name; });

// The value 100 lies halfway through (50, 150), and gamma 2 means the power 1 / 2, hence the
// square root of 0.5. The largest value picks the curve entry and the 50 scales by the same ratio.
TEST(GammaCorrection, SquareRootCurveScalesThePixel) {
    Bitmap bmp(1, 1, PixelFormat::Format24bppRgb);
    SetPixel(bmp, 0, 0, {100, 50, 0, 0});
    // curve[100] = sqrt(0.5) * 256 = 181.02; 50 * 1.8102 = 90.51 -> 91.
    EXPECT_TRUE(
        PixelIs(ToneEngine::GammaCorrection(bmp, 2.0, Range(50, 150)), 0, 0, {181, 91, 0, 0}));
}

TEST(Mixed, LimitsGoToEqualisationAndGammaLimitsToPowerCurve) {
    std::mt19937 rng(31);
    Bitmap bmp(23, 9, PixelFormat::Format32bppArgb);
    FillRandom(bmp, rng);
    const Histogram histogram = HistogramOf(bmp);
    // The two ranges differ, so passing them to the wrong curve would change the result. The gamma
    // range also reaches past 0 and 255 on both sides, so the power curve does not start at zero:
    // level 0 is already 30 / 310 of the way in.
    const Range limits(20, 230);
    const Range gammaLimits(-30, 280);
    const EnhanceCurve lumora = MakeLumoraCurve(23 * 9, histogram, limits);
    const EnhanceCurve power = MakeGammaCurve(1.8, gammaLimits);
    EnhanceCurve mixed(256);
    for (std::size_t i = 0; i < 256; ++i) {
        // The mean is taken on the unrounded curves; rounding to bytes is left to the step that
        // applies the result.
        mixed[i] = (power[i] + lumora[i]) * 0.5;
    }
    EXPECT_TRUE(SameBytes(ReferenceApply(bmp, mixed),
                          ToneEngine::Mixed(bmp, histogram, limits, 1.8, gammaLimits)));
    EXPECT_TRUE(SameBytes(ReferenceApply(bmp, lumora), ToneEngine::Lumora(bmp, histogram, limits)));
    EXPECT_TRUE(
        SameBytes(ReferenceApply(bmp, power), ToneEngine::GammaCorrection(bmp, 1.8, gammaLimits)));
}

using Method = std::function<Bitmap(const Bitmap&)>;

// The Lumora and Mixed entries capture the histogram by reference, so it must outlive the returned
// vector. Passing a temporary would leave them dangling.
std::vector<std::pair<std::string, Method>> AllMethods(const Histogram& histogram) {
    return {
        {"Lumora",
         [&](const Bitmap& b) { return ToneEngine::Lumora(b, histogram, Range(0, 255)); }},
        {"GammaCorrection",
         [](const Bitmap& b) { return ToneEngine::GammaCorrection(b, 1.2, Range(0, 255)); }},
        {"Mixed",
         [&](const Bitmap& b) {
             return ToneEngine::Mixed(b, histogram, Range(0, 255), 1.2, Range(0, 255));
         }},
    };
}

TEST(Methods, SourceLockedElsewhereFailWithCodeSix) {
    Bitmap bmp = TwoToneImage(PixelFormat::Format24bppRgb);
    const Histogram histogram = HistogramOf(bmp);
    const uint64_t before = Hash(bmp);
    for (const auto& [name, method] : AllMethods(histogram)) {
        SCOPED_TRACE(name);
        {
            // A read-only lock is already enough to make the methods fail. The inner block ends
            // the lock before the checks that follow it.
            const BitmapLock held(bmp, ImageLockMode::ReadOnly);
            EXPECT_EQ(TqMessageOf([&] { method(bmp); }),
                      "6:Failed to apply the enhance curve:" + AlreadyLockedMessage(bmp));
            // The failed call must not release a lock that it does not own.
            EXPECT_TRUE(bmp.IsLocked());
        }
        EXPECT_FALSE(bmp.IsLocked());
        EXPECT_EQ(Hash(bmp), before);
    }
}

TEST(Methods, RejectedFormatGivesUnchangedCopy) {
    std::mt19937 rng(2);
    Bitmap bmp(6, 4, PixelFormat::Format48bppRgb);
    FillRandom(bmp, rng);
    Histogram histogram(256, 0);
    // All 24 pixels (6 * 4) are put in level 0 by hand, so the total fits the picture although the
    // counts are not measured from it.
    histogram[0] = 24;
    for (const auto& [name, method] : AllMethods(histogram)) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(SameBytes(bmp, method(bmp)));
    }
}

// A histogram of the wrong length would make the curve too short to apply: reported behind
// code 6, never read past the end.
TEST(Methods, ShortHistogramFailsWithCodeSix) {
    const Bitmap bmp = TwoToneImage(PixelFormat::Format32bppRgb);
    // 100 levels of 10 add up to the picture's 1000 pixels, so the length is the only thing wrong.
    // GammaCorrection is left out below because it takes no histogram.
    const Histogram shortHistogram(100, 10);
    const std::string expected =
        "6:Failed to apply the enhance curve:The enhance curve has fewer than 256 entries.";
    EXPECT_EQ(TqMessageOf([&] { ToneEngine::Lumora(bmp, shortHistogram, Range(0, 255)); }),
              expected);
    EXPECT_EQ(TqMessageOf([&] {
                  ToneEngine::Mixed(bmp, shortHistogram, Range(0, 255), 1.2, Range(0, 255));
              }),
              expected);
}

TEST(Methods, LongHistogramMixesOnly256Entries) {
    const Bitmap bmp = TwoToneImage(PixelFormat::Format24bppRgb);
    Histogram histogram = HistogramOf(bmp);
    const Bitmap expected = ToneEngine::Mixed(bmp, histogram, Range(0, 255), 1.2, Range(0, 255));
    // Adds 144 levels after the first 256. The running sums up to level 255 stay the same, so the
    // result must too.
    histogram.resize(400, 5);
    EXPECT_TRUE(
        SameBytes(expected, ToneEngine::Mixed(bmp, histogram, Range(0, 255), 1.2, Range(0, 255))));
}

}  // namespace
