// The engine's passes cut into row bands on several threads, and the analysis and the curve fed
// a band at a time: the same bytes, histograms, ranges and errors as one pass on one thread.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/Analysis.h"
#include "engine/ApplyCurve.h"
#include "engine/Curves.h"
#include "engine/ToneEngine.h"
#include "libs/common/Parallelism.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/ThreadsPerImage.h"

namespace {

using namespace EngineTest;
using Tq::Application::Histogram;
using Tq::Application::ToneEngine;
namespace Engine = Tq::Application::Engine;

using Tq::Test::ThreadsPerImage;

// Several MiB in every format, so that each pass is cut into bands; odd sides, so that the
// bands are uneven and the rows padded.
Bitmap LargeRandomImage(PixelFormat format) {
    std::mt19937 rng(static_cast<uint32_t>(format) * 7919u + 1u);
    Bitmap bmp(1031, 5300, format);
    FillRandom(bmp, rng);
    if (format == PixelFormat::Format8bppIndexed) {
        bmp.SetPalette(std::vector<uint32_t>(256, 0xFF102030u));
    }
    return bmp;
}

// Everything the engine's whole-image passes give for bmp on the threads now allowed.
struct Results {
    Tq::Application::IntensityImage intensity;
    Range intensityRange;
    Histogram histogram;
    Range analysedRange;
    Histogram analysed;
    uint64_t copied = 0;
    uint64_t inPlace = 0;
};

Results RunAll(const Bitmap& bmp, const Tq::Application::EnhanceCurve& curve) {
    Results r;
    r.intensity = ToneEngine::MakeIntensityImage(bmp, r.intensityRange);
    r.histogram = ToneEngine::MakeHistogram(r.intensity);
    r.analysed = Engine::AnalyseIntensity(bmp, r.analysedRange);
    r.copied = Hash(Engine::ApplyEnhanceCurve(bmp, curve));
    Bitmap own(bmp);
    Engine::ApplyEnhanceCurveInPlace(own, curve);
    r.inPlace = Hash(own);
    return r;
}

class ThreadBandsTest : public ::testing::TestWithParam<PixelFormat> {};

TEST_P(ThreadBandsTest, ManyThreadsGiveWhatOneGives) {
    const Bitmap bmp = LargeRandomImage(GetParam());
    Range range;
    const auto histogram = ToneEngine::MakeHistogram(ToneEngine::MakeIntensityImage(bmp, range));
    const auto curve = Engine::MakeLumoraCurve(bmp.Width() * bmp.Height(), histogram, {0, 255});

    Results one;
    {
        const ThreadsPerImage threads(1);
        ASSERT_EQ(Tq::Common::SplitRows(bmp.Height(), bmp.Stride()).count, 1);
        one = RunAll(bmp, curve);
    }
    for (const int32_t n : {2, 3, 5}) {
        SCOPED_TRACE("threads " + std::to_string(n));
        const ThreadsPerImage threads(n);
        ASSERT_EQ(Tq::Common::SplitRows(bmp.Height(), bmp.Stride()).count, n);
        const Results many = RunAll(bmp, curve);
        EXPECT_EQ(many.intensity, one.intensity);
        EXPECT_EQ(many.intensityRange, one.intensityRange);
        EXPECT_EQ(many.histogram, one.histogram);
        EXPECT_EQ(many.analysedRange, one.analysedRange);
        EXPECT_EQ(many.analysed, one.analysed);
        EXPECT_EQ(many.copied, one.copied);
        EXPECT_EQ(many.inPlace, one.inPlace);
    }
    // The threaded analysis also agrees with itself across paths.
    EXPECT_EQ(one.analysed, one.histogram);
    EXPECT_EQ(one.analysedRange, one.intensityRange);
}

TEST_P(ThreadBandsTest, BandsFedInAnyOrderGiveTheWholeImageResult) {
    const Bitmap bmp = LargeRandomImage(GetParam());
    Range expectedRange;
    const Histogram expected = Engine::AnalyseIntensity(bmp, expectedRange);
    const auto curve = Engine::MakeLumoraCurve(bmp.Width() * bmp.Height(), expected, {0, 255});
    Bitmap whole(bmp);
    Engine::ApplyEnhanceCurveInPlace(whole, curve);

    // Uneven bands, from one row to many, handed over out of order.
    std::vector<std::pair<int32_t, int32_t>> bands;
    for (int32_t y = 0, step = 1; y < bmp.Height(); y += step, step = step * 3 % 701 + 1) {
        bands.emplace_back(y, std::min(bmp.Height(), y + step));
    }
    std::mt19937 rng(5);
    std::shuffle(bands.begin(), bands.end(), rng);

    Engine::BandAnalysis analysis(bmp);
    for (const auto& [y0, y1] : bands) {
        analysis.AddRows(y0, y1);
    }
    Range range;
    EXPECT_EQ(analysis.Result(bmp, range), expected);
    EXPECT_EQ(range, expectedRange);

    Bitmap banded(bmp);
    {
        const Engine::CurveApplication application(banded, curve);
        for (const auto& [y0, y1] : bands) {
            application.ApplyRows(y0, y1);
        }
    }
    EXPECT_TRUE(SameBytes(banded, whole));
    EXPECT_FALSE(banded.IsLocked());
}

INSTANTIATE_TEST_SUITE_P(AcceptedFormats, ThreadBandsTest, ::testing::ValuesIn(kAcceptedFormats),
                         [](const auto& p) { return FormatName(p.param); });

// An analysis that did not see every row scans the image anew, so a missing band never gives a
// wrong histogram; one that did holds for the image turned a quarter, as a load turns a photo.
TEST(BandAnalysisTest, IncompleteAnalysesScanAnewAndTurnedImagesKeepTheCounts) {
    std::mt19937 rng(11);
    Bitmap bmp(64, 40, PixelFormat::Format24bppRgb);
    FillRandom(bmp, rng);
    Range expectedRange;
    const Histogram expected = Engine::AnalyseIntensity(bmp, expectedRange);

    Engine::BandAnalysis partial(bmp);
    partial.AddRows(0, 20);
    Range range;
    EXPECT_EQ(partial.Result(bmp, range), expected);
    EXPECT_EQ(range, expectedRange);

    Bitmap turned(bmp.Height(), bmp.Width(), bmp.Format());
    for (int y = 0; y < bmp.Height(); ++y) {
        for (int x = 0; x < bmp.Width(); ++x) {
            SetPixel(turned, bmp.Height() - 1 - y, x, GetPixel(bmp, x, y));
        }
    }
    Engine::BandAnalysis whole(bmp);
    whole.AddRows(0, 25);
    whole.AddRows(25, bmp.Height());
    Range turnedRange;
    EXPECT_EQ(whole.Result(turned, turnedRange), expected);
    EXPECT_EQ(turnedRange, expectedRange);
}

// The errors come from the result, with the texts of the whole-image analysis.
TEST(BandAnalysisTest, ErrorsAreThoseOfTheWholeImageAnalysis) {
    const auto errorOf = [](auto&& analyse) {
        try {
            analyse();
        } catch (const Tq::Common::TqException& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    Bitmap constant(30, 30, PixelFormat::Format24bppRgb);
    std::fill_n(constant.Bits(), BufferSize(constant), uint8_t{77});
    Bitmap grey16(30, 30, PixelFormat::Format16bppGrayScale);
    for (Bitmap* bmp : {&constant, &grey16}) {
        Engine::BandAnalysis analysis(*bmp);
        analysis.AddRows(0, bmp->Height());
        Range banded;
        Range whole;
        EXPECT_EQ(errorOf([&] { (void)analysis.Result(*bmp, banded); }),
                  errorOf([&] { (void)Engine::AnalyseIntensity(*bmp, whole); }));
        EXPECT_EQ(banded, whole);
    }
}

}  // namespace
