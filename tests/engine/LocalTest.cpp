// The local method: tiles, their curves, the bilinear blend, hue, seams and threads.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/ApplyCurve.h"
#include "engine/Curves.h"
#include "engine/InPlace.h"
#include "engine/LocalCurves.h"
#include "engine/ToneEngine.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/ThreadsPerImage.h"

namespace {

using namespace EngineTest;
using Tq::Application::CurveShape;
using Tq::Application::EnhanceCurve;
using Tq::Application::Histogram;
using Tq::Application::TileGrid;
using Tq::Application::ToneEngine;
namespace Engine = Tq::Application::Engine;

// The brightness that picks a curve entry: the largest colour byte, or the index for the indexed
// format. The fourth byte plays no part.
uint8_t IntensityAt(const Bitmap& b, int x, int y) {
    const Pixel p = GetPixel(b, x, y);
    return IsColour(b.Format()) ? std::max({p[0], p[1], p[2]}) : p[0];
}

// One axis of the blend, written out plainly: the pixel's centre against the tiles' centres.
struct Blend {
    // Tile indices on one axis, with the second one's share in weight, from 0 up to but not
    // including 1. When both indices are equal a single tile decides.
    int first;
    int second;
    double weight;
};
// With size 10 and count 3 the tiles begin at 0, 3 and 6 and their centres are 1.5, 4.5 and 8.
// Position 6 is measured at 6.5, between the last two, so the result is {1, 2, 2 / 3.5}.
Blend BlendAt(int size, int count, int position) {
    // The product is formed in 64 bits so that a large size times a tile number cannot overflow;
    // the division then rounds down.
    const auto begin = [&](int j) { return static_cast<int>(int64_t{size} * j / count); };
    const auto centre = [&](int j) { return (begin(j) + begin(j + 1)) * 0.5; };
    const double at = position + 0.5;
    if (at <= centre(0)) {
        return {0, 0, 0.0};
    }
    // Together with the test above this settles a single tile completely, since its one centre is
    // both the first and the last. The loop below therefore has a next centre to look at and stops
    // before the last tile.
    if (at >= centre(count - 1)) {
        return {count - 1, count - 1, 0.0};
    }
    int j = 0;
    while (centre(j + 1) <= at) {
        ++j;
    }
    return {j, j + 1, (at - centre(j)) / (centre(j + 1) - centre(j))};
}

// The local method as plainly as it can be written: count each tile, make its curve, blend
// the four curves around each pixel and scale the pixel's bytes.
Bitmap ReferenceLocal(const Bitmap& bmp, Range limits, TileGrid grid, CurveShape shape) {
    const int w = bmp.Width();
    const int h = bmp.Height();
    // A tile must hold at least one pixel, so the grid is cut to the picture's size: 64 x 64 tiles
    // on 5 x 3 pixels become 5 x 3.
    const int cols = std::clamp(grid.columns, 1, w);
    const int rows = std::clamp(grid.rows, 1, h);
    const auto tileOf = [](int size, int count, int position) {
        int j = 0;
        // The end of tile j is excluded: with size 10 and count 3, tile 0 ends at 3, so position 3
        // belongs to tile 1. The formula has to match the tile borders in BlendAt, or counts and
        // centres would describe different tiles.
        while (static_cast<int>(int64_t{size} * (j + 1) / count) <= position) {
            ++j;
        }
        return j;
    };
    std::vector<std::vector<int32_t>> counts(static_cast<std::size_t>(cols * rows),
                                             std::vector<int32_t>(256, 0));
    // Uneven division gives tiles of different sizes, so each curve needs its own pixel count and
    // not the picture's total divided by the number of tiles.
    std::vector<int32_t> pixels(static_cast<std::size_t>(cols * rows), 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const auto t = static_cast<std::size_t>(tileOf(h, rows, y) * cols + tileOf(w, cols, x));
            ++counts[t][IntensityAt(bmp, x, y)];
            ++pixels[t];
        }
    }
    std::vector<EnhanceCurve> curves;
    for (std::size_t t = 0; t < counts.size(); ++t) {
        curves.push_back(Engine::MakeLumoraCurve(pixels[t], counts[t], limits, shape));
    }
    // Starting from a copy carries over what SetPixel does not write, such as the padding.
    Bitmap out(bmp);
    for (int y = 0; y < h; ++y) {
        const Blend down = BlendAt(h, rows, y);
        for (int x = 0; x < w; ++x) {
            const Blend across = BlendAt(w, cols, x);
            const uint8_t m = IntensityAt(bmp, x, y);
            // The four curves are read at this pixel's own level, not at the levels of the
            // neighbouring tiles, so the blend mixes results and not brightness.
            const auto curve = [&](int row, int col) {
                return curves[static_cast<std::size_t>(row * cols + col)][m];
            };
            const double a = curve(down.first, across.first);
            const double b = curve(down.first, across.second);
            const double c = curve(down.second, across.first);
            const double d = curve(down.second, across.second);
            // First across within the upper and lower pair of tiles, then down between the two.
            // With a weight of 0 a finite pair gives exactly its first value, so a pixel beyond
            // the outer centres takes one tile's result unmixed.
            const double upper = a + across.weight * (b - a);
            const double lower = c + across.weight * (d - c);
            const double v = upper + down.weight * (lower - upper);
            const Range bytes(0, 255);
            const auto byte = [&](double value) {
                // The limit comes before the cast, because a value such as 260 would otherwise
                // wrap round to 4 as a byte.
                return static_cast<uint8_t>(bytes.Limit(General::Round(value)));
            };
            Pixel p = GetPixel(bmp, x, y);
            if (!IsColour(bmp.Format())) {
                p[0] = byte(v);
            } else if (m != 0) {
                // One factor for the three bytes keeps the hue: at m = 100 and v = 150 it is 1.5,
                // so a byte of 40 becomes 60. Black pixels are left out, since m = 0 would divide
                // by zero; they stay black whatever the curve says.
                const double f = v / m;
                for (int k = 0; k < 3; ++k) {
                    p[static_cast<std::size_t>(k)] = byte(p[static_cast<std::size_t>(k)] * f);
                }
            }
            SetPixel(out, x, y, p);
        }
    }
    return out;
}

