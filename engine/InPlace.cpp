/*
 * Connects the curve builders to CurveApplication. The Prepare functions return an application
 * bound to bmp, which keeps the image locked until it is destroyed; the InPlace functions prepare
 * one and apply every row at once. The local method passes its settings straight on, since its
 * tiles and curves are made in the constructor.
 */
#include "engine/InPlace.h"

#include "engine/Curves.h"

namespace Tq::Application::Engine {

CurveApplication PrepareLumora(Bitmap& bmp, std::span<const int32_t> histogram, Range limits) {
    // The curve is a temporary that ends with this statement, so the constructor has to take what
    // it needs from the span before returning.
    return {bmp, MakeLumoraCurve(PixelCount(bmp), histogram, limits)};
}

CurveApplication PrepareGammaCorrection(Bitmap& bmp, double gamma, Range limits) {
    return {bmp, MakeGammaCurve(gamma, limits)};
}

CurveApplication PrepareMixed(Bitmap& bmp, std::span<const int32_t> histogram, Range limits,
                              double gamma, Range gammaLimits) {
    return {bmp, MakeMixedCurve(PixelCount(bmp), histogram, limits, gamma, gammaLimits)};
}

CurveApplication PrepareLumora(Bitmap& bmp, std::span<const int32_t> histogram, Range limits,
                               CurveShape shape) {
    return {bmp, MakeLumoraCurve(PixelCount(bmp), histogram, limits, shape)};
}

CurveApplication PrepareGammaCorrection(Bitmap& bmp, double gamma, Range limits, CurveShape shape) {
    return {bmp, MakeGammaCurve(gamma, limits, shape)};
}

CurveApplication PrepareMixed(Bitmap& bmp, std::span<const int32_t> histogram, Range limits,
                              double gamma, Range gammaLimits, CurveShape shape) {
    return {bmp, MakeMixedCurve(PixelCount(bmp), histogram, limits, gamma, gammaLimits, shape)};
}

CurveApplication PrepareLocal(Bitmap& bmp, Range limits, TileGrid tiles, CurveShape shape) {
    return {bmp, limits, tiles, shape};
}

void LumoraInPlace(Bitmap& bmp, std::span<const int32_t> histogram, Range limits) {
    // The unnamed application is destroyed at the end of the statement, so bmp is unlocked again
    // when the function returns.
    PrepareLumora(bmp, histogram, limits).ApplyAll();
}

void GammaCorrectionInPlace(Bitmap& bmp, double gamma, Range limits) {
    PrepareGammaCorrection(bmp, gamma, limits).ApplyAll();
}

void MixedInPlace(Bitmap& bmp, std::span<const int32_t> histogram, Range limits, double gamma,
                  Range gammaLimits) {
    PrepareMixed(bmp, histogram, limits, gamma, gammaLimits).ApplyAll();
}

}  // namespace Tq::Application::Engine
