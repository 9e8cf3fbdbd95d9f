#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <type_traits>

#include "config/EnhanceConfig.h"
#include "libs/common/Failure.h"

namespace {

using Tq::Application::ConfigCheck;
using Tq::Application::EnhanceConfig;
using Tq::Application::IntensityOutputType;
using Tq::Application::LumoraMethodType;
using Tq::Application::Msg;
using Tq::Common::Range;

// A default record must pass its own checks, since the table rows further down start from one and
// break only what they mean to break.
TEST(EnhanceConfig, DefaultsAndBounds) {
    const EnhanceConfig c;
    EXPECT_EQ(c.LumoraMethod(), LumoraMethodType::lumora);
    EXPECT_EQ(c.IntensityOutputMethod(), IntensityOutputType::keepIntensity);
    EXPECT_EQ(c.Limits(), Range(0, 255));
    EXPECT_TRUE(c.IsAutoGamma());
    EXPECT_EQ(c.Gamma(), 1.2);
    EXPECT_EQ(c.GammaLimits(), Range(0, 255));
    EXPECT_TRUE(c.Assert());

    // The lower end stops at 254 and the upper end starts at 1, which leaves room for a lower end
    // below the upper one at both extremes: 254..255 and 0..1 are the outermost narrow pairs.
    EXPECT_EQ(EnhanceConfig::lowerLimitRange, Range(0, 254));
    EXPECT_EQ(EnhanceConfig::upperLimitRange, Range(1, 255));
    EXPECT_EQ(EnhanceConfig::gammaRange.Lower(), 0.7);
    EXPECT_EQ(EnhanceConfig::gammaRange.Upper(), 5.0);
    // The gamma limits may reach 50 beyond 0..255 on the outer sides, 0 - 50 = -50 and 255 + 50 =
    // 305, while their inner bounds, 254 and 1, equal those of the plain limits.
    EXPECT_EQ(EnhanceConfig::gammaLowerLimitRange, Range(-50, 254));
    EXPECT_EQ(EnhanceConfig::gammaUpperLimitRange, Range(1, 305));
}

// The settings beside the six of old start neutral: full strength, no limit, 8 x 8 tiles; the
// local method alone never runs unlimited.
TEST(EnhanceConfig, NewSettingsStartNeutral) {
    // One record is carried through the whole test, so the order of the steps matters: the 7.5 set
    // under the local method is still stored when the method changes to mixed.
    EnhanceConfig c;
    EXPECT_EQ(c.Strength(), 100);
    EXPECT_EQ(c.ContrastLimit(), 0.0);
    EXPECT_EQ(c.Tiles(), (Tq::Application::TileGrid{8, 8}));
    EXPECT_EQ(c.EffectiveContrastLimit(), 0.0);
    c.SetLumoraMethod(LumoraMethodType::local);
    // A stored limit of 0.0 means no limit. Under the local method EffectiveContrastLimit replaces
    // it with the recommended value; ContrastLimit is the plain stored setting.
    EXPECT_EQ(c.EffectiveContrastLimit(), EnhanceConfig::recommendedContrastLimit);
    c.SetContrastLimit(7.5);
    // A limit set explicitly wins over the recommended one, even under the local method.
    EXPECT_EQ(c.EffectiveContrastLimit(), 7.5);
    c.SetLumoraMethod(LumoraMethodType::mixed);
    EXPECT_EQ(c.EffectiveContrastLimit(), 7.5);
    // The fallback has to be a value that a user could also set, otherwise the local method would
    // run with a limit that the checks reject.
    EXPECT_TRUE(
        EnhanceConfig::contrastLimitRange.Contains(EnhanceConfig::recommendedContrastLimit));
}

// The table rows cast bare numbers such as 4 and 3 to reach just past the last method and the last
// output type. Inserting or reordering enumerators changes what those numbers mean, and it shows
// here first.
TEST(EnhanceConfig, EnumerationValues) {
    EXPECT_EQ(static_cast<int32_t>(LumoraMethodType::lumora), 0);
    EXPECT_EQ(static_cast<int32_t>(LumoraMethodType::gammaCorrection), 1);
    EXPECT_EQ(static_cast<int32_t>(LumoraMethodType::mixed), 2);
    EXPECT_EQ(static_cast<int32_t>(LumoraMethodType::local), 3);
    EXPECT_EQ(static_cast<int32_t>(IntensityOutputType::keepIntensity), 0);
    EXPECT_EQ(static_cast<int32_t>(IntensityOutputType::outputFullRange), 1);
    EXPECT_EQ(static_cast<int32_t>(IntensityOutputType::manualRange), 2);
}

// Values are stored as given, however far out of bounds.
TEST(EnhanceConfig, StoresAnyValueUnchecked) {
    // Every argument but the automatic-gamma switch is out of bounds, and both ranges are reversed
    // as well. Getting the same values back shows that the constructor neither clamps, swaps nor
    // throws.
    const EnhanceConfig c(static_cast<LumoraMethodType>(7), static_cast<IntensityOutputType>(-1),
                          Range(300, -4), false, 9.0, Range(400, -100));
    EXPECT_EQ(static_cast<int32_t>(c.LumoraMethod()), 7);
    EXPECT_EQ(static_cast<int32_t>(c.IntensityOutputMethod()), -1);
    EXPECT_EQ(c.Limits(), Range(300, -4));
    EXPECT_FALSE(c.IsAutoGamma());
    EXPECT_EQ(c.Gamma(), 9.0);
    EXPECT_EQ(c.GammaLimits(), Range(400, -100));

    // The setters are tried on a separate default record, so a value read back can only come from
    // the setter. Gamma 9.0 lies above the permitted 5.0 and is still kept.
    EnhanceConfig d;
    d.SetGamma(9.0);
    EXPECT_EQ(d.Gamma(), 9.0);
    d.SetLumoraMethod(LumoraMethodType::mixed);
    d.SetIntensityOutputMethod(IntensityOutputType::manualRange);
    d.SetLimits(Range(3, 4));
    d.SetIsAutoGamma(false);
    d.SetGammaLimits(Range(-5, 6));
    EXPECT_EQ(d.LumoraMethod(), LumoraMethodType::mixed);
    EXPECT_EQ(d.IntensityOutputMethod(), IntensityOutputType::manualRange);
    EXPECT_EQ(d.Limits(), Range(3, 4));
    EXPECT_FALSE(d.IsAutoGamma());
    EXPECT_EQ(d.GammaLimits(), Range(-5, 6));
}

// One row of the tables: a change applied to a default record and the check expected to report it,
// or passed when the record should stay valid. The name becomes part of the test name, so it must
// be unique within its table and made of letters, digits or underscores.
struct AssertCase {
    std::string name;
    std::function<void(EnhanceConfig&)> change;
    ConfigCheck firstFailed;
    // Test names and failure output show the row's name, not its bytes.
    friend void PrintTo(const AssertCase& c, std::ostream* os) { *os << c.name; }
};

// Holds no state of its own; it gives both tables, Table and NewSettings, one test body to run.
class AssertChecks : public ::testing::TestWithParam<AssertCase> {};

// Each row changes a default record and names the first of the nine checks that fails.
TEST_P(AssertChecks, FirstFailedCheckInOrder) {
    // A fresh record for each row, so nothing a previous row changed can affect this one.
    EnhanceConfig c;
    GetParam().change(c);
    EXPECT_EQ(c.FirstFailedCheck(), GetParam().firstFailed);
    // Assert must agree with FirstFailedCheck: true exactly when the latter returns passed.
    EXPECT_EQ(c.Assert(), GetParam().firstFailed == ConfigCheck::passed);
    // The automatic-gamma switch is never examined.
    c.SetIsAutoGamma(!c.IsAutoGamma());
    // Flipping the switch either way must leave the result as it was, for valid and invalid rows
    // alike.
    EXPECT_EQ(c.FirstFailedCheck(), GetParam().firstFailed);
}

// At namespace scope, so the rows' lambdas can use it without a capture.
const auto kNaN = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Table, AssertChecks,
    ::testing::Values(
        AssertCase{"Default", [](EnhanceConfig&) {}, ConfigCheck::passed},
        AssertCase{"MethodMixed",
                   [](EnhanceConfig& c) { c.SetLumoraMethod(LumoraMethodType::mixed); },
                   ConfigCheck::passed},
        AssertCase{"MethodAuto",
                   [](EnhanceConfig& c) { c.SetLumoraMethod(LumoraMethodType::automatic); },
                   ConfigCheck::passed},
        AssertCase{"MethodFive",
                   [](EnhanceConfig& c) { c.SetLumoraMethod(static_cast<LumoraMethodType>(5)); },
                   ConfigCheck::method},
        AssertCase{"MethodNegative",
                   [](EnhanceConfig& c) { c.SetLumoraMethod(static_cast<LumoraMethodType>(-1)); },
                   ConfigCheck::method},
        AssertCase{"MethodFiveWhateverElse",
                   [](EnhanceConfig& c) {
                       c = EnhanceConfig(static_cast<LumoraMethodType>(5),
                                         static_cast<IntensityOutputType>(9), Range(255, 0), true,
                                         kNaN, Range(400, -400));
                   },
                   ConfigCheck::method},
        AssertCase{"OutputThree",
                   [](EnhanceConfig& c) {
                       c.SetIntensityOutputMethod(static_cast<IntensityOutputType>(3));
                       c.SetLimits(Range(255, 255));
                   },
                   ConfigCheck::outputType},
        AssertCase{"LimitsLower255", [](EnhanceConfig& c) { c.SetLimits(Range(255, 255)); },
                   ConfigCheck::lowerLimit},
        AssertCase{"LimitsLowerNegative", [](EnhanceConfig& c) { c.SetLimits(Range(-1, 100)); },
                   ConfigCheck::lowerLimit},
        AssertCase{"LimitsUpper0", [](EnhanceConfig& c) { c.SetLimits(Range(0, 0)); },
                   ConfigCheck::upperLimit},
        AssertCase{"LimitsUpper256", [](EnhanceConfig& c) { c.SetLimits(Range(0, 256)); },
                   ConfigCheck::upperLimit},
        AssertCase{"LimitsEqual", [](EnhanceConfig& c) { c.SetLimits(Range(100, 100)); },
                   ConfigCheck::limitsOrder},
        AssertCase{"LimitsReversed", [](EnhanceConfig& c) { c.SetLimits(Range(200, 100)); },
                   ConfigCheck::limitsOrder},
        AssertCase{"LimitsTightest", [](EnhanceConfig& c) { c.SetLimits(Range(254, 255)); },
                   ConfigCheck::passed},
        AssertCase{"LimitsBadEvenWhenKeepIntensity",
                   [](EnhanceConfig& c) {
                       c.SetIntensityOutputMethod(IntensityOutputType::keepIntensity);
                       c.SetLimits(Range(10, 5));
                   },
                   ConfigCheck::limitsOrder},
        AssertCase{"Gamma07", [](EnhanceConfig& c) { c.SetGamma(0.7); }, ConfigCheck::passed},
        AssertCase{"Gamma50", [](EnhanceConfig& c) { c.SetGamma(5.0); }, ConfigCheck::passed},
        AssertCase{"Gamma06", [](EnhanceConfig& c) { c.SetGamma(0.6); }, ConfigCheck::gamma},
        AssertCase{"Gamma51", [](EnhanceConfig& c) { c.SetGamma(5.1); }, ConfigCheck::gamma},
        AssertCase{"GammaNaN", [](EnhanceConfig& c) { c.SetGamma(kNaN); }, ConfigCheck::gamma},
        AssertCase{"GammaBadWithLimitsBad",
                   [](EnhanceConfig& c) {
                       c.SetGamma(9.0);
                       c.SetLimits(Range(5, 5));
                   },
                   ConfigCheck::limitsOrder},
        AssertCase{"GammaBadEvenWhenAuto",
                   [](EnhanceConfig& c) {
                       c.SetIsAutoGamma(true);
                       c.SetGamma(0.1);
                   },
                   ConfigCheck::gamma},
        AssertCase{"GammaLimitsWidest", [](EnhanceConfig& c) { c.SetGammaLimits(Range(-50, 305)); },
                   ConfigCheck::passed},
        AssertCase{"GammaLimitsLowerMinus51",
                   [](EnhanceConfig& c) { c.SetGammaLimits(Range(-51, 305)); },
                   ConfigCheck::gammaLowerLimit},
        AssertCase{"GammaLimitsLower255",
                   [](EnhanceConfig& c) { c.SetGammaLimits(Range(255, 305)); },
                   ConfigCheck::gammaLowerLimit},
        AssertCase{"GammaLimitsUpper306",
                   [](EnhanceConfig& c) { c.SetGammaLimits(Range(-50, 306)); },
                   ConfigCheck::gammaUpperLimit},
        AssertCase{"GammaLimitsUpper0", [](EnhanceConfig& c) { c.SetGammaLimits(Range(-50, 0)); },
                   ConfigCheck::gammaUpperLimit},
        AssertCase{"GammaLimitsEqual", [](EnhanceConfig& c) { c.SetGammaLimits(Range(100, 100)); },
                   ConfigCheck::gammaLimitsOrder},
        AssertCase{"GammaLimitsReversed",
                   [](EnhanceConfig& c) { c.SetGammaLimits(Range(200, 100)); },
                   ConfigCheck::gammaLimitsOrder}),
    [](const auto& p) { return p.param.name; });

