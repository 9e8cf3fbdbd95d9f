#pragma once

// Engine-internal building blocks of the three methods; the rest of the program goes through
// ToneEngine. Exposed in a header of their own so that tests and benchmarks reach them.

#include <cstdint>
#include <span>

#include "engine/ToneEngine.h"

namespace Tq::Application::Engine {

// Histogram equalisation into `limits`: entry i = lower + C(i) * span / totalCount, where C(i)
// counts the pixels up to and including bin i. As long as `histogram`.
EnhanceCurve MakeLumoraCurve(int32_t totalCount, std::span<const int32_t> histogram, Range limits);

// Power curve over the gamma domain `limits`: 0 below lower, 255 above upper, between them
// ((i - lower) / span)^(1 / gamma) * 256 clamped into 0..255. 256 entries.
EnhanceCurve MakeGammaCurve(double gamma, Range limits);

// Applies `curve` (at least 256 entries) to a copy of bmp, scaling the three colour bytes of
// each pixel by curve[m] / m for its brightest byte m; alpha and padding are never touched; an
// indexed image maps its index bytes. Other formats give an unchanged copy.
Bitmap ApplyEnhanceCurve(const Bitmap& bmp, std::span<const double> curve);

}  // namespace Tq::Application::Engine
