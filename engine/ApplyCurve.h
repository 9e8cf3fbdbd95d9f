#pragma once

// Curve application, the last step of the three methods. Engine-internal; the rest of the
// program goes through ToneEngine, and the batch through InPlace.h.

#include <span>

#include "engine/ToneEngine.h"

namespace Tq::Application::Engine {

// Applies `curve` (at least 256 entries) to bmp's own pixels, scaling the three colour bytes of
// each pixel by curve[m] / m for its brightest byte m (each result rounded, then clamped into
// 0..255); alpha, the fourth byte and the row padding are never touched; an indexed image maps
// its index bytes; other formats, and a null image, are left as they are. Throws TqException
// "6:Failed to apply the enhance curve:" + cause for a locked image or a short curve, before
// any byte is written.
void ApplyEnhanceCurveInPlace(Bitmap& bmp, std::span<const double> curve);

// ApplyEnhanceCurveInPlace on a copy of bmp, with the same errors (an image locked elsewhere
// among them); bmp is never changed. A failed allocation of the copy escapes unwrapped.
Bitmap ApplyEnhanceCurve(const Bitmap& bmp, std::span<const double> curve);

}  // namespace Tq::Application::Engine
