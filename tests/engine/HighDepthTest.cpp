// The tone engine at 16 bits: the analysis is the 8-bit one, the curve is read between its
// entries before the one rounding, the hue and alpha are kept, and an 8-bit picture widened to
// 16 bits comes out as the 8-bit methods make it, within the last rounding.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "EngineTestSupport.h"
#include "engine/Curves.h"
#include "engine/HighDepth.h"

namespace EngineTest {
namespace {

using Tq::Application::CurveShape;
using Tq::Application::TileGrid;
using Tq::Application::ToneEngine;
namespace Engine = Tq::Application::Engine;

// The stride counts bytes, so the row offset is added to the byte pointer before the cast.
// Indexing the result then counts 16-bit samples.
uint16_t* Row16(Bitmap& bmp, int32_t y) {
    return reinterpret_cast<uint16_t*>(bmp.Bits() + static_cast<std::size_t>(y) * bmp.Stride());
}

// Gives 1 for 16 bits per pixel, 3 for 48 and 4 for 64. It holds only for formats whose channels
// are 16 bits wide.
int Channels(PixelFormat format) {
    return Tq::Raster::BitsPerPixel(format) / 16;
}

// Random 16-bit samples in [lo, hi]; alpha anywhere.
Bitmap Noise16(PixelFormat format, uint32_t seed, int lo = 3000, int hi = 50000) {
    // With the default lower bound of 3000 no colour sample is 0, so tests may divide by the
    // brightest sample without a check.
    Bitmap bmp(23, 11, format);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(lo, hi);
    std::uniform_int_distribution<int> alpha(0, 65535);
    const int channels = Channels(format);
    for (int32_t y = 0; y < bmp.Height(); ++y) {
        uint16_t* row = Row16(bmp, y);
        for (int32_t x = 0; x < bmp.Width(); ++x) {
            for (int c = 0; c < channels; ++c) {
                // Index 3 occurs only with four channels, where it is the alpha. Alpha takes the
                // full range because the curve must not depend on it.
                row[x * channels + c] =
                    static_cast<uint16_t>(c == 3 ? alpha(random) : value(random));
            }
        }
    }
    return bmp;
}

// The curve at 16-bit intensity i, spelled out: linear between entries i / 257 floor and ceiling.
double Reference(const std::vector<double>& curve, double i) {
    // 65535 / 255 = 257, so 8-bit level k sits at k * 257. Intensity 2670 gives 10.389, a point
    // between entries 10 and 11.
    const double at = i / 257.0;
    const auto k = static_cast<std::size_t>(std::floor(at));
    // The top intensity 65535 gives k = 255, where curve[k + 1] would lie past the last entry.
    if (k >= 255) {
        return curve[255] * 257.0;
    }
    return (curve[k] + (at - static_cast<double>(k)) * (curve[k + 1] - curve[k])) * 257.0;
}

// The clamp comes before the narrowing cast, which would otherwise wrap: 65536 would become 0.
uint16_t Rounded(double v) {
    return static_cast<uint16_t>(std::clamp(General::Round(v), 0, 65535));
}

// Runs once for each 16-bit format in the list below, and one body handles one, three or four
// channels.
class HighDepthApply : public ::testing::TestWithParam<PixelFormat> {};

// Every sample against the formula, with the curve of an equalisation of the image's own 8-bit
// analysis; alpha and padding untouched.
TEST_P(HighDepthApply, InterpolatesTheCurveAndKeepsHueAndAlpha) {
    const PixelFormat format = GetParam();
    const Bitmap source = Noise16(format, 7);
    Range range;
    // The analysis is taken from the untouched source; the curve built from it is applied to a
    // copy afterwards.
    const auto intensity = Engine::HighDepthIntensity(source, range);
    const auto histogram = ToneEngine::MakeHistogram(intensity);
    const std::vector<double> curve =
        Engine::MakeLumoraCurve(Engine::PixelCount(source), histogram, Range{0, 255});
    Bitmap bmp = source;
    Engine::ApplyCurveHighDepth(bmp, curve);
    const int channels = Channels(format);
    for (int32_t y = 0; y < bmp.Height(); ++y) {
        // Row16 takes a non-const bitmap, hence the cast. The source row is only read.
        const uint16_t* in = Row16(const_cast<Bitmap&>(source), y);
        const uint16_t* out = Row16(bmp, y);
        for (int32_t x = 0; x < bmp.Width(); ++x) {
            const uint16_t* p = in + x * channels;
            const uint16_t* q = out + x * channels;
            const int m = channels == 1 ? p[0] : std::max({p[0], p[1], p[2]});
            // Reduces 16 bits to 8 with rounding to nearest: 50000 * 255 + 32767 divided by 65535
            // gives 195, where plain division by 257 would give 194.
            ASSERT_EQ(intensity[static_cast<std::size_t>(y * bmp.Width() + x)],
                      (m * 255 + 32767) / 65535);
            // The curve is read at the full 16-bit intensity. Reading it at the reduced one would
            // merge up to 257 neighbouring levels into one.
            const double v = Reference(curve, m);
            if (channels == 1) {
                ASSERT_EQ(q[0], Rounded(v)) << x << "," << y;
                continue;
            }
            for (int c = 0; c < 3; ++c) {
                // Multiplies by v before dividing by m, unlike the 8-bit reference, which forms
                // the factor first. The order can decide a rounding, and the comparison is exact.
                ASSERT_EQ(q[c], Rounded(p[c] * v / m)) << x << "," << y << " " << c;
                // The hue: every channel scaled alike, within the rounding of each.
                ASSERT_NEAR(static_cast<double>(q[c]) * m, static_cast<double>(p[c]) * v,
                            0.5 * m + 1e-6);
            }
            if (channels == 4) {
                ASSERT_EQ(q[3], p[3]);
            }
        }
    }
}

// An 8-bit picture widened (v * 257) has the 8-bit analysis exactly, and every method gives the
// 8-bit result within one level once reduced again.
TEST_P(HighDepthApply, WidenedEightBitPictureMatchesTheEightBitMethods) {
    const PixelFormat format = GetParam();
    // Pairs each 16-bit format with the 8-bit one that has the same number of channels, so samples
    // correspond one to one. Grey goes with indexed, whose index serves as the intensity.
    const PixelFormat eightFormat =
        format == PixelFormat::Format16bppGrayScale ? PixelFormat::Format8bppIndexed
        : format == PixelFormat::Format48bppRgb     ? PixelFormat::Format24bppRgb
                                                    : PixelFormat::Format32bppArgb;
    Bitmap eight(29, 17, eightFormat);
    std::mt19937 random(3);
    FillRandom(eight, random);
    Bitmap wide(eight.Width(), eight.Height(), format);
    const int channels = Channels(format);
    const int bytes = PixelSize(eightFormat);
    for (int32_t y = 0; y < eight.Height(); ++y) {
        for (int32_t x = 0; x < eight.Width(); ++x) {
            for (int c = 0; c < channels; ++c) {
                // Multiplying by 257 repeats the byte in both halves, so 0xAB becomes 0xABAB and
                // 255 becomes 65535.
                Row16(wide, y)[x * channels + c] = static_cast<uint16_t>(
                    eight.Bits()[Offset(eight, x, y) + static_cast<std::size_t>(c % bytes)] * 257);
            }
        }
    }
    Range range8;
    const auto histogram8 =
        ToneEngine::MakeHistogram(ToneEngine::MakeIntensityImage(eight, range8));
    Range range16;
    const auto intensity = Engine::HighDepthIntensity(wide, range16);
    const auto histogram16 = ToneEngine::MakeHistogram(intensity);
    // Equality is exact because (257 * v * 255 + 32767) / 65535 is v again in integer division.
    // The test stops on a difference, since curves from unequal histograms could not be compared.
    ASSERT_EQ(histogram16, histogram8);
    ASSERT_EQ(range16, range8);

    const CurveShape shape{0.8, 2.0};
    const Bitmap local8 = ToneEngine::Local(eight, Range{0, 255}, TileGrid{3, 2}, shape);
    // The 8-bit methods return a new image while the 16-bit ones change their argument, so each
    // gets its own copy of the widened picture.
    Bitmap local16 = wide;
    Engine::ApplyLocalHighDepth(local16, intensity, Range{0, 255}, TileGrid{3, 2}, shape);
    const Bitmap lumora8 = ToneEngine::Lumora(eight, histogram8, Range{0, 255}, shape);
    Bitmap lumora16 = wide;
    Engine::ApplyCurveHighDepth(
        lumora16,
        Engine::MakeLumoraCurve(Engine::PixelCount(wide), histogram16, Range{0, 255}, shape));
    // Pointers spare copies of the four bitmaps.
    for (const auto& [expected, actual] : {std::pair{&local8, &local16}, {&lumora8, &lumora16}}) {
        for (int32_t y = 0; y < eight.Height(); ++y) {
            for (int32_t x = 0; x < eight.Width(); ++x) {
                // Stops at three channels, so alpha is left out of this comparison.
                for (int c = 0; c < std::min(channels, 3); ++c) {
                    const int e =
                        expected
                            ->Bits()[Offset(*expected, x, y) + static_cast<std::size_t>(c % bytes)];
                    // The same rounding reduction as in the intensity, so a widened byte would
                    // come back unchanged.
                    const int a = (Row16(*actual, y)[x * channels + c] * 255 + 32767) / 65535;
                    // One level of slack is needed because the 16-bit result is rounded twice,
                    // once at its own depth and once here, and the 8-bit one was rounded on its
                    // coarser scale.
                    ASSERT_LE(std::abs(a - e), 1) << x << "," << y << " " << c;
                }
            }
        }
    }
}

// One, three and four channels, so each branch on the channel count in the tests above is run.
INSTANTIATE_TEST_SUITE_P(Formats, HighDepthApply,
                         ::testing::Values(PixelFormat::Format16bppGrayScale,
                                           PixelFormat::Format48bppRgb,
                                           PixelFormat::Format64bppArgb),
                         [](const auto& param) { return FormatName(param.param); });

TEST(HighDepthApply, CurveAt16MeetsTheEntriesAtTheirLevels) {
    std::vector<double> curve(256);
    for (std::size_t i = 0; i < 256; ++i) {
        // A bent curve, so the value between two entries depends on which two are read and how
        // they are weighted.
        curve[i] = std::sqrt(static_cast<double>(i) * 255.0);
    }
    // The last step, 255 * 257 = 65535, checks the top end, where there is no next entry to
    // interpolate with.
    for (uint32_t k = 0; k < 256; ++k) {
        EXPECT_DOUBLE_EQ(Engine::CurveAt16(curve, k * 257), curve[k] * 257.0);
    }
    // Level 2670 lies 100 / 257 of the way from entry 10 (about 50.50) to entry 11 (about 52.96),
    // which gives about 51.46 before the scaling by 257.
    EXPECT_DOUBLE_EQ(Engine::CurveAt16(curve, 257 * 10 + 100),
                     (curve[10] + 100.0 / 257.0 * (curve[11] - curve[10])) * 257.0);
}

// The 16-bit functions refuse 8-bit images, and the 8-bit operations keep refusing 16-bit ones.
TEST(HighDepthApply, EachSideRefusesTheOthersFormats) {
    Bitmap eight(4, 4, PixelFormat::Format24bppRgb);
    Range range;
    EXPECT_THROW(Engine::HighDepthIntensity(eight, range), Tq::Common::TqException);
    // The curve has its full 256 entries, so only the pixel format can be the reason for the
    // refusal.
    EXPECT_THROW(Engine::ApplyCurveHighDepth(eight, std::vector<double>(256, 1.0)),
                 Tq::Common::TqException);
    const Bitmap wide = Noise16(PixelFormat::Format48bppRgb, 3);
    EXPECT_THROW(ToneEngine::MakeIntensityImage(wide, range), Tq::Common::TqException);
    Bitmap shortCurve = wide;
    EXPECT_THROW(Engine::ApplyCurveHighDepth(shortCurve, std::vector<double>(255, 1.0)),
                 Tq::Common::TqException);
    // The length is checked before anything is written, so a refused curve leaves the image as it
    // was.
    EXPECT_TRUE(Tq::Test::SameBytes(wide, shortCurve));
}

}  // namespace
}  // namespace EngineTest
