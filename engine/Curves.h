#pragma once

// The enhance curves of the three methods. Engine-internal; the rest of the program goes
// through ToneEngine. Exposed in a header of their own so that tests and benchmarks reach them.

#include <cstdint>
#include <span>

#include "engine/ToneEngine.h"

namespace Tq::Application::Engine {

// Width x height as the int32 count the equalisation divides by; an image of more than 2^31
// pixels saturates instead of wrapping, as its histogram counts do.
int32_t PixelCount(const Bitmap& bmp);

// Histogram equalisation into `limits`: entry i = lower + C(i) * span / totalCount, where C(i)
// counts the pixels up to and including bin i. As long as `histogram`.
EnhanceCurve MakeLumoraCurve(int32_t totalCount, std::span<const int32_t> histogram, Range limits);

// Power curve over the gamma domain `limits`: 0 below lower, 255 above upper, between them
// ((i - lower) / span)^(1 / gamma) * 256 clamped into 0..255. 256 entries.
EnhanceCurve MakeGammaCurve(double gamma, Range limits);

// The mean of the two curves above, entry by entry; as long as the shorter of them, so that a
// histogram of another length than 256 never makes it read past the power curve.
EnhanceCurve MakeMixedCurve(int32_t totalCount, std::span<const int32_t> histogram, Range limits,
                            double gamma, Range gammaLimits);

}  // namespace Tq::Application::Engine