// 3 is the local method; the settings beside the six of old come after their nine checks.
INSTANTIATE_TEST_SUITE_P(
    NewSettings, AssertChecks,
    ::testing::Values(
        AssertCase{"MethodLocal",
                   [](EnhanceConfig& c) { c.SetLumoraMethod(LumoraMethodType::local); },
                   ConfigCheck::passed},
        AssertCase{"Strength0", [](EnhanceConfig& c) { c.SetStrength(0); }, ConfigCheck::passed},
        AssertCase{"Strength101", [](EnhanceConfig& c) { c.SetStrength(101); },
                   ConfigCheck::strength},
        AssertCase{"StrengthNegative", [](EnhanceConfig& c) { c.SetStrength(-1); },
                   ConfigCheck::strength},
        AssertCase{"ContrastLimit1", [](EnhanceConfig& c) { c.SetContrastLimit(1.0); },
                   ConfigCheck::passed},
        AssertCase{"ContrastLimit20", [](EnhanceConfig& c) { c.SetContrastLimit(20.0); },
                   ConfigCheck::passed},
        AssertCase{"ContrastLimitBelowOne", [](EnhanceConfig& c) { c.SetContrastLimit(0.99); },
                   ConfigCheck::contrastLimit},
        AssertCase{"ContrastLimitAbove20", [](EnhanceConfig& c) { c.SetContrastLimit(20.01); },
                   ConfigCheck::contrastLimit},
        AssertCase{"ContrastLimitNaN", [](EnhanceConfig& c) { c.SetContrastLimit(kNaN); },
                   ConfigCheck::contrastLimit},
        AssertCase{"TilesOneAnd64",
                   [](EnhanceConfig& c) {
                       // Columns come first, then rows. This row covers both extremes at once, the
                       // smallest count of 1 and the largest of 64.
                       c.SetTiles({1, 64});
                   },
                   ConfigCheck::passed},
        AssertCase{"TilesNoColumn",
                   [](EnhanceConfig& c) {
                       // The 8 rows are valid, so the failure can only come from the column count
                       // of 0.
                       c.SetTiles({0, 8});
                   },
                   ConfigCheck::tiles},
        AssertCase{"Tiles65Rows",
                   [](EnhanceConfig& c) {
                       // The mirror case: 8 columns are valid and 65 rows are one too many.
                       c.SetTiles({8, 65});
                   },
                   ConfigCheck::tiles},
        AssertCase{"GammaBeforeStrength",
                   [](EnhanceConfig& c) {
                       // Gamma 0.6 and strength 500 are both out of range. Gamma is reported, so
                       // the strength check comes later.
                       c.SetGamma(0.6);
                       c.SetStrength(500);
                   },
                   ConfigCheck::gamma},
        AssertCase{"StrengthBeforeLimit",
                   [](EnhanceConfig& c) {
                       // Strength 500 exceeds 100 and a contrast limit of -3.0 is neither 0 nor
                       // within 1..20. The strength is reported first.
                       c.SetStrength(500);
                       c.SetContrastLimit(-3.0);
                   },
                   ConfigCheck::strength}),
    [](const auto& p) { return p.param.name; });

