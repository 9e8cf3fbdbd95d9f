/*
 * Turns the user's settings into finished tone curves through one constant table of methods, each
 * row pairing a method's name and caption with the settings it takes and the functions that build
 * its curve and common black. Resolve first reduces a config and a photo's analysis to an
 * Enhancement. CurveOf, Prepare, Apply and ApplyHighDepth then look up the row again from that
 * Enhancement and either call the row's curve function or branch to the tile-based local method.
 * No mutable state is held here, so calls depend only on their arguments.
 */
#include "engine/Methods.h"

#include <algorithm>
#include <string>

#include "engine/AutoCorrection.h"
#include "engine/Curves.h"
#include "engine/HighDepth.h"
#include "libs/common/TqException.h"

// The window's translation tool finds the captions by this marker; the engine has no Qt, so the
// marker is the text itself here.
#ifndef QT_TRANSLATE_NOOP
#define QT_TRANSLATE_NOOP(scope, text) text
#endif

namespace Tq::Application {

using Tq::Common::TqException;

namespace {

// The curve functions share one signature so that the table can hold pointers to them; a method
// that needs less leaves the parameter unnamed.
EnhanceCurve LumoraCurve(const Enhancement& e, std::span<const int32_t> histogram,
                         int32_t pixelCount) {
    return Engine::MakeLumoraCurve(pixelCount, histogram, e.target, e.shape);
}

EnhanceCurve GammaCurve(const Enhancement& e, std::span<const int32_t>, int32_t) {
    return Engine::MakeGammaCurve(e.gamma, e.gammaLimits, e.shape);
}

EnhanceCurve MixedCurve(const Enhancement& e, std::span<const int32_t> histogram,
                        int32_t pixelCount) {
    return Engine::MakeMixedCurve(pixelCount, histogram, e.target, e.gamma, e.gammaLimits, e.shape);
}

// The pixel count is left out, as the automatic curve is made from the histogram and the shape
// alone.
EnhanceCurve AutoCurve(const Enhancement& e, std::span<const int32_t> histogram, int32_t) {
    return Engine::MakeAutoCurve(histogram, e.shape);
}

// Takes the same histogram and shape as AutoCurve, so the black level and the curve belong to the
// same analysis.
double AutoBlack(const Enhancement& e, std::span<const int32_t> histogram) {
    return Engine::AutoCommonBlack(histogram, e.shape);
}

// The automatic correction first: it is lumora-batch's default.
constexpr MethodRow methods[] = {
    {LumoraMethodType::automatic, "auto",
     QT_TRANSLATE_NOOP("Tq::Application::LumoraViewer", "Auto"), 0, &AutoCurve, &AutoBlack},
    {LumoraMethodType::lumora, "lumora",
     QT_TRANSLATE_NOOP("Tq::Application::LumoraViewer", "Lumora"), takesTarget | takesContrastLimit,
     &LumoraCurve},
    {LumoraMethodType::gammaCorrection, "gamma",
     QT_TRANSLATE_NOOP("Tq::Application::LumoraViewer", "Gamma Correction"), takesGamma,
     &GammaCurve},
    {LumoraMethodType::mixed, "mixed", QT_TRANSLATE_NOOP("Tq::Application::LumoraViewer", "Mixed"),
     takesTarget | takesGamma | takesContrastLimit, &MixedCurve},
    {LumoraMethodType::local, "local", QT_TRANSLATE_NOOP("Tq::Application::LumoraViewer", "Local"),
     takesTarget | takesContrastLimit | takesTiles, nullptr},
};

// The range the equalisation spreads the intensities into.
Range TargetRange(const EnhanceConfig& config, Range intensityRange) {
    // With intensities from 40 to 200, keepIntensity gives 40 to 200 and outputFullRange gives 0
    // to 255. There is no default case, so a value outside the enum falls through to the throw
    // below.
    switch (config.IntensityOutputMethod()) {
        case IntensityOutputType::keepIntensity:
            return intensityRange;
        case IntensityOutputType::outputFullRange:
            return Range{0, 255};
        case IntensityOutputType::manualRange:
            return config.Limits();
    }
    // Neither the window nor the command line builds such a config; refusing it beats guessing.
    throw TqException("Unknown intensity output method " +
                      std::to_string(static_cast<int32_t>(config.IntensityOutputMethod())) + ".");
}

}  // namespace

// The span views a constant with static storage, so it stays valid for the whole run.
std::span<const MethodRow> Methods() {
    return methods;
}

// The match is exact and case-sensitive: "gamma" finds a row, "Gamma" gives null, which the caller
// must check.
const MethodRow* FindMethod(std::string_view name) {
    const auto* row = std::find_if(std::begin(methods), std::end(methods),
                                   [name](const MethodRow& r) { return r.name == name; });
    return row == std::end(methods) ? nullptr : row;
}

// Searches by the enum's value rather than indexing with it, so the rows can be reordered freely.
// An unknown method throws, so callers need no null check.
const MethodRow& MethodOf(LumoraMethodType method) {
    for (const MethodRow& row : methods) {
        if (row.method == method) {
            return row;
        }
    }
    throw TqException("Unknown enhancement method " + std::to_string(static_cast<int32_t>(method)) +
                      ".");
}

Enhancement Resolve(const EnhanceConfig& config, const PhotoAnalysis& analysis) {
    const MethodRow& row = MethodOf(config.LumoraMethod());
    Enhancement e;
    e.method = row.method;
    // A method without a target gets a default Range, and the config's output method is then not
    // even looked at, so an unknown one is refused only for methods that use it.
    e.target = row.Takes(takesTarget) ? TargetRange(config, analysis.intensityRange) : Range{};
    if (row.Takes(takesGamma)) {
        if (config.IsAutoGamma()) {
            // The automatic gamma comes from the photo's own histogram, and the config's gamma and
            // limits are not read.
            e.gamma = ToneEngine::AutoGamma(analysis.pixelCount, analysis.histogram, e.gammaLimits);
        } else {
            e.gamma = config.Gamma();
            e.gammaLimits = config.GammaLimits();
        }
    }
    e.shape = ShapeOf(config);
    e.tiles = config.Tiles();
    return e;
}

EnhanceCurve CurveOf(const Enhancement& e, std::span<const int32_t> histogram, int32_t pixelCount) {
    const MethodRow& row = MethodOf(e.method);
    // The local row's curve pointer is null, so this test must come before the call. Local has a
    // curve per tile and no single one to return, hence the empty result.
    return row.IsLocal() ? EnhanceCurve{} : row.curve(e, histogram, pixelCount);
}

// Gives 0, meaning nothing is taken off, for a row without a black function.
double CommonBlackOf(const Enhancement& e, std::span<const int32_t> histogram) {
    const MethodRow& row = MethodOf(e.method);
    return row.black != nullptr ? row.black(e, histogram) : 0.0;
}

Engine::CurveApplication Prepare(Bitmap& bmp, const Enhancement& e,
                                 std::span<const int32_t> histogram) {
    const MethodRow& row = MethodOf(e.method);
    if (row.IsLocal()) {
        // The histogram is unused here, since the local method counts its own tile by tile.
        return {bmp, e.target, e.tiles, e.shape};
    }
    return {bmp, row.curve(e, histogram, Engine::PixelCount(bmp)), CommonBlackOf(e, histogram)};
}

// Leaves `image` untouched and returns the result as a new bitmap. `pixelCount` reaches only the
// lumora and mixed curves; the other methods ignore it.
Bitmap Apply(const Bitmap& image, const Enhancement& e, std::span<const int32_t> histogram,
             int32_t pixelCount) {
    const MethodRow& row = MethodOf(e.method);
    if (row.IsLocal()) {
        return ToneEngine::Local(image, e.target, e.tiles, e.shape);
    }
    return Engine::ApplyEnhanceCurve(image, row.curve(e, histogram, pixelCount),
                                     CommonBlackOf(e, histogram));
}

Bitmap Apply(const Bitmap& image, const Enhancement& e, std::span<const int32_t> histogram) {
    return Apply(image, e, histogram, Engine::PixelCount(image));
}

// Works in place. `intensity` serves only the local method and `histogram` only the others.
void ApplyHighDepth(Bitmap& bmp, const Enhancement& e, std::span<const uint8_t> intensity,
                    std::span<const int32_t> histogram) {
    const MethodRow& row = MethodOf(e.method);
    if (row.IsLocal()) {
        Engine::ApplyLocalHighDepth(bmp, intensity, e.target, e.tiles, e.shape);
        return;
    }
    // The curve is the same 256-entry one as for 8 bits, and the black is in 8-bit levels too; the
    // scaling to 16 bits happens inside the call.
    Engine::ApplyCurveHighDepth(bmp, row.curve(e, histogram, Engine::PixelCount(bmp)),
                                CommonBlackOf(e, histogram));
}

}  // namespace Tq::Application
