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

// MakeLumoraCurve with a contrast limit L (0 gives MakeLumoraCurve itself): every count above
// L times the mean count per level is cut to it and the cut counts are spread evenly over every
// level, so that the slope stays near L times that of a straight line and the curve still ends
// at upper.
EnhanceCurve MakeLumoraCurve(int32_t totalCount, std::span<const int32_t> histogram, Range limits,
                             double contrastLimit);

// Entry i becomes i + strength * (entry i - i). A strength of 1 or more leaves the curve as it
// is, so that full strength keeps its bytes exactly; 0 gives the identity.
void ApplyStrength(EnhanceCurve& curve, double strength);

// The curves of the three methods with `shape` applied.
EnhanceCurve MakeLumoraCurve(int32_t totalCount, std::span<const int32_t> histogram, Range limits,
                             CurveShape shape);
EnhanceCurve MakeGammaCurve(double gamma, Range limits, CurveShape shape);
EnhanceCurve MakeMixedCurve(int32_t totalCount, std::span<const int32_t> histogram, Range limits,
                            double gamma, Range gammaLimits, CurveShape shape);

}  // namespace Tq::Application::Engine
