// The automatic correction: its decisions on small photos spoilt as cameras spoil them, the hue
// and alpha it keeps, its 16-bit form, and its bytes on any number of threads.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "engine/ApplyCurve.h"
#include "engine/AutoCorrection.h"
#include "engine/HighDepth.h"
#include "engine/Methods.h"
#include "tests/support/ThreadsPerImage.h"

namespace EngineTest {
namespace {

using Tq::Application::CurveShape;
using Tq::Application::Histogram;
using Tq::Application::ToneEngine;
namespace Engine = Tq::Application::Engine;

double ToLinear(double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

uint8_t FromLinear(double y) {
    y = std::clamp(y, 0.0, 1.0);
    const double v = y <= 0.0031308 ? y * 12.92 : 1.055 * std::pow(y, 1.0 / 2.4) - 0.055;
    return static_cast<uint8_t>(std::lround(v * 255.0));
}

// A scene in linear light: colour patches over a ramp from deep shadow to a small white area,
// as a well-exposed photo holds them. `spoil` maps each linear sample (a camera's fault).
Bitmap Scene(const std::function<double(double)>& spoil,
             PixelFormat format = PixelFormat::Format24bppRgb, double whiteShare = 0.02) {
    Bitmap bmp(96, 64, format);
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> tint(0.55, 1.0);
    const int whiteRows = std::max(1, static_cast<int>(whiteShare * bmp.Height()));
    for (int y = 0; y < bmp.Height(); ++y) {
        for (int x = 0; x < bmp.Width(); ++x) {
            // Brightness evenly over the sRGB levels 8 to 215 across the picture; a white band
            // at the top.
            const double t = static_cast<double>(x + y * bmp.Width()) /
                             static_cast<double>(bmp.Width() * bmp.Height());
            const double level = ToLinear((8.0 + 207.0 * t) / 255.0);
            const double r = tint(rng), g = tint(rng), b = tint(rng);
            const double m = std::max({r, g, b});
            std::array<double, 3> rgb{level * r / m, level * g / m, level * b / m};
            if (y < whiteRows) {
                rgb = {0.98, 0.97, 0.95};
            }
            Pixel p{};
            p[0] = FromLinear(spoil(rgb[2]));
            p[1] = FromLinear(spoil(rgb[1]));
            p[2] = FromLinear(spoil(rgb[0]));
            p[3] = static_cast<uint8_t>(x * 2 + y);
            SetPixel(bmp, x, y, p);
        }
    }
    return bmp;
}

Histogram HistogramOf(const Bitmap& bmp) {
    Range range;
    return ToneEngine::MakeHistogram(ToneEngine::MakeIntensityImage(bmp, range));
}

Bitmap Corrected(const Bitmap& bmp, double strength = 1.0) {
    const Histogram h = HistogramOf(bmp);
    const CurveShape shape{strength, 0.0};
    return Engine::ApplyEnhanceCurve(bmp, Engine::MakeAutoCurve(h, shape),
                                     Engine::AutoCommonBlack(h, shape));
}

// The mean brightest channel in linear light, in stops.
double MeanStops(const Bitmap& bmp) {
    double sum = 0.0;
    for (int y = 0; y < bmp.Height(); ++y) {
        for (int x = 0; x < bmp.Width(); ++x) {
            const Pixel p = GetPixel(bmp, x, y);
            sum += ToLinear(std::max({p[0], p[1], p[2]}) / 255.0);
        }
    }
    return std::log2(sum / (bmp.Width() * bmp.Height()));
}

double MeanDifference(const Bitmap& a, const Bitmap& b) {
    double sum = 0.0;
    for (int y = 0; y < a.Height(); ++y) {
        for (int x = 0; x < a.Width(); ++x) {
            const Pixel p = GetPixel(a, x, y), q = GetPixel(b, x, y);
            for (int k = 0; k < 3; ++k) {
                sum += std::abs(p[k] - q[k]);
            }
        }
    }
    return sum / (3.0 * a.Width() * a.Height());
}

int CountWhere(const Bitmap& bmp, const std::function<bool(const Pixel&)>& test) {
    int n = 0;
    for (int y = 0; y < bmp.Height(); ++y) {
        for (int x = 0; x < bmp.Width(); ++x) {
            n += test(GetPixel(bmp, x, y)) ? 1 : 0;
        }
    }
    return n;
}

// The mean spread between the largest and the smallest colour byte: how colourful.
double MeanSpread(const Bitmap& bmp) {
    double sum = 0.0;
    for (int y = 0; y < bmp.Height(); ++y) {
        for (int x = 0; x < bmp.Width(); ++x) {
            const Pixel p = GetPixel(bmp, x, y);
            sum += std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
        }
    }
    return sum / (bmp.Width() * bmp.Height());
}

TEST(AutoCorrection, TwoStopsUnderComesBackByAboutTwoStops) {
    const Bitmap original = Scene([](double x) { return x; });
    const Bitmap under = Scene([](double x) { return x * 0.25; });
    const auto decision = Engine::DecideAutoCorrection(HistogramOf(under));
    EXPECT_NEAR(decision.stops, 2.0, 0.3);
    const Bitmap out = Corrected(under);
    EXPECT_NEAR(MeanStops(out), MeanStops(original), 0.35);
    EXPECT_LT(MeanDifference(out, original), 0.3 * MeanDifference(under, original));
}

TEST(AutoCorrection, AWellExposedPhotoIsLeftNearlyAlone) {
    const Bitmap original = Scene([](double x) { return x; });
    const auto decision = Engine::DecideAutoCorrection(HistogramOf(original));
    EXPECT_NEAR(decision.stops, 0.0, 0.1);
    EXPECT_EQ(decision.commonBlack, 0.0);
    EXPECT_LT(MeanDifference(Corrected(original), original), 2.0);
}

TEST(AutoCorrection, ABlackSkyStaysBlack) {
    // Most of the picture is night sky at the noise floor, with a few bright stars.
    Bitmap sky(80, 60, PixelFormat::Format24bppRgb);
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> floor(0, 6);
    for (int y = 0; y < sky.Height(); ++y) {
        for (int x = 0; x < sky.Width(); ++x) {
            const auto v = static_cast<uint8_t>(floor(rng));
            const bool star = (x * 7 + y * 13) % 97 == 0;
            SetPixel(sky, x, y, star ? Pixel{255, 250, 240, 0} : Pixel{v, v, uint8_t(v / 2), 0});
        }
    }
    const Bitmap out = Corrected(sky);
    for (int y = 0; y < sky.Height(); ++y) {
        for (int x = 0; x < sky.Width(); ++x) {
            const Pixel p = GetPixel(sky, x, y), q = GetPixel(out, x, y);
            if (std::max({p[0], p[1], p[2]}) <= 6) {
                ASSERT_LE(std::max({q[0], q[1], q[2]}), 6) << x << "," << y;
            }
        }
    }
}

TEST(AutoCorrection, AClippedHighlightPhotoLosesNoMoreHighlight) {
    // Overexposed: a quarter of the picture is a clipped white pile.
    const Bitmap over = Scene([](double x) { return x * 1.6; }, PixelFormat::Format24bppRgb, 0.25);
    const auto clipped = [](const Pixel& p) { return std::max({p[0], p[1], p[2]}) == 255; };
    const auto decision = Engine::DecideAutoCorrection(HistogramOf(over));
    EXPECT_LT(decision.stops, 0.0);
    EXPECT_GE(decision.stops, -0.5);
    const Bitmap out = Corrected(over);
    EXPECT_LE(CountWhere(out, clipped), CountWhere(over, clipped));
    // Nothing that held detail below white is pushed to it either.
    const Bitmap exposed = Scene([](double x) { return x * 0.5; });
    EXPECT_LE(CountWhere(Corrected(exposed), clipped), CountWhere(exposed, clipped));
}

TEST(AutoCorrection, AHazeIsLifted) {
    const Bitmap original = Scene([](double x) { return x; });
    const Bitmap hazy = Scene([](double x) { return 0.6 * x + 0.15; });
    const auto decision = Engine::DecideAutoCorrection(HistogramOf(hazy));
    EXPECT_GT(decision.black, 0.1);
    EXPECT_GT(decision.commonBlack, 0.0);
    const Bitmap out = Corrected(hazy);
    // The veil goes: the darkest tones are dark again and the colours come back.
    const auto darkest = [](const Bitmap& b) {
        int m = 255;
        for (int y = 0; y < b.Height(); ++y) {
            for (int x = 0; x < b.Width(); ++x) {
                const Pixel p = GetPixel(b, x, y);
                m = std::min(m, int{std::max({p[0], p[1], p[2]})});
            }
        }
        return m;
    };
    EXPECT_LT(darkest(out), darkest(hazy) / 3);
    EXPECT_GT(MeanSpread(out), MeanSpread(hazy) * 1.2);
    EXPECT_LT(MeanDifference(out, original), 0.6 * MeanDifference(hazy, original));
}

TEST(AutoCorrection, EmptyOrShortHistogramsDecideNothing) {
    EXPECT_EQ(Engine::DecideAutoCorrection({}).stops, 0.0);
    const std::vector<int32_t> zero(256, 0);
    EXPECT_EQ(Engine::DecideAutoCorrection(zero).black, 0.0);
    const auto curve = Engine::MakeAutoCurve(zero, {});
    ASSERT_EQ(curve.size(), 256u);
    for (int v = 0; v < 256; ++v) {
        EXPECT_NEAR(curve[static_cast<std::size_t>(v)], v, 1e-6) << v;
    }
}

// Pixel by pixel, for every accepted layout and spoilt form: the hue angle of every colourful
// pixel that nothing clipped stays within rounding, and the fourth byte is never touched.
TEST(AutoCorrection, KeepsTheHueAndTheFourthByte) {
    const std::vector<std::pair<std::string, std::function<double(double)>>> forms = {
        {"under", [](double x) { return x * 0.25; }},
        {"haze", [](double x) { return 0.6 * x + 0.15; }},
        {"dull", [](double x) { return 0.25 * x + 0.02; }},
        {"over", [](double x) { return x * 1.6; }},
    };
    const auto hue = [](const Pixel& p) {
        const double b = p[0], g = p[1], r = p[2];
        return std::atan2(std::sqrt(3.0) * (g - b), 2.0 * r - g - b) * 180.0 / M_PI;
    };
    for (const PixelFormat format :
         {PixelFormat::Format24bppRgb, PixelFormat::Format32bppArgb, PixelFormat::Format32bppRgb}) {
        for (const auto& [name, spoil] : forms) {
            SCOPED_TRACE(FormatName(format) + " " + name);
            const Bitmap in = Scene(spoil, format);
            const Bitmap out = Corrected(in);
            for (int y = 0; y < in.Height(); ++y) {
                for (int x = 0; x < in.Width(); ++x) {
                    const Pixel p = GetPixel(in, x, y), q = GetPixel(out, x, y);
                    if (PixelSize(format) == 4) {
                        ASSERT_EQ(p[3], q[3]) << x << "," << y;
                    }
                    const int spanIn = std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
                    const int spanOut = std::max({q[0], q[1], q[2]}) - std::min({q[0], q[1], q[2]});
                    if (spanIn < 24 || spanOut < 24 || std::max({q[0], q[1], q[2]}) == 255 ||
                        std::min({q[0], q[1], q[2]}) == 0) {
                        continue;
                    }
                    double d = std::abs(hue(p) - hue(q));
                    d = std::min(d, 360.0 - d);
                    ASSERT_LT(d, 4.0) << x << "," << y;
                }
            }
        }
    }
}

TEST(AutoCorrection, StrengthScalesTheCorrectionDownToNothing) {
    const Bitmap hazy = Scene([](double x) { return 0.6 * x + 0.15; });
    EXPECT_TRUE(SameBytes(Corrected(hazy, 0.0), hazy));
    EXPECT_LT(MeanDifference(Corrected(hazy, 0.5), hazy), MeanDifference(Corrected(hazy), hazy));
}

// A photo widened to 16 bits comes out as the 8-bit correction makes it, within the last
// rounding: the 16-bit path reads the same curve between its entries and takes the same black.
TEST(AutoCorrection, SixteenBitsGiveTheEightBitResult) {
    for (const PixelFormat format : {PixelFormat::Format48bppRgb, PixelFormat::Format64bppArgb}) {
        SCOPED_TRACE(FormatName(format));
        const PixelFormat eightFormat = format == PixelFormat::Format48bppRgb
                                            ? PixelFormat::Format24bppRgb
                                            : PixelFormat::Format32bppArgb;
        const Bitmap eight = Scene([](double x) { return 0.6 * x + 0.15; }, eightFormat);
        const int channels = Tq::Raster::BitsPerPixel(format) / 16;
        Bitmap wide(eight.Width(), eight.Height(), format);
        for (int y = 0; y < eight.Height(); ++y) {
            auto* row = reinterpret_cast<uint16_t*>(wide.Bits() + y * wide.Stride());
            for (int x = 0; x < eight.Width(); ++x) {
                const Pixel p = GetPixel(eight, x, y);
                for (int c = 0; c < channels; ++c) {
                    row[x * channels + c] = static_cast<uint16_t>(p[c] * 257);
                }
            }
        }
        Range range;
        const auto intensity = Engine::HighDepthIntensity(wide, range);
        const Histogram h = ToneEngine::MakeHistogram(intensity);
        ASSERT_EQ(h, HistogramOf(eight));
        Engine::ApplyCurveHighDepth(wide, Engine::MakeAutoCurve(h, {}),
                                    Engine::AutoCommonBlack(h, {}));
        const Bitmap out8 = Corrected(eight);
        for (int y = 0; y < eight.Height(); ++y) {
            const auto* row = reinterpret_cast<const uint16_t*>(wide.Bits() + y * wide.Stride());
            for (int x = 0; x < eight.Width(); ++x) {
                const Pixel e = GetPixel(out8, x, y), in = GetPixel(eight, x, y);
                for (int c = 0; c < channels; ++c) {
                    const int a = (row[x * channels + c] * 255 + 32767) / 65535;
                    if (c == 3) {
                        ASSERT_EQ(row[x * channels + c], in[3] * 257);
                    } else {
                        ASSERT_LE(std::abs(a - e[c]), 1) << x << "," << y << " " << c;
                    }
                }
            }
        }
    }
}

TEST(AutoCorrection, ThreadsGiveTheSameBytes) {
    Bitmap big(1031, 2300, PixelFormat::Format24bppRgb);
    std::mt19937 rng(17);
    std::uniform_int_distribution<int> v(40, 160);
    for (int y = 0; y < big.Height(); ++y) {
        for (int x = 0; x < big.Width(); ++x) {
            SetPixel(big, x, y,
                     {uint8_t(v(rng)), uint8_t(v(rng) * 3 / 4), uint8_t(v(rng) / 2 + 60), 0});
        }
    }
    const Histogram h = HistogramOf(big);
    ASSERT_GT(Engine::AutoCommonBlack(h, {}), 0.0);
    const auto run = [&] {
        Bitmap own(big);
        Tq::Application::Enhancement e;
        e.method = Tq::Application::LumoraMethodType::automatic;
        Tq::Application::Prepare(own, e, h).ApplyAll();
        return std::pair{Hash(own), Hash(Corrected(big))};
    };
    std::pair<uint64_t, uint64_t> one;
    {
        const Tq::Test::ThreadsPerImage threads(1);
        one = run();
    }
    EXPECT_EQ(one.first, one.second);
    for (const int32_t n : {2, 5}) {
        const Tq::Test::ThreadsPerImage threads(n);
        EXPECT_EQ(run(), one) << n << " threads";
    }
}

}  // namespace
}  // namespace EngineTest