Bitmap RandomImage(int w, int h, PixelFormat format, uint32_t seed) {
    std::mt19937 rng(seed);
    Bitmap bmp(w, h, format);
    FillRandom(bmp, rng);
    // A dark, uneven picture: the left half darker than the right.
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            Pixel p = GetPixel(bmp, x, y);
            for (int k = 0; k < 3; ++k) {
                // Dividing by 5 leaves 0 to 51 on the left, and by 2 leaves 0 to 127 on the right,
                // so tiles on the two sides get clearly different curves. A picture one pixel wide
                // has w / 2 = 0 and counts as the right half.
                p[static_cast<std::size_t>(k)] =
                    static_cast<uint8_t>(p[static_cast<std::size_t>(k)] / (x < w / 2 ? 5 : 2));
            }
            SetPixel(bmp, x, y, p);
        }
    }
    return bmp;
}

struct LocalCase {
    std::string name;
    int width;
    int height;
    // The grid as requested; it may ask for more tiles than the picture has pixels.
    TileGrid grid;
    friend void PrintTo(const LocalCase& c, std::ostream* os) { *os << c.name; }
};

class LocalMethodTest : public ::testing::TestWithParam<LocalCase> {};

TEST_P(LocalMethodTest, MatchesThePlainReferenceInEveryFormat) {
    const LocalCase& c = GetParam();
    for (PixelFormat format : kAcceptedFormats) {
        SCOPED_TRACE(FormatName(format));
        // The seed differs by format but is fixed, so the formats get different pictures and a
        // failure can be repeated.
        const Bitmap bmp =
            RandomImage(c.width, c.height, format, static_cast<uint32_t>(format) * 31u + 7u);
        const uint64_t before = Hash(bmp);
        for (const CurveShape shape : {CurveShape{1.0, 0.0}, CurveShape{0.6, 3.0}}) {
            for (const Range target : {Range(0, 255), Range(30, 200)}) {
                // The reference is computed once per combination and serves for both the copying
                // call and the one that works on the image itself.
                const Bitmap expected = ReferenceLocal(bmp, target, c.grid, shape);
                EXPECT_TRUE(SameBytes(ToneEngine::Local(bmp, target, c.grid, shape), expected));
                Bitmap own(bmp);
                // The application object is a temporary that ends with this statement, so the lock
                // check below sees the image after its destruction.
                Engine::PrepareLocal(own, target, c.grid, shape).ApplyAll();
                EXPECT_TRUE(SameBytes(own, expected));
                EXPECT_FALSE(own.IsLocked());
            }
        }
        EXPECT_EQ(Hash(bmp), before);
        EXPECT_FALSE(bmp.IsLocked());
    }
}

