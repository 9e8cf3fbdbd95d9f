/*
 * Compares the application of a tone curve to a bitmap, byte by byte, with a plain reference
 * formula. The parameterised tests build an image in a given pixel format, run it through
 * ApplyEnhanceCurve or its in-place form, and hold the result against ReferenceApply or against
 * literal pixel values. A hash taken before the call and compared after it shows that the source
 * was left alone. Further tests pin down what surrounds the arithmetic: fourth bytes, palettes,
 * trailing bytes, curve length, locks held elsewhere, formats that are passed through and the null
 * image.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numeric>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "EngineTestSupport.h"
#include "engine/ApplyCurve.h"

namespace {

using namespace EngineTest;
using Tq::Application::EnhanceCurve;
using Tq::Application::Engine::ApplyEnhanceCurve;
using Tq::Application::Engine::ApplyEnhanceCurveInPlace;
using Tq::Raster::BitmapLock;
using Tq::Raster::ImageLockMode;

// Entry i holds i, so the scale factor curve[m] / m is exactly 1 and pixels keep their bytes.
// Tests change single entries of it to isolate one effect.
EnhanceCurve Identity() {
    EnhanceCurve c(256);
    std::iota(c.begin(), c.end(), 0.0);
    return c;
}

// For colour pixels the curve is read at the brightest byte only, so just the pixels whose
// brightest byte equals `index` change. The index is not checked and must stay below 256.
EnhanceCurve IdentityWith(std::size_t index, double value) {
    EnhanceCurve c = Identity();
    c[index] = value;
    return c;
}

// Curves of every kind the table must reproduce: below 0, above 255, exact halves (where the
// order of the float64 operations decides the rounding), and values far beyond int32.
std::vector<EnhanceCurve> RandomCurves(std::mt19937& rng) {
    // The generator comes in by reference and moves on, so a second call gives other curves while
    // a fixed seed keeps the run repeatable.
    std::vector<EnhanceCurve> curves;
    std::uniform_real_distribution<double> wide(-300.0, 600.0);
    std::uniform_int_distribution<int> whole(-20, 300);
    std::uniform_int_distribution<int> kind(0, 9);
    for (int n = 0; n < 6; ++n) {
        EnhanceCurve c(256);
        for (auto& v : c) {
            // Ten equally likely draws: one in ten each for halves, large values and extreme
            // values, the remaining seven for ordinary ones.
            switch (kind(rng)) {
                case 0:
                    // A whole number plus 0.5 is exact in a double, so the entry lies precisely on
                    // a rounding boundary, from -19.5 to 300.5.
                    v = whole(rng) + 0.5;
                    break;
                case 1:
                    // Reaches up to 6e14 in size, while int32 ends near 2.1e9, so converting to an
                    // integer before clamping would go wrong.
                    v = wide(rng) * 1e12;
                    break;
                case 2:
                    // A second draw picks the sign evenly. Half of the largest double stays finite
                    // when divided by m and multiplied by a byte no larger than m.
                    v = (kind(rng) < 5 ? -1.0 : 1.0) * std::numeric_limits<double>::max() / 2;
                    break;
                default:
                    v = wide(rng);
            }
        }
        curves.push_back(std::move(c));
    }
    // A rising curve with halves everywhere.
    EnhanceCurve halves(256);
    // Even i give a half (2 gives 3.5) and odd i a whole number (1 gives 2.0). From i = 170, which
    // gives 255.5, the brightest byte needs the clamp.
    for (std::size_t i = 0; i < 256; ++i) {
        halves[i] = static_cast<double>(i) * 1.5 + 0.5;
    }
    curves.push_back(std::move(halves));
    return curves;
}

// The parameter is the pixel format, so each test of this fixture runs once per accepted format.
class ApplyMatchesFormula : public ::testing::TestWithParam<PixelFormat> {};

// Every (brightest byte, other byte) pair once, with the brightest byte in each channel
// position: the table behind the fast pass is checked entry by entry against the formula.
TEST_P(ApplyMatchesFormula, EveryBytePair) {
    const PixelFormat format = GetParam();
    std::mt19937 rng(21);
    const int width = 257;  // odd, so 24-bit and 8-bit rows have trailing bytes
    // Three blocks of 256 rows, one block per channel position. Within a block the row number is
    // the brightest byte m.
    Bitmap bmp(width, 3 * 256, format);
    FillRandom(bmp, rng);  // random alpha, fourth bytes and trailing bytes
    for (int position = 0; position < 3; ++position) {
        for (int m = 0; m < 256; ++m) {
            const int y = position * 256 + m;
            for (int x = 0; x < width; ++x) {
                // Starting from the random pixel keeps its fourth byte, which the three
                // assignments below do not touch.
                Pixel p = GetPixel(bmp, x, y);
                // Columns 0 to m run through all values the other byte can take without exceeding
                // m; the remaining columns repeat m. For m = 10, column 4 gives 4 and column 200
                // gives 10.
                const int c = std::min(x, m);
                p[static_cast<std::size_t>(position)] = static_cast<uint8_t>(m);
                p[static_cast<std::size_t>((position + 1) % 3)] = static_cast<uint8_t>(c);
                // The third byte runs the same values backwards and never exceeds m, so m stays
                // the maximum. With m = 200 and c = 50 it is 150.
                p[static_cast<std::size_t>((position + 2) % 3)] = static_cast<uint8_t>(m - c);
                if (!IsColour(format)) {
                    // An indexed pixel stores only p[0], so the triple above does not matter and
                    // each row holds all 256 indices. Column 256 wraps round to 0.
                    p[0] = static_cast<uint8_t>(x % 256);
                }
                SetPixel(bmp, x, y, p);
            }
        }
    }
    const uint64_t before = Hash(bmp);
    for (const EnhanceCurve& curve : RandomCurves(rng)) {
        EXPECT_TRUE(SameBytes(ReferenceApply(bmp, curve), ApplyEnhanceCurve(bmp, curve)));
    }
    EXPECT_EQ(Hash(bmp), before);
    // Both the source's bytes and its lock state must be as before, since the caller goes on using
    // the image.
    EXPECT_FALSE(bmp.IsLocked());
}

// Random images of odd and even widths, with random bytes everywhere (alpha, padding), and
// tall enough to span several of the copy's row bands, in both the copying and the in-place
// form.
TEST_P(ApplyMatchesFormula, RandomImages) {
    const PixelFormat format = GetParam();
    // A seed per format gives each format its own images and curves, yet the same ones on each
    // run.
    std::mt19937 rng(static_cast<unsigned>(format) + 100);
    for (auto [width, height] : {std::pair{1, 1}, std::pair{1, 5}, std::pair{2, 3}, std::pair{3, 2},
                                 std::pair{5, 7}, std::pair{31, 9}, std::pair{64, 4},
                                 std::pair{333, 17}, std::pair{1031, 3}, std::pair{1031, 71}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        Bitmap bmp(width, height, format);
        FillRandom(bmp, rng);
        if (!IsColour(format)) {
            auto palette = bmp.Palette();
            // A shuffled palette has no relation between index and brightness, so only the index
            // itself can explain the expected result.
            std::shuffle(palette.begin(), palette.end(), rng);
            bmp.SetPalette(palette);
        }
        bmp.SetMetadata(std::make_shared<Tq::Raster::ImageMetadata>());
        // Taken after SetPalette because the hash covers the palette; taken earlier it would
        // differ at the end without any fault of the call.
        const uint64_t before = Hash(bmp);
        for (const EnhanceCurve& curve : RandomCurves(rng)) {
            const Bitmap expected = ReferenceApply(bmp, curve);
            EXPECT_TRUE(SameBytes(expected, ApplyEnhanceCurve(bmp, curve)));
            // The in-place form overwrites its argument, so it gets a copy and bmp stays usable
            // for the next curve.
            Bitmap inPlace(bmp);
            ApplyEnhanceCurveInPlace(inPlace, curve);
            EXPECT_TRUE(SameBytes(expected, inPlace));
        }
        EXPECT_EQ(Hash(bmp), before);
    }
}

// For m above 0 the factor m / m is exactly 1.0, so no byte can move by rounding. Equality can
// therefore be demanded for random bytes in all accepted formats.
TEST_P(ApplyMatchesFormula, IdentityCurveGivesEqualCopy) {
    std::mt19937 rng(3);
    Bitmap bmp(37, 11, GetParam());
    FillRandom(bmp, rng);
    EXPECT_TRUE(SameBytes(bmp, ApplyEnhanceCurve(bmp, Identity())));
}

TEST_P(ApplyMatchesFormula, BlackStaysBlackUnderEveryCurve) {
    Bitmap bmp(3, 1, GetParam());
    SetPixel(bmp, 0, 0, {0, 0, 0, 77});
    // The entries other than 0 hold 200, so a read at a wrong index would show as a value other
    // than the expected 0 or 100.
    EnhanceCurve curve(256, 200.0);
    curve[0] = 100.0;
    const Bitmap out = ApplyEnhanceCurve(bmp, curve);
    // A black colour pixel has m = 0 and no scale factor, so its channels stay 0 and curve[0] is
    // ignored. PixelIs compares only the bytes the format has, so the 77 counts for 32-bit formats
    // alone.
    if (IsColour(GetParam())) {
        EXPECT_TRUE(PixelIs(out, 0, 0, {0, 0, 0, 77}));
    } else {
        EXPECT_TRUE(PixelIs(out, 0, 0, {100}));  // an index goes through the curve itself
    }
}

INSTANTIATE_TEST_SUITE_P(AllAccepted, ApplyMatchesFormula, ::testing::ValuesIn(kAcceptedFormats),
                         [](const auto& p) { return FormatName(p.param); });

// One row of the table below: the identity curve with entry `index` set to `value`, and a pixel
// before and after. The brightest byte of `in` has to equal `index`, or the altered entry would
// never be read. Pixel bytes stand in memory order: blue, green, red, fourth.
struct PixelCase {
    std::string name;
    std::size_t index;
    double value;
    Pixel in;
    Pixel out;
    // Test names and failure output show the row's name, not its bytes.
    friend void PrintTo(const PixelCase& c, std::ostream* os) { *os << c.name; }
};

class ApplyOnePixel : public ::testing::TestWithParam<PixelCase> {};

TEST_P(ApplyOnePixel, InEveryColourFormat) {
    const PixelCase& c = GetParam();
    for (PixelFormat format : kAcceptedFormats) {
        // Indexed images use the curve value directly instead of a scale factor, so these
        // expectations do not hold for them.
        if (!IsColour(format)) {
            continue;
        }
        SCOPED_TRACE(FormatName(format));
        Bitmap bmp(1, 1, format);
        SetPixel(bmp, 0, 0, c.in);
        const Bitmap out = ApplyEnhanceCurve(bmp, IdentityWith(c.index, c.value));
        EXPECT_TRUE(PixelIs(out, 0, 0, c.out));
    }
}

// The factor is value / index. "Doubled" has 200 / 100 = 2, so 50 becomes 100. "Saturated" has 300
// / 100 = 3: 100 becomes 300 and is clamped to 255 while 50 becomes 150, as each channel is
// clamped by itself and the hue may shift. "Negative" has -0.05, which puts both non-zero channels
// below 0 and so at 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ApplyOnePixel,
    ::testing::Values(
        PixelCase{"Doubled", 100, 200.0, {100, 50, 0, 9}, {200, 100, 0, 9}},
        PixelCase{"Saturated", 100, 300.0, {100, 50, 0, 9}, {255, 150, 0, 9}},
        PixelCase{"Negative", 100, -5.0, {100, 50, 0, 9}, {0, 0, 0, 9}},
        PixelCase{"BrightestChannelAnywhere", 100, 200.0, {0, 50, 100, 0}, {0, 100, 200, 0}},
        // 7 * (30.5 / 7) is 30.499999999999996: the brightest byte is not
        // curve[m] rounded.
        PixelCase{"ScaleFactorFirstForBrightest", 7, 30.5, {7, 7, 7, 0}, {30, 30, 30, 0}},
        // 7 * (91.5 / 21) is 30.499999999999996, (7 * 91.5) / 21 would be 30.5.
        PixelCase{"ScaleFactorFirstForOthers", 21, 91.5, {7, 21, 0, 0}, {30, 91, 0, 0}},
        PixelCase{"HugeValue", 255, 1e300, {1, 2, 255, 0}, {255, 255, 255, 0}},
        PixelCase{"HugeNegative", 255, -1e300, {1, 2, 255, 0}, {0, 0, 0, 0}},
        // 0 * inf is NaN, which rounds to 0; nothing is undefined.
        PixelCase{"Infinite",
                  255,
                  std::numeric_limits<double>::infinity(),
                  {0, 2, 255, 0},
                  {0, 255, 255, 0}},
        PixelCase{"NotANumber",
                  255,
                  std::numeric_limits<double>::quiet_NaN(),
                  {0, 2, 255, 0},
                  {0, 0, 0, 0}}),
    [](const auto& p) { return p.param.name; });

TEST(ApplyEnhanceCurve, FourthByteKeepsItsValue) {
    for (PixelFormat format : {PixelFormat::Format32bppRgb, PixelFormat::Format32bppArgb,
                               PixelFormat::Format32bppPArgb}) {
        SCOPED_TRACE(FormatName(format));
        Bitmap bmp(4, 1, format);
        // The brightest byte is 40 and curve[40] is 80, so the factor is 2 for the first three
        // pixels. Their fourth bytes cover both ends and a value smaller than the colours, which
        // must not limit the result even in the premultiplied format.
        SetPixel(bmp, 0, 0, {10, 20, 40, 0});
        SetPixel(bmp, 1, 0, {10, 20, 40, 255});
        SetPixel(bmp, 2, 0, {10, 20, 40, 7});
        // A black pixel has no scale factor to apply, so its fourth byte is checked separately.
        SetPixel(bmp, 3, 0, {0, 0, 0, 0x5A});
        EnhanceCurve doubling(256);
        for (std::size_t i = 0; i < 256; ++i) {
            doubling[i] = 2.0 * static_cast<double>(i);
        }
        const Bitmap out = ApplyEnhanceCurve(bmp, doubling);
        EXPECT_TRUE(PixelIs(out, 0, 0, {20, 40, 80, 0}));
        EXPECT_TRUE(PixelIs(out, 1, 0, {20, 40, 80, 255}));
        EXPECT_TRUE(PixelIs(out, 2, 0, {20, 40, 80, 7}));
        EXPECT_TRUE(PixelIs(out, 3, 0, {0, 0, 0, 0x5A}));
    }
}

TEST(ApplyEnhanceCurve, IndexedMapsIndicesAndKeepsPalette) {
    Bitmap bmp(5, 2, PixelFormat::Format8bppIndexed);
    auto palette = bmp.Palette();
    // If the colour shown were used, index 3 would count as 255. The expected 41 comes from
    // curve[3] alone.
    palette[3] = 0xFFFFFFFFu;  // index 3 shows white
    bmp.SetPalette(palette);
    for (int x = 0; x < 5; ++x) {
        SetPixel(bmp, x, 0, {3});
        SetPixel(bmp, x, 1, {200});
    }
    FillPadding(bmp, 0xAB);
    EnhanceCurve curve = Identity();
    curve[3] = 40.5;     // rounds half away from zero
    curve[200] = 999.0;  // clamped
    const Bitmap out = ApplyEnhanceCurve(bmp, curve);
    for (int x = 0; x < 5; ++x) {
        EXPECT_TRUE(PixelIs(out, x, 0, {41}));
        EXPECT_TRUE(PixelIs(out, x, 1, {255}));
    }
    // The indices change but the palette does not, neither in the result nor in the source.
    EXPECT_EQ(out.Palette(), palette);
    EXPECT_EQ(bmp.Palette(), palette);
}

// Trailing bytes hold a sentinel; an inverting curve would change them if they were taken for
// pixels. The copy keeps them as they were, like a full copy does.
TEST(ApplyEnhanceCurve, TrailingBytesAreNeitherPixelsNorLost) {
    // The sentinel 0xAB is 171 and would turn into 84 if the curve reached it.
    EnhanceCurve inverting(256);
    for (std::size_t i = 0; i < 256; ++i) {
        inverting[i] = 255.0 - static_cast<double>(i);
    }
    for (PixelFormat format : {PixelFormat::Format24bppRgb, PixelFormat::Format8bppIndexed}) {
        for (int width = 1; width <= 3; ++width) {
            SCOPED_TRACE(FormatName(format) + " width " + std::to_string(width));
            Bitmap bmp(width, 4, format);
            // Rows of 3, 6 and 9 bytes or 1, 2 and 3 bytes are not multiples of four. Without
            // trailing bytes the checks below would pass without testing anything, so the test
            // stops here.
            ASSERT_GT(bmp.Stride(), width * PixelSize(format));
            for (int y = 0; y < 4; ++y) {
                for (int x = 0; x < width; ++x) {
                    // The first byte differs for each pixel, so mixed-up rows or columns would
                    // show. Its largest value is 30 * 2 + 5 * 3 + 60 = 135, so the cast loses
                    // nothing.
                    SetPixel(bmp, x, y, {static_cast<uint8_t>(30 * x + 5 * y + 60), 50, 10, 0});
                }
            }
            FillPadding(bmp, 0xAB);
            const uint64_t before = Hash(bmp);
            const Bitmap out = ApplyEnhanceCurve(bmp, inverting);
            EXPECT_TRUE(SameBytes(ReferenceApply(bmp, inverting), out));
            const int rowBytes = width * PixelSize(format);
            for (int y = 0; y < 4; ++y) {
                for (int i = rowBytes; i < out.Stride(); ++i) {
                    // Checks the sentinel directly, so the result does not rest on the reference
                    // copy alone.
                    EXPECT_EQ(out.Bits()[static_cast<std::size_t>(y * out.Stride() + i)], 0xAB);
                }
            }
            EXPECT_EQ(Hash(bmp), before);
        }
    }
}

TEST(ApplyEnhanceCurve, CopyCarriesPaletteAndMetadata) {
    Bitmap bmp(3, 3, PixelFormat::Format32bppArgb);
    auto metadata = std::make_shared<Tq::Raster::ImageMetadata>();
    metadata->exif = {'M', 'M', 0, '*'};
    bmp.SetMetadata(metadata);
    const Bitmap out = ApplyEnhanceCurve(bmp, Identity());
    EXPECT_EQ(out.Metadata(), bmp.Metadata());
    // The copy is handed over unlocked, so the caller can lock it at once.
    EXPECT_FALSE(out.IsLocked());
}

TEST(ApplyEnhanceCurve, OnlyTheFirst256EntriesAreRead) {
    std::mt19937 rng(8);
    Bitmap bmp(9, 9, PixelFormat::Format24bppRgb);
    FillRandom(bmp, rng);
    EnhanceCurve longer = Identity();
    // Resizing keeps the first 256 entries and appends 44 of -1000; using one of those would drive
    // pixels to 0.
    longer.resize(300, -1000.0);
    EXPECT_TRUE(SameBytes(bmp, ApplyEnhanceCurve(bmp, longer)));
}

// A curve too short to read is reported, behind code 6, instead of being read past its end.
TEST(ApplyEnhanceCurve, ShortCurveFailsWithCodeSix) {
    Bitmap bmp(2, 2, PixelFormat::Format32bppRgb);
    SetPixel(bmp, 0, 0, {1, 2, 3, 4});
    const uint64_t before = Hash(bmp);
    // One entry short, the closest length that must be refused.
    const EnhanceCurve shortCurve(255, 1.0);
    // TqMessageOf gives an empty string when nothing is thrown, so a call that wrongly succeeds
    // fails here too.
    EXPECT_EQ(TqMessageOf([&] { ApplyEnhanceCurve(bmp, shortCurve); }),
              "6:Failed to apply the enhance curve:The enhance curve has fewer than 256 entries.");
    EXPECT_EQ(Hash(bmp), before);
    // The failing call must not leave the image locked, or later use of it would fail as well.
    EXPECT_FALSE(bmp.IsLocked());
}

TEST(ApplyEnhanceCurve, SourceLockedElsewhereFailsWithCodeSixAndKeepsTheLock) {
    Bitmap bmp(2, 2, PixelFormat::Format24bppRgb);
    SetPixel(bmp, 1, 1, {9, 8, 7, 0});
    const uint64_t before = Hash(bmp);
    {
        // The inner scope ends this lock before the checks that follow it. AlreadyLockedMessage
        // also needs the lock in place, because it gets its text by trying a second one.
        const BitmapLock held(bmp, ImageLockMode::ReadOnly);
        EXPECT_EQ(TqMessageOf([&] { ApplyEnhanceCurve(bmp, Identity()); }),
                  "6:Failed to apply the enhance curve:" + AlreadyLockedMessage(bmp));
        // The failed call may give up only locks it took itself, never the one held here.
        EXPECT_TRUE(bmp.IsLocked());
    }
    EXPECT_FALSE(bmp.IsLocked());
    EXPECT_EQ(Hash(bmp), before);
    // Once the other lock is gone, the same call works, so the failure left nothing behind.
    EXPECT_TRUE(SameBytes(bmp, ApplyEnhanceCurve(bmp, Identity())));
}

class ApplyRejected : public ::testing::TestWithParam<PixelFormat> {};

// Formats the engine does not work on come back as an unchanged copy.
TEST_P(ApplyRejected, GivesUnchangedCopy) {
    std::mt19937 rng(4);
    Bitmap bmp(5, 3, GetParam());
    FillRandom(bmp, rng);
    // All entries are 0, so a pixel the curve did reach would turn to 0 and differ from the random
    // source.
    EnhanceCurve inverting(256, 0.0);
    const Bitmap out = ApplyEnhanceCurve(bmp, inverting);
    EXPECT_TRUE(SameBytes(bmp, out));
    EXPECT_FALSE(bmp.IsLocked());
}

// The pass still locks both images, so a source held elsewhere fails as for any format.
TEST_P(ApplyRejected, LockedElsewhereFailsWithCodeSix) {
    Bitmap bmp(5, 3, GetParam());
    // Stays alive to the end of the test, so the last check still sees the image locked.
    const BitmapLock held(bmp, ImageLockMode::ReadOnly);
    EXPECT_EQ(TqMessageOf([&] { ApplyEnhanceCurve(bmp, Identity()); }),
              "6:Failed to apply the enhance curve:" + AlreadyLockedMessage(bmp));
    EXPECT_TRUE(bmp.IsLocked());
}

INSTANTIATE_TEST_SUITE_P(AllRejected, ApplyRejected, ::testing::ValuesIn(kRejectedFormats),
                         [](const auto& p) { return FormatName(p.param); });

TEST(ApplyEnhanceCurve, NullImageGivesNullImage) {
    // A null image is a valid input that yields a null image, not an exception.
    EXPECT_TRUE(ApplyEnhanceCurve(Bitmap(), Identity()).IsNull());
}

}  // namespace
