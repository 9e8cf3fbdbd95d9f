#include "engine/ToneEngine.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "engine/EnhanceCurve.h"
#include "engine/InPlace.h"

namespace Tq::Application {

namespace {

// Width x height as the int32 the equalisation divides by; an image of more than 2^31 pixels
// saturates instead of wrapping, as its histogram counts do.
int32_t PixelCount(const Bitmap& bmp) {
    const int64_t count = int64_t{bmp.Width()} * int64_t{bmp.Height()};
    return static_cast<int32_t>(std::min<int64_t>(count, std::numeric_limits<int32_t>::max()));
}

EnhanceCurve MixedCurve(const Bitmap& bmp, std::span<const int32_t> histogram, Range limits,
                        double gamma, Range gammaLimits) {
    const EnhanceCurve equalisation = Engine::MakeLumoraCurve(PixelCount(bmp), histogram, limits);
    const EnhanceCurve power = Engine::MakeGammaCurve(gamma, gammaLimits);
    // The power curve always has 256 entries; a histogram of another length must not make the
    // mix read past it.
    EnhanceCurve mixed(std::min(equalisation.size(), power.size()));
    for (std::size_t i = 0; i < mixed.size(); ++i) {
        mixed[i] = (power[i] + equalisation[i]) * 0.5;
    }
    return mixed;
}

}  // namespace

Bitmap ToneEngine::Lumora(const Bitmap& bmp, std::span<const int32_t> histogram, Range limits) {
    return Engine::ApplyEnhanceCurve(bmp,
                                     Engine::MakeLumoraCurve(PixelCount(bmp), histogram, limits));
}

Bitmap ToneEngine::GammaCorrection(const Bitmap& bmp, double gamma, Range limits) {
    return Engine::ApplyEnhanceCurve(bmp, Engine::MakeGammaCurve(gamma, limits));
}

Bitmap ToneEngine::Mixed(const Bitmap& bmp, std::span<const int32_t> histogram, Range limits,
                         double gamma, Range gammaLimits) {
    return Engine::ApplyEnhanceCurve(bmp, MixedCurve(bmp, histogram, limits, gamma, gammaLimits));
}

namespace Engine {

void LumoraInPlace(Bitmap& bmp, std::span<const int32_t> histogram, Range limits) {
    ApplyEnhanceCurveInPlace(bmp, MakeLumoraCurve(PixelCount(bmp), histogram, limits));
}

void GammaCorrectionInPlace(Bitmap& bmp, double gamma, Range limits) {
    ApplyEnhanceCurveInPlace(bmp, MakeGammaCurve(gamma, limits));
}

void MixedInPlace(Bitmap& bmp, std::span<const int32_t> histogram, Range limits, double gamma,
                  Range gammaLimits) {
    ApplyEnhanceCurveInPlace(bmp, MixedCurve(bmp, histogram, limits, gamma, gammaLimits));
}

}  // namespace Engine

}  // namespace Tq::Application