// At 1100 pixels a row makes two stretches of 512 and a rest of 76. The other cases cover uneven
// tiles, a single tile, tiles of one pixel and pictures where one axis has no neighbouring tile to
// blend with.
INSTANTIATE_TEST_SUITE_P(Shapes, LocalMethodTest,
                         ::testing::Values(LocalCase{"Default8x8", 67, 45, {8, 8}},
                                           LocalCase{"Uneven3x5", 37, 23, {3, 5}},
                                           LocalCase{"SingleTile", 37, 23, {1, 1}},
                                           LocalCase{"TilesLargerThanThePicture", 5, 3, {64, 64}},
                                           LocalCase{"OneColumn", 1, 40, {8, 8}},
                                           LocalCase{"OneRow", 40, 1, {8, 8}},
                                           LocalCase{"OnePixelWideTiles", 16, 16, {16, 16}},
                                           // Rows are blended a stretch of 512 pixels at a time.
                                           LocalCase{"WiderThanOneStretch", 1100, 7, {7, 3}}),
                         [](const auto& p) { return p.param.name; });

// With one tile the local method is the global equalisation, to the byte.
TEST(LocalMethodTest, OneTileIsTheGlobalEqualisation) {
    for (PixelFormat format : kAcceptedFormats) {
        SCOPED_TRACE(FormatName(format));
        const Bitmap bmp = RandomImage(53, 31, format, 99);
        Range range;
        // The nested call fills the range while the histogram is made; both are then passed on, so
        // the two methods work from the same counts and the same target.
        const Histogram h = ToneEngine::MakeHistogram(ToneEngine::MakeIntensityImage(bmp, range));
        for (const CurveShape shape : {CurveShape{1.0, 0.0}, CurveShape{0.7, 2.0}}) {
            EXPECT_TRUE(SameBytes(ToneEngine::Local(bmp, range, {1, 1}, shape),
                                  ToneEngine::Lumora(bmp, h, range, shape)));
        }
    }
}

TEST(LocalMethodTest, StrengthZeroLeavesThePictureAsItIs) {
    for (PixelFormat format : kAcceptedFormats) {
        const Bitmap bmp = RandomImage(40, 30, format, 5);
        // The limit is 3.0 and not zero, so it is the strength alone that must turn the method
        // into a plain copy.
        EXPECT_TRUE(SameBytes(ToneEngine::Local(bmp, {0, 255}, {8, 8}, {0.0, 3.0}), bmp))
            << FormatName(format);
    }
}

