#include "engine/InPlace.h"

#include "engine/ApplyCurve.h"
#include "engine/Curves.h"

namespace Tq::Application::Engine {

void LumoraInPlace(Bitmap& bmp, std::span<const int32_t> histogram, Range limits) {
    ApplyEnhanceCurveInPlace(bmp, MakeLumoraCurve(PixelCount(bmp), histogram, limits));
}

void GammaCorrectionInPlace(Bitmap& bmp, double gamma, Range limits) {
    ApplyEnhanceCurveInPlace(bmp, MakeGammaCurve(gamma, limits));
}

void MixedInPlace(Bitmap& bmp, std::span<const int32_t> histogram, Range limits, double gamma,
                  Range gammaLimits) {
    ApplyEnhanceCurveInPlace(
        bmp, MakeMixedCurve(PixelCount(bmp), histogram, limits, gamma, gammaLimits));
}

}  // namespace Tq::Application::Engine
