#pragma once

// Curve application, the last step of the three methods. Engine-internal; the rest of the
// program goes through ToneEngine, and the batch through InPlace.h.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "engine/ToneEngine.h"

namespace Tq::Application::Engine {

class TileHistograms;

// A curve made ready for bmp's own pixels, applied a band of rows at a time: for a caller that
// hands rows on as soon as they are done, such as the batch feeding its encoder. Holds bmp's
// write lock from construction to destruction. The bytes are those of ApplyEnhanceCurveInPlace.
class CurveApplication {
  public:
    // Every error of ApplyEnhanceCurveInPlace, raised here, before any byte is written. For an
    // image the curve leaves alone (a null one among them) ApplyRows does nothing.
    // A commonBlack above 0 (in 8-bit levels) is taken off every colour byte before the scale
    // (ApplyEnhanceCurve below).
    CurveApplication(Bitmap& bmp, std::span<const double> curve, double commonBlack = 0.0);
    // The local method (ToneEngine::Local) in place: the tiles are counted and their curves made
    // here, with the errors of the constructor above.
    CurveApplication(Bitmap& bmp, Range limits, TileGrid tiles, CurveShape shape);
    // The same from tiles counted before on bmp's bytes (or on an image with the same bytes);
    // tiles counted on a picture of another size or pixel layout are refused with the same
    // error.
    CurveApplication(Bitmap& bmp, const TileHistograms& counted, Range limits, CurveShape shape);
    ~CurveApplication();
    CurveApplication(CurveApplication&&) noexcept;
    CurveApplication& operator=(CurveApplication&&) = delete;

    // Maps rows [y0, y1) (inside the image). Bands may be applied in any order and on any
    // thread, each row once; never fails.
    void ApplyRows(int32_t y0, int32_t y1) const;
    // Every row, on the threads one image may use (Tq::Common::ThreadsPerImage).
    void ApplyAll() const;

  private:
    struct Held;
    // Locks bmp for writing and has `prepare` make its curves from the held pixels; every error
    // of either is raised as the constructors' error, and leaves nothing held.
    void Hold(Bitmap& bmp, const std::function<void(Held&)>& prepare);

    std::unique_ptr<Held> held_;
};

// The local method's tiles of bmp counted, for CurveApplication above; none for an image that the
// local method leaves alone (a null one among them). Throws for a locked image.
std::unique_ptr<const TileHistograms> CountTiles(const Bitmap& bmp, TileGrid grid);

// Applies `curve` (at least 256 entries) to bmp's own pixels, scaling the three colour bytes of
// each pixel by curve[m] / m for its brightest byte m (each result rounded, then clamped into
// 0..255); alpha, the fourth byte and the row padding are never touched; an indexed image maps
// its index bytes; other formats, and a null image, are left as they are. Throws TqException
// "6:Failed to apply the enhance curve:" + cause for a locked image or a short curve, before
// any byte is written.
void ApplyEnhanceCurveInPlace(Bitmap& bmp, std::span<const double> curve);

// ApplyEnhanceCurveInPlace on a copy of bmp, with the same errors (an image locked elsewhere
// among them); bmp is never changed. A failed allocation of the copy escapes unwrapped.
// A commonBlack b above 0 (8-bit levels) is first taken off the three colour bytes of every
// pixel whose brightest byte m is above b: they become max(c - b, 0) * curve[m] / (m - b), so
// that the brightest still becomes curve[m] and the hue angle is kept; an indexed image maps
// its index bytes without it.
Bitmap ApplyEnhanceCurve(const Bitmap& bmp, std::span<const double> curve,
                         double commonBlack = 0.0);

}  // namespace Tq::Application::Engine
