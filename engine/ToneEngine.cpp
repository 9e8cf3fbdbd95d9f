/*
 * Turns a histogram, a gamma and their ranges into a curve, then hands the curve and the source to
 * ApplyEnhanceCurve, whose result is returned. Methods that use a histogram also pass the image's
 * pixel count, so the histogram must describe that same image. The overloads with a CurveShape
 * differ only in passing it on to the curve maker. Local takes another path: it copies first and
 * changes the copy in place.
 */
#include "engine/ToneEngine.h"

#include "engine/ApplyCurve.h"
#include "engine/Curves.h"
#include "engine/InPlace.h"

namespace Tq::Application {

Bitmap ToneEngine::Lumora(const Bitmap& bmp, std::span<const int32_t> histogram, Range limits) {
    return Engine::ApplyEnhanceCurve(
        bmp, Engine::MakeLumoraCurve(Engine::PixelCount(bmp), histogram, limits));
}

Bitmap ToneEngine::GammaCorrection(const Bitmap& bmp, double gamma, Range limits) {
    return Engine::ApplyEnhanceCurve(bmp, Engine::MakeGammaCurve(gamma, limits));
}

Bitmap ToneEngine::Mixed(const Bitmap& bmp, std::span<const int32_t> histogram, Range limits,
                         double gamma, Range gammaLimits) {
    return Engine::ApplyEnhanceCurve(bmp, Engine::MakeMixedCurve(Engine::PixelCount(bmp), histogram,
                                                                 limits, gamma, gammaLimits));
}

CurveShape ShapeOf(const EnhanceConfig& config) {
    // Percent becomes a fraction: a Strength of 40 gives 0.4. Dividing by 100.0 keeps the fraction
    // that an integer division would drop.
    return {static_cast<double>(config.Strength()) / 100.0, config.EffectiveContrastLimit()};
}

Bitmap ToneEngine::Lumora(const Bitmap& bmp, std::span<const int32_t> histogram, Range limits,
                          CurveShape shape) {
    return Engine::ApplyEnhanceCurve(
        bmp, Engine::MakeLumoraCurve(Engine::PixelCount(bmp), histogram, limits, shape));
}

Bitmap ToneEngine::GammaCorrection(const Bitmap& bmp, double gamma, Range limits,
                                   CurveShape shape) {
    return Engine::ApplyEnhanceCurve(bmp, Engine::MakeGammaCurve(gamma, limits, shape));
}

Bitmap ToneEngine::Mixed(const Bitmap& bmp, std::span<const int32_t> histogram, Range limits,
                         double gamma, Range gammaLimits, CurveShape shape) {
    return Engine::ApplyEnhanceCurve(
        bmp, Engine::MakeMixedCurve(Engine::PixelCount(bmp), histogram, limits, gamma, gammaLimits,
                                    shape));
}

Bitmap ToneEngine::Local(const Bitmap& bmp, Range limits, TileGrid tiles, CurveShape shape) {
    // The tiles are counted from the copy, which holds the source's bytes until the curves run.
    Bitmap copy(bmp);
    // PrepareLocal must see the copy unchanged, so ApplyAll comes last; bmp itself is only read.
    Engine::PrepareLocal(copy, limits, tiles, shape).ApplyAll();
    return copy;
}

}  // namespace Tq::Application
