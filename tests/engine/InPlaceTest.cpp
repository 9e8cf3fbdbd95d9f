// The batch's engine path (analysis straight from the pixels, curves applied in place) against
// the copying operations: the same bytes, the same ranges and the same error texts.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/Analysis.h"
#include "engine/ApplyCurve.h"
#include "engine/Curves.h"
#include "engine/InPlace.h"
#include "engine/ToneEngine.h"
#include "tests/engine/EngineTestSupport.h"

namespace {

using namespace EngineTest;
using Tq::Application::EnhanceCurve;
using Tq::Application::Histogram;
using Tq::Application::ToneEngine;
namespace Engine = Tq::Application::Engine;

// Widths: one pixel, padded rows in every format, and rows longer than one analysis stretch
// (4096 pixels) that end inside the next.
struct Size {
    int32_t width;
    int32_t height;
};
const std::vector<Size> kSizes = {{1, 1}, {1, 5}, {3, 2}, {37, 23}, {64, 3}, {4099, 3}};

// Random bytes everywhere (padding and the fourth byte included), a palette of its own for the
// indexed format and metadata, so that a path that drops or rewrites any of them shows.
Bitmap RandomImage(PixelFormat format, Size size, uint32_t seed) {
    std::mt19937 rng(seed);
    Bitmap bmp(size.width, size.height, format);
    FillRandom(bmp, rng);
    if (format == PixelFormat::Format8bppIndexed) {
        // The generator goes on from the pixel bytes to the palette, so one seed fixes both.
        std::vector<uint32_t> palette(256);
        for (auto& entry : palette) {
            entry = static_cast<uint32_t>(rng());
        }
        bmp.SetPalette(std::move(palette));
    }
    auto metadata = std::make_shared<Tq::Raster::ImageMetadata>();
    metadata->xmp = {1, 2, 3};
    bmp.SetMetadata(metadata);
    return bmp;
}

// Curves as the methods make them, and one whose entries leave the byte range on both sides.
std::vector<EnhanceCurve> CurvesFor(const Bitmap& bmp, uint32_t seed) {
    // The picture needs at least two brightness values: MakeIntensityImage throws on constant
    // brightness, which is why the callers skip the 1x1 size before they come here.
    Range range;
    const auto intensity = ToneEngine::MakeIntensityImage(bmp, range);
    const Histogram histogram = ToneEngine::MakeHistogram(intensity);
    // AutoGamma returns the gamma and fills the domain, so it has to run before the gamma curve
    // below is built from the two.
    Range domain;
    const double gamma = ToneEngine::AutoGamma(intensity, histogram, domain);
    std::vector<EnhanceCurve> curves = {
        Engine::MakeLumoraCurve(static_cast<int32_t>(intensity.size()), histogram, range),
        Engine::MakeLumoraCurve(static_cast<int32_t>(intensity.size()), histogram, {0, 255}),
        Engine::MakeGammaCurve(gamma, domain), Engine::MakeGammaCurve(0.7, {20, 90})};
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> value(-40.0, 300.0);
    // Values from -40 to 300 reach below 0 and above 255, so both paths must bring such entries
    // into a byte in the same way; the curves above need not test that.
    EnhanceCurve wild(256);
    for (double& v : wild) {
        v = value(rng);
    }
    curves.push_back(wild);
    return curves;
}

class InPlaceFormatTest : public ::testing::TestWithParam<PixelFormat> {};

TEST_P(InPlaceFormatTest, AnalysisEqualsIntensityImageAndHistogram) {
    uint32_t seed = 1;
    for (const Size size : kSizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        // The seed moves on before the single-pixel size is skipped, so the sizes get different
        // pictures and the skip does not shift the seeds of those that follow.
        const Bitmap bmp = RandomImage(GetParam(), size, seed++);
        if (size.width * size.height == 1) {
            continue;  // a single pixel is constant brightness; the error cases cover it
        }
        Range expectedRange;
        const auto intensity = ToneEngine::MakeIntensityImage(bmp, expectedRange);
        const Histogram expected = ToneEngine::MakeHistogram(intensity);
        Range range;
        // The range starts as a fresh object rather than a copy of the expected one, so ends that
        // the analysis failed to write could not match by inheritance.
        const Histogram actual = Engine::AnalyseIntensity(bmp, range);
        EXPECT_EQ(expected, actual);
        EXPECT_EQ(expectedRange.Lower(), range.Lower());
        EXPECT_EQ(expectedRange.Upper(), range.Upper());
        EXPECT_FALSE(bmp.IsLocked());
    }
}

TEST_P(InPlaceFormatTest, CurveInPlaceEqualsTheCopy) {
    uint32_t seed = 100;
    for (const Size size : kSizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        const Bitmap source = RandomImage(GetParam(), size, seed++);
        if (size.width * size.height == 1) {
            continue;
        }
        // The range expression is evaluated once per size, so the seed advances by one here and
        // not by one per curve.
        for (const EnhanceCurve& curve : CurvesFor(source, seed++)) {
            const Bitmap expected = Engine::ApplyEnhanceCurve(source, curve);
            // The in-place call overwrites its argument. A new copy per curve keeps the curves
            // from piling up on one another and leaves the source intact for the copying path.
            Bitmap actual(source);
            Engine::ApplyEnhanceCurveInPlace(actual, curve);
            EXPECT_TRUE(SameBytes(expected, actual));
            EXPECT_FALSE(actual.IsLocked());
        }
    }
}

TEST_P(InPlaceFormatTest, MethodsInPlaceEqualTheCopies) {
    const Bitmap source = RandomImage(GetParam(), {37, 23}, 7);
    Range range;
    const auto intensity = ToneEngine::MakeIntensityImage(source, range);
    const Histogram histogram = ToneEngine::MakeHistogram(intensity);
    const Range gammaDomain{12, 201};
    // The measured range, the full byte range and a narrow one of 100 to 120 are tried; the last
    // is a target that does not depend on the picture's own extremes.
    for (const Range limits : {range, Range{0, 255}, Range{100, 120}}) {
        Bitmap lumora(source);
        Engine::LumoraInPlace(lumora, histogram, limits);
        EXPECT_TRUE(SameBytes(ToneEngine::Lumora(source, histogram, limits), lumora));
        Bitmap mixed(source);
        Engine::MixedInPlace(mixed, histogram, limits, 2.2, gammaDomain);
        EXPECT_TRUE(
            SameBytes(ToneEngine::Mixed(source, histogram, limits, 2.2, gammaDomain), mixed));
    }
    // The exponents lie on both sides of 1.0 and include it, with the same domain of 12 to 201
    // throughout, so a difference between the paths points to the gamma and not to the domain.
    for (const double gamma : {0.7, 1.0, 3.3, 5.0}) {
        Bitmap corrected(source);
        Engine::GammaCorrectionInPlace(corrected, gamma, gammaDomain);
        EXPECT_TRUE(SameBytes(ToneEngine::GammaCorrection(source, gamma, gammaDomain), corrected));
    }
}

// A short curve and a locked image: the same text as the copying path, and the image as it was.
TEST_P(InPlaceFormatTest, CurveInPlaceFailsLikeTheCopyAndChangesNothing) {
    const Bitmap source = RandomImage(GetParam(), {37, 23}, 9);
    // One entry short of the 256 that a byte can index: level 255 would have no value, so the
    // curve has to be refused before a pixel is written.
    const EnhanceCurve shortCurve(255, 10.0);
    Bitmap target(source);
    const std::string expectedShort =
        TqMessageOf([&] { (void)Engine::ApplyEnhanceCurve(source, shortCurve); });
    // Two paths that both failed to throw would give equal texts, so the expected text must be
    // non-empty before the comparison means anything.
    ASSERT_NE(expectedShort, "");
    EXPECT_EQ(expectedShort,
              TqMessageOf([&] { Engine::ApplyEnhanceCurveInPlace(target, shortCurve); }));
    EXPECT_TRUE(SameBytes(source, target));

    // A flat curve of 200 would change random pixels visibly, so the byte comparison at the end
    // would reveal a write made in spite of the lock.
    const EnhanceCurve curve(256, 200.0);
    // The copying path gets a locked image of its own, so nothing it does to the lock can
    // influence the in-place call that is checked next.
    Bitmap lockedCopy(source);
    std::string expectedLocked;
    {
        const Tq::Raster::BitmapLock lock(lockedCopy, Tq::Raster::ImageLockMode::ReadOnly);
        expectedLocked = TqMessageOf([&] { (void)Engine::ApplyEnhanceCurve(lockedCopy, curve); });
    }
    ASSERT_NE(expectedLocked, "");
    Bitmap locked(source);
    {
        // The block limits the lock's life: the error must occur while it is held, and the bytes
        // are compared once it has been released.
        const Tq::Raster::BitmapLock lock(locked, Tq::Raster::ImageLockMode::ReadOnly);
        EXPECT_EQ(expectedLocked,
                  TqMessageOf([&] { Engine::ApplyEnhanceCurveInPlace(locked, curve); }));
        EXPECT_TRUE(locked.IsLocked());  // the caller's lock is left to the caller
    }
    EXPECT_TRUE(SameBytes(source, locked));
}

INSTANTIATE_TEST_SUITE_P(AcceptedFormats, InPlaceFormatTest, ::testing::ValuesIn(kAcceptedFormats));

// The analysis refuses what the intensity image refuses, with the same text, and writes the
// range in the same cases.
TEST(AnalyseIntensityErrorTest, SameTextsAndRangesAsTheIntensityImage) {
    // One picture that both functions must refuse. With lock set, the test holds a read lock on it
    // during the two calls.
    struct Case {
        std::string name;
        Bitmap image;
        bool lock;
    };
    std::vector<Case> cases;
    cases.push_back({"null image", Bitmap(), false});
    for (const PixelFormat format : kRejectedFormats) {
        cases.push_back({FormatName(format), Bitmap(5, 3, format), false});
    }
    for (const PixelFormat format : kAcceptedFormats) {
        Bitmap constant(7, 3, format);
        // The whole buffer gets 77, which makes the pixels constant in both the colour and the
        // indexed formats. The padding is then set to 3, so an analysis that read it would find 3
        // to 77 and would not fail.
        std::fill(constant.Bits(), constant.Bits() + BufferSize(constant), uint8_t{77});
        FillPadding(constant, 3);  // padding is not part of the brightness
        cases.push_back({"constant " + FormatName(format), constant, false});
        cases.push_back({"locked " + FormatName(format), RandomImage(format, {9, 4}, 3), true});
    }
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared outside the condition so that a lock taken inside it lasts until the end of the
        // iteration. It is released before the next case.
        std::unique_ptr<Tq::Raster::BitmapLock> lock;
        if (c.lock) {
            lock = std::make_unique<Tq::Raster::BitmapLock>(c.image,
                                                            Tq::Raster::ImageLockMode::ReadOnly);
        }
        // Neither -7 nor 300 is a possible byte, so an untouched range can be told from a written
        // one. A constant picture of 77 must replace both ends; a refusal that leaves the range
        // alone must leave them in both calls.
        Range expectedRange{-7, 300};
        const std::string expected =
            TqMessageOf([&] { (void)ToneEngine::MakeIntensityImage(c.image, expectedRange); });
        ASSERT_NE(expected, "");
        Range range{-7, 300};
        EXPECT_EQ(expected, TqMessageOf([&] { (void)Engine::AnalyseIntensity(c.image, range); }));
        EXPECT_EQ(expectedRange.Lower(), range.Lower());
        EXPECT_EQ(expectedRange.Upper(), range.Upper());
        // A lock held by the test must survive the failure, and an image that came in unlocked
        // must come out unlocked.
        EXPECT_EQ(c.lock, c.image.IsLocked());
    }
}