// Four flat quadrants, one tile each: a pixel beyond every centre takes its own tile's curve
// alone; along the middle row the blend moves steadily from one tile's value to the next.
TEST(LocalMethodTest, FourFlatQuadrantsBlendBetweenTheirCurves) {
    // Two tiles per axis over 40 pixels are 20 wide, with centres at 10 and 30.
    constexpr int size = 40;
    Bitmap bmp(size, size, PixelFormat::Format24bppRgb);
    const uint8_t levels[2][2] = {{40, 80}, {120, 160}};
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const uint8_t v = levels[y < size / 2 ? 0 : 1][x < size / 2 ? 0 : 1];
            // The green byte carries the level and the others are smaller, so green is the
            // brightness: level 40 gives {20, 40, 10}.
            SetPixel(bmp, x, y, {static_cast<uint8_t>(v / 2), v, static_cast<uint8_t>(v / 4), 0});
        }
    }
    const CurveShape shape{1.0, 2.0};
    const Bitmap out = ToneEngine::Local(bmp, {0, 255}, {2, 2}, shape);
    // Each tile holds 400 pixels of one level; its curve at that level, in the green byte.
    const auto own = [&](uint8_t level) {
        std::vector<int32_t> h(256, 0);
        h[level] = 400;
        return static_cast<uint8_t>(
            General::Round(Engine::MakeLumoraCurve(400, h, {0, 255}, shape)[level]));
    };
    // The corner pixels lie half a pixel from the edge, outside the centres at 10 and 30 on both
    // axes, so no other tile has a share in them.
    EXPECT_EQ(GetPixel(out, 0, 0)[1], own(40));
    EXPECT_EQ(GetPixel(out, size - 1, 0)[1], own(80));
    EXPECT_EQ(GetPixel(out, 0, size - 1)[1], own(120));
    EXPECT_EQ(GetPixel(out, size - 1, size - 1)[1], own(160));
    // The blue and red bytes keep their ratio to green.
    EXPECT_NEAR(GetPixel(out, 0, 0)[0], own(40) / 2.0, 1.0);
    // Row 5 lies above the top centres: across each flat half the pixels move steadily from the
    // left tile's curve to the right one's, at their own level.
    const auto curveAt = [&](uint8_t tileLevel, uint8_t level) {
        std::vector<int32_t> h(256, 0);
        h[tileLevel] = 400;
        return Engine::MakeLumoraCurve(400, h, {0, 255}, shape)[level];
    };
    // The halves are walked separately because the pixel level jumps from 40 to 80 at x = 20. In
    // both halves the blend runs between the same two top tiles.
    for (const auto& [x0, x1, level] : {std::tuple{0, 20, uint8_t{40}}, {20, 40, uint8_t{80}}}) {
        const double left = curveAt(40, level);
        const double right = curveAt(80, level);
        int previous = GetPixel(out, x0, 5)[1];
        for (int x = x0; x < x1; ++x) {
            const int g = GetPixel(out, x, 5)[1];
            EXPECT_GE(g, General::Round(std::min(left, right))) << x;
            EXPECT_LE(g, General::Round(std::max(left, right))) << x;
            // The product is negative just when the step goes against the direction from left to
            // right, so one check serves rising and falling curves. Zero is allowed, as rounding
            // can repeat a value.
            EXPECT_GE((g - previous) * (right - left), 0.0) << "turns back at " << x;
            previous = g;
        }
    }
}

// Every colour byte keeps its ratio to the brightest, up to the rounding of both.
TEST(LocalMethodTest, KeepsEveryHue) {
    const Bitmap bmp = RandomImage(64, 48, PixelFormat::Format32bppArgb, 17);
    const Bitmap out = ToneEngine::Local(bmp, {0, 255}, {4, 3}, {1.0, 3.0});
    for (int y = 0; y < bmp.Height(); ++y) {
        for (int x = 0; x < bmp.Width(); ++x) {
            const Pixel in = GetPixel(bmp, x, y);
            const Pixel o = GetPixel(out, x, y);
            const int m = std::max({in[0], in[1], in[2]});
            const int mo = std::max({o[0], o[1], o[2]});
            for (std::size_t k = 0; k < 3; ++k) {
                // o[k] / mo == in[k] / m, within the two roundings: |o*m - in*mo| <= m.
                EXPECT_LE(std::abs(o[k] * m - in[k] * mo), m) << x << ", " << y << " byte " << k;
            }
            // The fourth byte is carried through unscaled, although the colour bytes beside it
            // change.
            EXPECT_EQ(o[3], in[3]);
        }
    }
}

