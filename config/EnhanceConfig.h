#pragma once

#include <cstdint>

#include "libs/common/General.h"
#include "libs/common/Range.h"

namespace Tq::Application {

using Tq::Common::Range;
using Tq::Common::RangeD;

// automatic: the automatic correction (engine/AutoCorrection.h), `auto` on the command line.
enum class LumoraMethodType : int32_t {
    lumora = 0,
    gammaCorrection = 1,
    mixed = 2,
    local = 3,
    automatic = 4
};

// The tiles of the local method: the picture is cut into columns x rows tiles.
struct TileGrid {
    int32_t columns = 8;
    int32_t rows = 8;
    friend constexpr bool operator==(const TileGrid&, const TileGrid&) = default;
};

enum class IntensityOutputType : int32_t {
    keepIntensity = 0,
    outputFullRange = 1,
    manualRange = 2
};

// The checks of EnhanceConfig::Assert, in the order they are made; `passed` when none fails.
enum class ConfigCheck : int32_t {
    passed = 0,
    method,            // LumoraMethod is a member of its enumeration
    outputType,        // IntensityOutputMethod is a member of its enumeration
    lowerLimit,        // Limits().Lower() within lowerLimitRange
    upperLimit,        // Limits().Upper() within upperLimitRange
    limitsOrder,       // Limits().Lower() < Limits().Upper()
    gamma,             // Gamma() within gammaRange
    gammaLowerLimit,   // GammaLimits().Lower() within gammaLowerLimitRange
    gammaUpperLimit,   // GammaLimits().Upper() within gammaUpperLimitRange
    gammaLimitsOrder,  // GammaLimits().Lower() < GammaLimits().Upper()
    strength,          // Strength() within strengthRange
    contrastLimit,     // ContrastLimit() is 0 (off) or within contrastLimitRange
    tiles,             // both counts of Tiles() within tileCountRange
};

// The settings of one enhancement. Values are stored as given; Assert() tells whether they lie
// within the bounds below.
class EnhanceConfig {
  public:
    static constexpr Range lowerLimitRange{0, 254};
    static constexpr Range upperLimitRange{1, 255};
    static constexpr RangeD gammaRange{0.7, 5.0};
    static constexpr Range gammaLowerLimitRange{-50, 254};
    static constexpr Range gammaUpperLimitRange{1, 305};
    // Percent of the method's change that is applied: 0 leaves the picture as it is.
    static constexpr Range strengthRange{0, 100};
    // The equalisation's histogram is clipped at this many times the mean count per level.
    static constexpr RangeD contrastLimitRange{1.0, 20.0};
    // What the quality benchmark (bench/quality) found to keep flat dark areas calm while still
    // lifting the picture; the local method uses it when no limit is set.
    static constexpr double recommendedContrastLimit = 2.0;
    static constexpr Range tileCountRange{1, 64};

    EnhanceConfig();
    EnhanceConfig(LumoraMethodType lumoraMethod, IntensityOutputType intensityOutputMethod,
                  Range limits, bool isAutoGamma, double gamma, Range gammaLimits);

    LumoraMethodType LumoraMethod() const { return lumoraMethod_; }
    void SetLumoraMethod(LumoraMethodType v) { lumoraMethod_ = v; }
    IntensityOutputType IntensityOutputMethod() const { return intensityOutputMethod_; }
    void SetIntensityOutputMethod(IntensityOutputType v) { intensityOutputMethod_ = v; }
    Range Limits() const { return limits_; }
    void SetLimits(Range v) { limits_ = v; }
    bool IsAutoGamma() const { return isAutoGamma_; }
    void SetIsAutoGamma(bool v) { isAutoGamma_ = v; }
    double Gamma() const { return gamma_; }
    void SetGamma(double v) { gamma_ = v; }
    Range GammaLimits() const { return gammaLimits_; }
    void SetGammaLimits(Range v) { gammaLimits_ = v; }
    // Beside the six settings above, with neutral defaults: 100 %, no limit, 8 x 8 tiles.
    int32_t Strength() const { return strength_; }
    void SetStrength(int32_t v) { strength_ = v; }
    // 0 is off.
    double ContrastLimit() const { return contrastLimit_; }
    void SetContrastLimit(double v) { contrastLimit_ = v; }
    TileGrid Tiles() const { return tiles_; }
    void SetTiles(TileGrid v) { tiles_ = v; }
    // The limit the equalisation of `LumoraMethod()` uses, 0 for none: the local method never
    // runs unlimited (without a limit it turns the noise of every flat tile into texture).
    double EffectiveContrastLimit() const;

    // True when every value lies within its bound (twelve checks, in a fixed order). Changes
    // nothing and never throws.
    bool Assert() const noexcept { return FirstFailedCheck() == ConfigCheck::passed; }
    // The first check that fails, or passed. Lets callers name the offending setting.
    ConfigCheck FirstFailedCheck() const noexcept;

  private:
    struct Default {
        Default() = delete;
        static constexpr LumoraMethodType lumoraMethod = LumoraMethodType::lumora;
        static constexpr IntensityOutputType intensityOutputMethod =
            IntensityOutputType::keepIntensity;
        static constexpr bool IsAutoGamma = true;
        static constexpr double gamma = 1.2;
        static constexpr Range limits{0, 255};
        static constexpr Range gammaLimits{0, 255};
        static constexpr int32_t strength = 100;
        static constexpr double contrastLimit = 0.0;
    };

    LumoraMethodType lumoraMethod_;
    IntensityOutputType intensityOutputMethod_;
    Range limits_;
    bool isAutoGamma_;
    double gamma_;
    Range gammaLimits_;
    int32_t strength_ = Default::strength;
    double contrastLimit_ = Default::contrastLimit;
    TileGrid tiles_;
};

// The coded message texts. Prefix texts end with a colon and are followed directly by the
// lower message.
struct Msg {
    Msg() = delete;
    static constexpr const char* rerrTooSmallImage = "0:The image's size is too small.";
    static constexpr const char* rerrNotSupportedPixelFormat =
        "1:The image does not have a supported pixel format.";
    static constexpr const char* rerrLoadImageFile = "2:Failed to load the image file:";
    static constexpr const char* rerrMakeIntensityImage = "3:Failed to make the intensity image:";
    static constexpr const char* rerrSaveAsImageFile = "4:Failed to save as an image file:";
    static constexpr const char* rerrConstantBrightnessImage = "5:The brightness is constant.";
    static constexpr const char* rerrApplyEnhanceCurve = "6:Failed to apply the enhance curve:";
    static constexpr const char* rerrSameDirectory =
        "7:Same folder is selected. Select different folder.";
    static constexpr const char* rerrGetFiles = "8:Failed to get the files in \"from\" folder";
};

}  // namespace Tq::Application

template <>
struct Tq::Common::EnumMembers<Tq::Application::LumoraMethodType> {
    static constexpr Tq::Application::LumoraMethodType members[] = {
        Tq::Application::LumoraMethodType::lumora,
        Tq::Application::LumoraMethodType::gammaCorrection,
        Tq::Application::LumoraMethodType::mixed, Tq::Application::LumoraMethodType::local,
        Tq::Application::LumoraMethodType::automatic};
};

template <>
struct Tq::Common::EnumMembers<Tq::Application::IntensityOutputType> {
    static constexpr Tq::Application::IntensityOutputType members[] = {
        Tq::Application::IntensityOutputType::keepIntensity,
        Tq::Application::IntensityOutputType::outputFullRange,
        Tq::Application::IntensityOutputType::manualRange};
};