// Compares characters, not pointers, so any change of wording, spacing or closing colon fails. The
// number before the first colon is part of the text and runs from 0 to 8 in this order.
TEST(Msg, TextsExactly) {
    EXPECT_STREQ(Msg::rerrTooSmallImage, "0:The image's size is too small.");
    EXPECT_STREQ(Msg::rerrNotSupportedPixelFormat,
                 "1:The image does not have a supported pixel format.");
    EXPECT_STREQ(Msg::rerrLoadImageFile, "2:Failed to load the image file:");
    EXPECT_STREQ(Msg::rerrMakeIntensityImage, "3:Failed to make the intensity image:");
    EXPECT_STREQ(Msg::rerrSaveAsImageFile, "4:Failed to save as an image file:");
    EXPECT_STREQ(Msg::rerrConstantBrightnessImage, "5:The brightness is constant.");
    EXPECT_STREQ(Msg::rerrApplyEnhanceCurve, "6:Failed to apply the enhance curve:");
    EXPECT_STREQ(Msg::rerrSameDirectory, "7:Same folder is selected. Select different folder.");
    EXPECT_STREQ(Msg::rerrGetFiles, "8:Failed to get the files in \"from\" folder");
}

// The failures travel as codes; their English is these texts.
TEST(Msg, AreTheEnglishOfTheFailureCodes) {
    using Tq::Common::LibraryEnglish;
    using Tq::Common::Reason;
    const std::pair<Reason, const char*> rows[] = {
        {Reason::tooSmallImage, Msg::rerrTooSmallImage},
        {Reason::unsupportedPixelFormat, Msg::rerrNotSupportedPixelFormat},
        {Reason::loadImageFile, Msg::rerrLoadImageFile},
        {Reason::makeIntensityImage, Msg::rerrMakeIntensityImage},
        {Reason::saveImageFile, Msg::rerrSaveAsImageFile},
        {Reason::constantBrightness, Msg::rerrConstantBrightnessImage},
        {Reason::applyEnhanceCurve, Msg::rerrApplyEnhanceCurve},
        {Reason::sameFolder, Msg::rerrSameDirectory},
        {Reason::listFromFolder, Msg::rerrGetFiles},
    };
    for (const auto& [reason, text] : rows) {
        EXPECT_EQ(LibraryEnglish(reason), text);
    }
}

// Msg is used only through its static texts, so it needs no objects. Being a runtime expectation,
// a default constructor added later shows up as a failed test and not as a broken build.
TEST(EnhanceConfig, HoldersAreNeverInstantiated) {
    EXPECT_FALSE(std::is_default_constructible_v<Msg>);
}

}  // namespace
