/*
 * Checks how a picture is reduced to one brightness byte per pixel: the largest of the three
 * colour bytes, or the index itself in the indexed format. Results are compared with a plain
 * reference or with values written out by hand, together with the range that the call reports. The
 * failure tests preset the range, which shows whether the call wrote it before it threw: a refused
 * or locked picture leaves it alone, while constant brightness fails after writing it. Hashes and
 * lock checks around many of the calls show that the source is neither changed nor left locked.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "EngineTestSupport.h"
#include "engine/ToneEngine.h"

namespace {

using namespace EngineTest;
using Tq::Application::ToneEngine;
using Tq::Raster::BitmapLock;
using Tq::Raster::ImageLockMode;

// The outer code and text come first and the inner ones follow, joined by colons: here code 2
// wraps code 1.
const std::string kRejected =
    "2:Failed to load the image file:1:The image does not have a supported pixel format.";
const std::string kConstant = "3:Failed to make the intensity image:5:The brightness is constant.";

// Copies the bytes into a plain vector, so that gtest can compare and print them against the
// expected one.
std::vector<uint8_t> ToVector(const Tq::Application::IntensityImage& image) {
    return {image.begin(), image.end()};
}

// Random pixels (alpha and fourth bytes included) with a sentinel in every trailing byte: the
// intensity image must equal the per-pixel maximum and the range its extremes.
class IntensityOfRandomImage
    : public ::testing::TestWithParam<std::tuple<PixelFormat, int, int, uint8_t>> {};

TEST_P(IntensityOfRandomImage, IsBrightestColourByteOrIndex) {
    const auto [format, width, height, sentinel] = GetParam();
    // The seed depends on the size alone, so the formats and both sentinels of one size start from
    // the same random sequence.
    std::mt19937 rng(static_cast<unsigned>(width * 1000 + height));
    Bitmap bmp(width, height, format);
    FillRandom(bmp, rng);
    // Keep the pixels away from the sentinel's value so that reading a trailing byte would
    // show in the range.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            Pixel p = GetPixel(bmp, x, y);
            for (int k = 0; k < 3; ++k) {
                // The result lies between 20 and 219, clear of both sentinels, 0 and 255: a byte
                // of 255 becomes 255 % 200 + 20 = 75. The fourth byte is left random on purpose,
                // since it must not count.
                p[k] = static_cast<uint8_t>(p[k] % 200 + 20);
            }
            SetPixel(bmp, x, y, p);
        }
    }
    // This comes after the pixels are set, because FillRandom has put random bytes into the
    // padding too; the hash must follow it to cover the final state.
    FillPadding(bmp, sentinel);
    const uint64_t before = Hash(bmp);

    const std::vector<uint8_t> expected = ReferenceIntensity(bmp);
    Range range(-1, -1);
    const auto intensity = ToneEngine::MakeIntensityImage(bmp, range);

    EXPECT_EQ(ToVector(intensity), expected);
    const auto [lo, hi] = std::minmax_element(expected.begin(), expected.end());
    EXPECT_EQ(range, Range(*lo, *hi));
    EXPECT_EQ(Hash(bmp), before);
    EXPECT_FALSE(bmp.IsLocked());
}

// None of the widths is a multiple of four. In 24-bit rows they take 6, 9, 15, 21 and 99 bytes,
// none of which is one either, so rows aligned to four bytes have a tail.
INSTANTIATE_TEST_SUITE_P(FormatsAndOddWidths, IntensityOfRandomImage,
                         ::testing::Combine(::testing::ValuesIn(kAcceptedFormats),
                                            ::testing::Values(2, 3, 5, 7, 33),
                                            ::testing::Values(3, 4),
                                            ::testing::Values(uint8_t{0}, uint8_t{255})),
                         [](const auto& p) {
                             return FormatName(std::get<0>(p.param)) + "_w" +
                                    std::to_string(std::get<1>(p.param)) + "_h" +
                                    std::to_string(std::get<2>(p.param)) + "_pad" +
                                    std::to_string(std::get<3>(p.param));
                         });

// Every format the engine does not accept fails behind code 2 and leaves the range alone.
class RejectedFormat : public ::testing::TestWithParam<PixelFormat> {};

TEST_P(RejectedFormat, FailsWithCodeTwoAndKeepsRange) {
    Bitmap bmp(5, 3, GetParam());
    std::mt19937 rng(7);
    FillRandom(bmp, rng);
    const uint64_t before = Hash(bmp);
    // An arbitrary range that must come back as it was; the picture is random, so its own extremes
    // would hardly give the same ends.
    Range range(17, 42);
    EXPECT_EQ(TqMessageOf([&] { ToneEngine::MakeIntensityImage(bmp, range); }), kRejected);
    EXPECT_EQ(range, Range(17, 42));
    EXPECT_EQ(Hash(bmp), before);
    EXPECT_FALSE(bmp.IsLocked());
}

INSTANTIATE_TEST_SUITE_P(AllRejected, RejectedFormat, ::testing::ValuesIn(kRejectedFormats),
                         [](const auto& p) { return FormatName(p.param); });

TEST(MakeIntensityImage, NullImageHasNoFormatAndIsRejected) {
    // A default-constructed bitmap has no pixels to read; the call must refuse it with the same
    // text as an unsupported format, not with a failure of its own.
    const Bitmap bmp;
    Range range(17, 42);
    EXPECT_EQ(TqMessageOf([&] { ToneEngine::MakeIntensityImage(bmp, range); }), kRejected);
    EXPECT_EQ(range, Range(17, 42));
}

struct ConstantCase {
    std::string name;
    PixelFormat format;
    int width;
    int height;
    std::vector<Pixel> pixels;  // cycled over the image
    // The one brightness that the pixels share, expected at both ends of the range after the
    // failure.
    int intensity;
    // Test names and failure output show the row's name, not its bytes.
    friend void PrintTo(const ConstantCase& c, std::ostream* os) { *os << c.name; }
};

class ConstantBrightness : public ::testing::TestWithParam<ConstantCase> {};

TEST_P(ConstantBrightness, FailsAfterWritingRange) {
    const ConstantCase& c = GetParam();
    Bitmap bmp(c.width, c.height, c.format);
    // The counter runs on across rows, so the pattern does not restart at a row's start: three
    // pixels over a 2x2 image give 0, 1, 2, 0.
    std::size_t i = 0;
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            SetPixel(bmp, x, y, c.pixels[i++ % c.pixels.size()]);
        }
    }
    // The padding differs from the brightness of each case, so reading it would widen the range
    // and suppress the expected error.
    FillPadding(bmp, 0x5A);
    const uint64_t before = Hash(bmp);
    Range range(-7, -7);
    EXPECT_EQ(TqMessageOf([&] { ToneEngine::MakeIntensityImage(bmp, range); }), kConstant);
    EXPECT_EQ(range, Range(c.intensity, c.intensity));
    EXPECT_EQ(Hash(bmp), before);
    EXPECT_FALSE(bmp.IsLocked());
}

// Different colours can still be constant brightness: {0, 0, 255} and {255, 0, 0} both have 255 as
// their largest byte. In OnePixel32 the fourth byte of 200 exceeds the expected 9 and must be
// ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConstantBrightness,
    ::testing::Values(
        ConstantCase{"OnePixel24", PixelFormat::Format24bppRgb, 1, 1, {{9, 80, 3, 0}}, 80},
        ConstantCase{"OnePixel32", PixelFormat::Format32bppRgb, 1, 1, {{9, 8, 3, 200}}, 9},
        ConstantCase{"OnePixelIndexed", PixelFormat::Format8bppIndexed, 1, 1, {{77}}, 77},
        ConstantCase{"RedAndBlue24",
                     PixelFormat::Format24bppRgb,
                     3,
                     2,
                     {{0, 0, 255, 0}, {255, 0, 0, 0}},
                     255},
        ConstantCase{"RedAndBlueArgbAlphaVaries",
                     PixelFormat::Format32bppArgb,
                     2,
                     2,
                     {{0, 0, 255, 0}, {255, 0, 0, 255}, {0, 0, 255, 13}},
                     255},
        ConstantCase{"AllBlackPArgb", PixelFormat::Format32bppPArgb, 4, 3, {{0, 0, 0, 255}}, 0},
        ConstantCase{"IndexedAllThree", PixelFormat::Format8bppIndexed, 5, 2, {{3}}, 3}),
    [](const auto& p) { return p.param.name; });

TEST(MakeIntensityImage, TwoIntensitiesGiveTheirRangeAndTwoBins) {
    for (PixelFormat format : kAcceptedFormats) {
        SCOPED_TRACE(FormatName(format));
        Bitmap bmp(7, 5, format);
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 7; ++x) {
                // Of the 35 pixels 12 are bright and 23 dark. The largest bytes are 200 and 10 in
                // the colour formats, the same as the two indices, so one set of expectations
                // serves both kinds.
                const bool bright = (x + y) % 3 == 0;
                SetPixel(bmp, x, y,
                         IsColour(format) ? (bright ? Pixel{200, 30, 199, 0} : Pixel{4, 10, 0, 0})
                                          : (bright ? Pixel{200} : Pixel{10}));
            }
        }
        Range range;
        const auto intensity = ToneEngine::MakeIntensityImage(bmp, range);
        EXPECT_EQ(range, Range(10, 200));
        const auto histogram = ToneEngine::MakeHistogram(intensity);
        EXPECT_EQ(std::count_if(histogram.begin(), histogram.end(), [](int v) { return v != 0; }),
                  2);
        EXPECT_GT(histogram[10], 0);
        EXPECT_GT(histogram[200], 0);
        // The sum equals 7 * 5, so each pixel was counted once and no padding was counted.
        EXPECT_EQ(std::accumulate(histogram.begin(), histogram.end(), 0), 35);
    }
}

TEST(MakeIntensityImage, IndexedTakesTheIndexNotThePaletteColour) {
    Bitmap bmp(4, 2, PixelFormat::Format8bppIndexed);
    // The palette is changed as a copy and set back. Taking brightness from it would give 255 for
    // the first row and 0 for the second instead of 3 and 9.
    auto palette = bmp.Palette();
    palette[3] = 0xFFFFFFFFu;  // index 3 shows white
    palette[9] = 0xFF000000u;  // index 9 shows black
    bmp.SetPalette(palette);
    for (int x = 0; x < 4; ++x) {
        SetPixel(bmp, x, 0, {3});
        SetPixel(bmp, x, 1, {9});
    }
    Range range;
    const auto intensity = ToneEngine::MakeIntensityImage(bmp, range);
    EXPECT_EQ(ToVector(intensity), (std::vector<uint8_t>{3, 3, 3, 3, 9, 9, 9, 9}));
    EXPECT_EQ(range, Range(3, 9));
    EXPECT_EQ(bmp.Palette(), palette);
}

TEST(MakeIntensityImage, FourthByteIsNeverConsulted) {
    for (PixelFormat format : {PixelFormat::Format32bppRgb, PixelFormat::Format32bppArgb,
                               PixelFormat::Format32bppPArgb}) {
        SCOPED_TRACE(FormatName(format));
        Bitmap bmp(2, 1, format);
        SetPixel(bmp, 0, 0, {10, 20, 40, 0});  // alpha 0: intensity still 40
        SetPixel(bmp, 1, 0, {1, 2, 3, 255});   // alpha 255 is not an intensity
        Range range;
        const auto intensity = ToneEngine::MakeIntensityImage(bmp, range);
        EXPECT_EQ(ToVector(intensity), (std::vector<uint8_t>{40, 3}));
        EXPECT_EQ(range, Range(3, 40));
    }
}

// A lock held elsewhere is a state error, not a refused argument: it is reported behind code 2,
// and the holder's lock is neither taken over nor released.
TEST(MakeIntensityImage, SourceLockedElsewhereFailsWithCodeTwoAndKeepsTheLock) {
    Bitmap bmp(3, 3, PixelFormat::Format24bppRgb);
    SetPixel(bmp, 0, 0, {1, 2, 3, 0});
    Range range(5, 6);
    {
        // The lock belongs to this block; its end releases it, so the second half of the test can
        // show that the failed call left nothing behind.
        const BitmapLock held(bmp, ImageLockMode::ReadWrite);
        EXPECT_EQ(TqMessageOf([&] { ToneEngine::MakeIntensityImage(bmp, range); }),
                  "2:Failed to load the image file:" + AlreadyLockedMessage(bmp));
        EXPECT_EQ(range, Range(5, 6));
        EXPECT_TRUE(bmp.IsLocked());
    }
    EXPECT_FALSE(bmp.IsLocked());
    // The same call now succeeds. The pixels that were not set are black, hence the lower end of
    // 0, and the set one has 3 as its largest byte.
    ToneEngine::MakeIntensityImage(bmp, range);
    EXPECT_EQ(range, Range(0, 3));
}

TEST(MakeIntensityImage, NarrowRowsAreReadAtPixelSteps) {
    // Widths 1 to 3 of 24-bit rows end in 3, 2 and 3 trailing bytes; a 255 sentinel there would
    // raise the upper end and shift every later pixel if taken for pixel bytes.
    for (int width = 1; width <= 3; ++width) {
        SCOPED_TRACE(width);
        Bitmap bmp(width, 3, PixelFormat::Format24bppRgb);
        // The stride must exceed the pixel bytes, or there would be no trailing byte to hold the
        // sentinel and the test would prove nothing.
        ASSERT_GT(bmp.Stride(), width * 3);
        std::vector<uint8_t> expected;
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < width; ++x) {
                // The values grow by 20 in reading order, so a skipped or shifted pixel shows. The
                // largest, at width 3, is 10 + 20 * 8 = 170 and fits a byte; the neighbours v / 2
                // and 1 stay below it.
                const auto v = static_cast<uint8_t>(10 + 20 * (x + width * y));
                SetPixel(bmp, x, y, {static_cast<uint8_t>(v / 2), v, 1, 0});
                expected.push_back(v);
            }
        }
        FillPadding(bmp, 255);
        Range range;
        EXPECT_EQ(ToVector(ToneEngine::MakeIntensityImage(bmp, range)), expected);
        // The last pixel written is the brightest, because the values rise in reading order.
        EXPECT_EQ(range, Range(10, expected.back()));
    }
}

}  // namespace