TEST(AutoGammaCountTest, PixelCountGivesWhatTheIntensityImageGives) {
    std::mt19937 rng(5);
    for (int round = 0; round < 50; ++round) {
        std::vector<uint8_t> intensity(static_cast<std::size_t>(1 + rng() % 5000));
        // The upper end is drawn from what is left above the lower: with lo = 200 the remainder is
        // 0 to 55, so hi stays within 200 to 255. With lo = 255 the divisor is 1 and the array is
        // constant.
        const int32_t lo = static_cast<int32_t>(rng() % 256);
        const int32_t hi = lo + static_cast<int32_t>(rng() % static_cast<uint32_t>(256 - lo));
        std::uniform_int_distribution<int32_t> value(lo, hi);
        for (uint8_t& v : intensity) {
            v = static_cast<uint8_t>(value(rng));
        }
        const Histogram histogram = ToneEngine::MakeHistogram(intensity);
        Range expectedDomain;
        const double expected = ToneEngine::AutoGamma(intensity, histogram, expectedDomain);
        Range domain;
        // This overload sees no pixels, just their number and the histogram. Exact equality is
        // asked for because both calls should do the same arithmetic on the same counts.
        EXPECT_EQ(expected, ToneEngine::AutoGamma(intensity.size(), histogram, domain));
        EXPECT_EQ(expectedDomain.Lower(), domain.Lower());
        EXPECT_EQ(expectedDomain.Upper(), domain.Upper());
    }
}

}  // namespace
