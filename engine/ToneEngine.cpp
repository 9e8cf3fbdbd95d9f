#include "engine/ToneEngine.h"

#include "engine/ApplyCurve.h"
#include "engine/Curves.h"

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

}  // namespace Tq::Application
