#pragma once

// The three methods for a caller that owns its image and has no further use for the original,
// such as the batch: the same bytes and the same errors as the ToneEngine operations, written
// into the image itself instead of into a copy.

#include <cstdint>
#include <span>

#include "engine/ApplyCurve.h"
#include "engine/ToneEngine.h"

namespace Tq::Application::Engine {

// ToneEngine::Lumora, GammaCorrection and Mixed into bmp itself, with their errors; on an
// error bmp is unchanged.
void LumoraInPlace(Bitmap& bmp, std::span<const int32_t> histogram, Range limits);
void GammaCorrectionInPlace(Bitmap& bmp, double gamma, Range limits);
void MixedInPlace(Bitmap& bmp, std::span<const int32_t> histogram, Range limits, double gamma,
                  Range gammaLimits);

// The same three, made ready but not yet applied, for a caller that applies the rows a band at
// a time: every error comes from here, before any byte is written.
CurveApplication PrepareLumora(Bitmap& bmp, std::span<const int32_t> histogram, Range limits);
CurveApplication PrepareGammaCorrection(Bitmap& bmp, double gamma, Range limits);
CurveApplication PrepareMixed(Bitmap& bmp, std::span<const int32_t> histogram, Range limits,
                              double gamma, Range gammaLimits);

// The same with the curve shaped, and the local method (ToneEngine::Local).
CurveApplication PrepareLumora(Bitmap& bmp, std::span<const int32_t> histogram, Range limits,
                               CurveShape shape);
CurveApplication PrepareGammaCorrection(Bitmap& bmp, double gamma, Range limits, CurveShape shape);
CurveApplication PrepareMixed(Bitmap& bmp, std::span<const int32_t> histogram, Range limits,
                              double gamma, Range gammaLimits, CurveShape shape);
CurveApplication PrepareLocal(Bitmap& bmp, Range limits, TileGrid tiles, CurveShape shape);

}  // namespace Tq::Application::Engine
