/*
 * Checks the method table from three sides: lookup by enumeration value and by name, the pixels
 * each row produces, and the settings that resolving a configuration reads. The pixel test
 * analyses one synthetic photo, computes the expected image by calling the method's operation
 * directly, and then takes the configured route through Resolve. That route ends once in Apply,
 * which returns a new image, and once in Prepare with ApplyAll, which changes a copy in place.
 * Both routes share the same range and histogram, so differing bytes point to the resolving or the
 * row and not to the input.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <set>
#include <string>

#include "EngineTestSupport.h"
#include "engine/AutoCorrection.h"
#include "engine/Curves.h"
#include "engine/Methods.h"

namespace {

using namespace EngineTest;
using Tq::Application::EnhanceConfig;
using Tq::Application::Enhancement;
using Tq::Application::FindMethod;
using Tq::Application::Histogram;
using Tq::Application::IntensityOutputType;
using Tq::Application::LumoraMethodType;
using Tq::Application::MethodOf;
using Tq::Application::MethodRow;
using Tq::Application::Methods;
using Tq::Application::PhotoAnalysis;
using Tq::Application::Resolve;
using Tq::Application::ShapeOf;
using Tq::Application::ToneEngine;
using M = LumoraMethodType;
using O = IntensityOutputType;

TEST(MethodTable, EveryMethodHasOneRowFoundByItsName) {
    std::set<std::string> names;
    for (const M method : Tq::Common::EnumMembers<M>::members) {
        const MethodRow& row = MethodOf(method);
        EXPECT_EQ(row.method, method);
        // Addresses are compared, so both lookups must return the very same table entry and not an
        // equal copy.
        EXPECT_EQ(FindMethod(row.name), &row) << row.name;
        EXPECT_NE(row.caption, nullptr);
        EXPECT_TRUE(names.insert(std::string(row.name)).second) << "twice: " << row.name;
    }
    // The loop above put one name per enumeration member into the set, so a larger table means a
    // surplus row.
    EXPECT_EQ(Methods().size(), names.size()) << "a row for a value outside the enumeration";
    // Only the exact command-line spelling names a method.
    for (const char* name : {"", "Lumora", "gammaCorrection", "gamma ", "loc"}) {
        EXPECT_EQ(FindMethod(name), nullptr) << name;
    }
    // A value without a row must throw, with its number in the message.
    EXPECT_EQ(TqMessageOf([] { MethodOf(static_cast<M>(9)); }), "Unknown enhancement method 9.");
}

// A photo whose intensities stay within 30..200, so that keeping its range, the full range and a
// range by hand each give other bytes.
Bitmap NarrowPhoto() {
    Bitmap bmp(61, 37, PixelFormat::Format24bppRgb);
    // The fixed seed repeats the same noise on every call, so all rows of settings work on the
    // same photo.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> noise(0, 40);
    for (int y = 0; y < bmp.Height(); ++y) {
        for (int x = 0; x < bmp.Width(); ++x) {
            // At x = 0 this gives 30 to 70; at x = 60 the ramp adds 7200 / 61 = 118, so the
            // largest value is 30 + 118 + 40 = 188.
            const auto base = static_cast<uint8_t>(30 + (x * 120) / bmp.Width() + noise(rng));
            // The first byte is the largest of the three, since base is at least 30 and the others
            // are base / 2 and 30. It therefore sets the pixel's intensity.
            SetPixel(bmp, x, y, {base, static_cast<uint8_t>(base / 2), static_cast<uint8_t>(30)});
        }
    }
    return bmp;
}

struct Setting {
    std::string name;
    M method;
    O output;
    bool autoGamma;
    int32_t strength;
    double contrastLimit;
    friend void PrintTo(const Setting& c, std::ostream* os) { *os << c.name; }
};

class ResolvedMethod : public ::testing::TestWithParam<Setting> {};

// The resolved enhancement, applied by the table's row, gives the bytes of the method's own
// operation called with the values the settings and the analysis stand for.
TEST_P(ResolvedMethod, GivesTheBytesOfTheMethodsOwnOperation) {
    const Setting& c = GetParam();
    const Bitmap photo = NarrowPhoto();
    Range intensityRange;
    const auto intensity = ToneEngine::MakeIntensityImage(photo, intensityRange);
    const Histogram histogram = ToneEngine::MakeHistogram(intensity);
    // The manual ranges differ from each other, from the photo's own range and from 0..255, so
    // that a mixed-up range shows in the bytes.
    EnhanceConfig config(c.method, c.output, Range{40, 220}, c.autoGamma, 2.2, Range{10, 230});
    config.SetStrength(c.strength);
    config.SetContrastLimit(c.contrastLimit);
    config.SetTiles({3, 2});

    const Range target = c.output == O::keepIntensity     ? intensityRange
                         : c.output == O::outputFullRange ? Range{0, 255}
                                                          : Range{40, 220};
    // These start as the manual limits. AutoGamma overwrites them through its reference parameter,
    // so it has to run before the switch below uses them; with manual gamma they stay 10..230.
    Range gammaLimits{10, 230};
    const double gamma =
        c.autoGamma ? ToneEngine::AutoGamma(intensity, histogram, gammaLimits) : 2.2;
    // Taken after the setters above, so that the strength and contrast limit of this case are
    // already in the configuration.
    const auto shape = ShapeOf(config);
    Bitmap expected;
    switch (c.method) {
        case M::lumora:
            expected = ToneEngine::Lumora(photo, histogram, target, shape);
            break;
        case M::gammaCorrection:
            expected = ToneEngine::GammaCorrection(photo, gamma, gammaLimits, shape);
            break;
        case M::mixed:
            expected = ToneEngine::Mixed(photo, histogram, target, gamma, gammaLimits, shape);
            break;
        case M::local:
            // The tile counts must match those given to SetTiles above.
            expected = ToneEngine::Local(photo, target, {3, 2}, shape);
            break;
        case M::automatic:
            // This method is built from the histogram and the shape alone; the target range and
            // the gamma computed above play no part in it.
            expected = Tq::Application::Engine::ApplyEnhanceCurve(
                photo, Tq::Application::Engine::MakeAutoCurve(histogram, shape),
                Tq::Application::Engine::AutoCommonBlack(histogram, shape));
            break;
    }

    const Enhancement e = Resolve(config, {intensityRange, histogram, intensity.size()});
    EXPECT_EQ(e.method, c.method);
    const Bitmap copied =
        Tq::Application::Apply(photo, e, histogram, Tq::Application::Engine::PixelCount(photo));
    EXPECT_TRUE(SameBytes(expected, copied));
    // The in-place route overwrites its image, so it gets its own copy and the photo stays
    // unchanged.
    Bitmap inPlace(photo);
    Tq::Application::Prepare(inPlace, e, histogram).ApplyAll();
    EXPECT_TRUE(SameBytes(expected, inPlace));
}

// Each method runs at strength 100 with contrast limit 0.0 and again at a lower strength, so both
// the plain and the shaped curve are compared.
INSTANTIATE_TEST_SUITE_P(
    EveryMethod, ResolvedMethod,
    ::testing::Values(Setting{"lumora_keep", M::lumora, O::keepIntensity, true, 100, 0.0},
                      Setting{"lumora_full", M::lumora, O::outputFullRange, true, 100, 0.0},
                      Setting{"lumora_manual_shaped", M::lumora, O::manualRange, true, 60, 3.0},
                      Setting{"gamma_auto", M::gammaCorrection, O::keepIntensity, true, 100, 0.0},
                      Setting{"gamma_manual", M::gammaCorrection, O::manualRange, false, 40, 0.0},
                      Setting{"mixed_auto_full", M::mixed, O::outputFullRange, true, 100, 0.0},
                      Setting{"mixed_manual", M::mixed, O::manualRange, false, 75, 2.5},
                      Setting{"local_keep", M::local, O::keepIntensity, true, 100, 0.0},
                      Setting{"local_manual", M::local, O::manualRange, true, 50, 4.0},
                      Setting{"auto", M::automatic, O::keepIntensity, true, 100, 0.0},
                      Setting{"auto_shaped", M::automatic, O::manualRange, false, 60, 3.0}),
    [](const ::testing::TestParamInfo<Setting>& param) { return param.param.name; });

// A method's settings are read only when it takes them: the power curve never looks at the
// output range, so an output type no front end makes fails only the methods that read it.
TEST(MethodTable, ResolveReadsOnlyTheSettingsTheMethodTakes) {
    const Bitmap photo = NarrowPhoto();
    Range intensityRange;
    const auto intensity = ToneEngine::MakeIntensityImage(photo, intensityRange);
    const Histogram histogram = ToneEngine::MakeHistogram(intensity);
    const PhotoAnalysis analysis{intensityRange, histogram, intensity.size()};
    // Walking the table itself means that a newly added row is tested without a change here.
    for (const MethodRow& row : Methods()) {
        EnhanceConfig config(row.method, static_cast<O>(-1), Range{0, 255}, true, 1.2,
                             Range{0, 255});
        const std::string message = TqMessageOf([&] { Resolve(config, analysis); });
        // The row's own flag decides what is expected, so a flag that disagrees with what Resolve
        // reads fails in either direction.
        if (row.Takes(Tq::Application::takesTarget)) {
            EXPECT_EQ(message, "Unknown intensity output method -1.") << row.name;
        } else {
            // An empty message means that Resolve threw no TqException despite the invalid output
            // type.
            EXPECT_EQ(message, "") << row.name;
        }
    }
}

}  // namespace
