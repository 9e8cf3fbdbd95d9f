#pragma once

// The engine for a caller that owns its image and has no further use for the original, such as
// the batch: the same results and the same errors as the ToneEngine operations, without the
// intensity image and without the enhanced copy, the two full-size buffers those allocate.

#include <cstdint>
#include <span>

#include "engine/ToneEngine.h"

namespace Tq::Application::Engine {

// The histogram of bmp's intensities, read straight from its pixels, and their range in
// `intensityRange`: what MakeIntensityImage followed by MakeHistogram give, with the same
// errors in the same cases (and intensityRange written or left alone as they do it).
Histogram AnalyseIntensity(const Bitmap& bmp, Range& intensityRange);

// ApplyEnhanceCurve into bmp itself: afterwards bmp holds, byte for byte, the copy that
// ApplyEnhanceCurve(bmp, curve) returns. Fails with the same TqException in the same cases (a
// locked image, a short curve); bmp is then unchanged.
void ApplyEnhanceCurveInPlace(Bitmap& bmp, std::span<const double> curve);

// ToneEngine::Lumora, GammaCorrection and Mixed into bmp itself, with their errors.
void LumoraInPlace(Bitmap& bmp, std::span<const int32_t> histogram, Range limits);
void GammaCorrectionInPlace(Bitmap& bmp, double gamma, Range limits);
void MixedInPlace(Bitmap& bmp, std::span<const int32_t> histogram, Range limits, double gamma,
                  Range gammaLimits);

}  // namespace Tq::Application::Engine