// A smooth ramp across four tiles: the step between neighbouring pixels across a tile's border
// is that of the steps just beside it (within 10 %): no seam.
TEST(LocalMethodTest, NoSeamAtTileBordersOnARamp) {
    // A width of 256 makes the index equal to x, and four tiles of 64 put the inner borders at 64,
    // 128 and 192.
    constexpr int w = 256;
    constexpr int h = 64;
    Bitmap bmp(w, h, PixelFormat::Format8bppIndexed);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            SetPixel(bmp, x, y, {static_cast<uint8_t>(x)});
        }
    }
    const Bitmap out = ToneEngine::Local(bmp, {0, 255}, {4, 2}, {1.0, 3.0});
    // The step from column x - 1 to x, averaged over the rows; x must be at least 1.
    const auto meanStep = [&](int x) {
        double sum = 0.0;
        for (int y = 0; y < h; ++y) {
            sum += std::abs(GetPixel(out, x, y)[0] - GetPixel(out, x - 1, y)[0]);
        }
        return sum / h;
    };
    for (const int border : {64, 128, 192}) {
        double beside = 0.0;
        // The columns directly next to the border are left out, so that a seam spread over them
        // would not raise the value it is measured against.
        for (const int x : {border - 3, border - 2, border + 2, border + 3}) {
            beside += meanStep(x) / 4.0;
        }
        // A flat result would have no seam either, so the ramp must still be rising here for the
        // next check to mean something.
        EXPECT_GT(beside, 0.0);
        // The extra 0.5 is for rounding to whole levels, which matters when the steps are small:
        // beside a mean step of 1 the border may differ by 0.6.
        EXPECT_LE(std::abs(meanStep(border) - beside), 0.1 * beside + 0.5) << "border " << border;
    }
}

TEST(LocalMethodTest, RejectedFormatsAreCopiedUnchanged) {
    Bitmap bmp(9, 7, PixelFormat::Format48bppRgb);
    std::mt19937 rng(1);
    FillRandom(bmp, rng);
    // Here an unsupported format is no error: the method hands back a copy, whereas the intensity
    // image throws for the formats it rejects.
    EXPECT_TRUE(SameBytes(ToneEngine::Local(bmp, {0, 255}, {8, 8}, {}), bmp));
}

TEST(LocalMethodTest, ALockedImageFailsWithTheApplyMessage) {
    Bitmap bmp = RandomImage(9, 7, PixelFormat::Format24bppRgb, 2);
    const Tq::Raster::BitmapLock held(bmp, Tq::Raster::ImageLockMode::ReadOnly);
    try {
        (void)Engine::PrepareLocal(bmp, {0, 255}, {2, 2}, {});
        // Reaching this line means that the locked image was accepted. The macro records the
        // failure and returns; it does not throw, so the handler below cannot hide it.
        FAIL() << "no error";
    } catch (const Tq::Common::TqException& e) {
        // Searching backwards from position 0 can match just at the start, so this tests for a
        // prefix. What follows the prefix is left open.
        EXPECT_EQ(std::string(e.what()).rfind(Tq::Application::Msg::rerrApplyEnhanceCurve, 0), 0u)
            << e.what();
    }
}

// Tiles counted once serve any strength and limit, and only a picture of the same size and
// layout.
TEST(LocalMethodTest, TilesCountedOnceGiveTheMethodsBytesAndFitOnlyTheirPicture) {
    const Bitmap bmp = RandomImage(61, 37, PixelFormat::Format24bppRgb, 11);
    const auto counted = Engine::CountTiles(bmp, {5, 3});
    // A null picture yields no tiles, as the last check of this test shows, so the pointer is
    // checked before it is dereferenced.
    ASSERT_NE(counted, nullptr);
    for (const CurveShape shape : {CurveShape{1.0, 0.0}, CurveShape{0.5, 2.0}}) {
        Bitmap out(bmp);
        // The same counts are used for both shapes; if applying them altered them, the second
        // round would no longer match a fresh run.
        Engine::CurveApplication(out, *counted, {10, 240}, shape).ApplyAll();
        EXPECT_TRUE(SameBytes(out, ToneEngine::Local(bmp, {10, 240}, {5, 3}, shape)));
    }
    // The first picture is one pixel narrower; the second has the same size but four bytes per
    // pixel instead of three. Either mismatch must be refused before a byte is written or a lock
    // is left behind.
    for (Bitmap other : {RandomImage(60, 37, PixelFormat::Format24bppRgb, 11),
                         RandomImage(61, 37, PixelFormat::Format32bppRgb, 11)}) {
        const uint64_t before = Hash(other);
        EXPECT_THROW(Engine::CurveApplication(other, *counted, {0, 255}, {}),
                     Tq::Common::TqException);
        EXPECT_EQ(Hash(other), before);
        EXPECT_FALSE(other.IsLocked());
    }
    EXPECT_EQ(Engine::CountTiles(Bitmap(), {8, 8}), nullptr);
}

// The blend's rounding has no branch; at the edges of the rounding (just below a half, the
// clamps, NaN) it must still give the byte of the program's one rounding. An indexed pixel at
// level m with zero weights takes the curve's value at m unchanged.
TEST(LocalBlendTest, RoundsAsTheProgramRoundsAtEveryEdge) {
    // The largest double below 0.5 is the classic trap: adding 0.5 to it gives 1.0 in double
    // arithmetic, so adding and truncating would yield 1 instead of 0. The other near-half values
    // test the same boundary further up.
    const double values[] = {-1e300,
                             -1.0,
                             -0.0,
                             0.0,
                             std::nextafter(0.5, 0.0),
                             0.5,
                             std::nextafter(1.5, 0.0),
                             1.5,
                             2.5,
                             std::nextafter(127.5, 0.0),
                             127.5,
                             std::nextafter(254.5, 0.0),
                             254.5,
                             255.0,
                             std::nextafter(255.5, 0.0),
                             256.0,
                             1e300,
                             std::numeric_limits<double>::quiet_NaN()};
    constexpr std::size_t n = std::size(values);
    std::vector<double> curve(256, 0.0);
    std::vector<uint8_t> pixels(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Pixel i has level i and so reads entry i of the curve; the entries after the listed
        // values stay 0 and are not used.
        curve[i] = values[i];
        pixels[i] = static_cast<uint8_t>(i);
    }
    // Zero offsets for both tiles, together with the same curve above and below, make the four
    // corners one tile. The blend then adds nothing, and what is left is the rounding.
    const std::vector<uint32_t> offsets(n, 0);
    const std::vector<double> weights(n, 0.0);
    Engine::Detail::BlendIndex8(pixels.data(), n, offsets.data(), offsets.data(), weights.data(),
                                {curve.data(), curve.data(), 0.0});
    for (std::size_t i = 0; i < n; ++i) {
        // The pixels were overwritten in place, so the expected byte comes from the list of values
        // and not from the pixel's former level.
        EXPECT_EQ(pixels[i], Engine::Detail::CurveByte(values[i])) << values[i];
    }
}

TEST(TileLayoutTest, CountsAreCutToThePixelsAndBlendsStayInside) {
    const Engine::TileLayout small(5, 3, {8, 8});
    EXPECT_EQ(small.columns, 5);
    EXPECT_EQ(small.rows, 3);
    const Engine::TileLayout uneven(10, 10, {3, 4});
    EXPECT_EQ(uneven.xBegin, (std::vector<int32_t>{0, 3, 6, 10}));
    // 10 * j / 4 rounded down gives 2 for 2.5 and 7 for 7.5, so the tile heights are 2, 3, 2 and 3
    // and still add up to 10.
    EXPECT_EQ(uneven.yBegin, (std::vector<int32_t>{0, 2, 5, 7, 10}));
    const Engine::BlendAxis axis = Engine::MakeBlendAxis(uneven.xBegin);
    // Centres 1.5, 4.5, 8: pixel 0 (at 0.5) and pixel 9 (at 9.5) take their tile alone.
    EXPECT_EQ(axis.first[0], 0);
    EXPECT_EQ(axis.weight[0], 0.0);
    EXPECT_EQ(axis.first[9], 2);
    EXPECT_EQ(axis.second[9], 2);
    EXPECT_EQ(axis.weight[9], 0.0);
    // Pixel 3 (at 3.5) lies two thirds of the way from centre 1.5 to 4.5.
    EXPECT_EQ(axis.first[3], 0);
    EXPECT_EQ(axis.second[3], 1);
    // (3.5 - 1.5) / (4.5 - 1.5) = 2 / 3.
    EXPECT_DOUBLE_EQ(axis.weight[3], 2.0 / 3.0);
}

class LocalThreadsTest : public ::testing::TestWithParam<PixelFormat> {};

TEST_P(LocalThreadsTest, ThreadsAndBandsGiveTheSameBytes) {
    std::mt19937 rng(static_cast<uint32_t>(GetParam()) + 3u);
    Bitmap bmp(1031, 2300, GetParam());
    FillRandom(bmp, rng);
    const TileGrid grid{7, 9};
    const CurveShape shape{0.8, 2.5};
    Bitmap one;
    {
        // The one-thread setting is confined to this block; its result is the yardstick for the
        // runs with more threads.
        const Tq::Test::ThreadsPerImage threads(1);
        one = ToneEngine::Local(bmp, {10, 250}, grid, shape);
    }
    for (const int32_t n : {2, 3, 5}) {
        const Tq::Test::ThreadsPerImage threads(n);
        // Without this check a picture too small to be split would compare one thread with one
        // thread and pass for nothing.
        ASSERT_GT(Tq::Common::SplitRows(bmp.Height(), bmp.Stride()).count, 1);
        EXPECT_TRUE(SameBytes(ToneEngine::Local(bmp, {10, 250}, grid, shape), one)) << n;
    }
    // Bands of any size in any order, as the batch hands them to its encoder.
    std::vector<std::pair<int32_t, int32_t>> bands;
    // The steps run 1, 4, 13, 40, 121, 364, 291 and so on, between 1 and 401, so the loop makes
    // progress each time. The bands are half open, meet without gaps or overlap, and the last is
    // cut to the height.
    for (int32_t y = 0, step = 1; y < bmp.Height(); y += step, step = step * 3 % 401 + 1) {
        bands.emplace_back(y, std::min(bmp.Height(), y + step));
    }
    std::shuffle(bands.begin(), bands.end(), rng);
    // The rows are changed in place, so a row covered by two bands would have its curve applied
    // twice; the bands above cover each row once.
    Bitmap banded(bmp);
    {
        // The application object lives in its own block, so it is gone before the bytes are
        // compared.
        const Engine::CurveApplication application =
            Engine::PrepareLocal(banded, {10, 250}, grid, shape);
        for (const auto& [y0, y1] : bands) {
            application.ApplyRows(y0, y1);
        }
    }
    EXPECT_TRUE(SameBytes(banded, one));
}

INSTANTIATE_TEST_SUITE_P(AcceptedFormats, LocalThreadsTest, ::testing::ValuesIn(kAcceptedFormats),
                         [](const auto& p) { return FormatName(p.param); });

}  // namespace
