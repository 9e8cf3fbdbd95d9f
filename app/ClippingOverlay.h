#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <vector>

#include "libs/raster/Bitmap.h"

namespace Tq::Application {

// Where a picture is clipped: one cell per pixel (or per block of pixels), 0 when no colour
// channel is at either end, `shadow` when one is at 0 and none at 255, `highlight` when one is
// at 255 (blown highlights matter most, so they win over a channel at 0 in the same pixel). A
// block takes the strongest of its pixels, so that no clipped pixel is lost by a reduction.
struct ClipMap {
    static constexpr uint8_t none = 0;
    static constexpr uint8_t shadow = 1;
    static constexpr uint8_t highlight = 2;

    int width = 0;
    int height = 0;
    std::vector<uint8_t> cells;  // row after row, width x height

    bool Empty() const { return cells.empty(); }
    uint8_t At(int x, int y) const {
        return cells[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                     static_cast<std::size_t>(x)];
    }
};

// The colours the overlay paints clipped pixels in.
inline const QColor clipShadowColour(0, 96, 255);
inline const QColor clipHighlightColour(255, 0, 0);

// Whether the clipping of `bmp` can be judged: the three colour bytes of 24- and 32-bit pixels
// (alpha not counted), the palette entry's colour of 8-bit indexed ones. Not for a null image
// or the other formats.
bool HasClipping(const Tq::Raster::Bitmap& bmp);

// The clip map of `bmp`'s own bytes (before any display conversion), one cell per block of
// 2^shift x 2^shift pixels (rounded up at the right and bottom edges). Empty where HasClipping
// is false.
ClipMap MakeClipMap(const Tq::Raster::Bitmap& bmp, int shift = 0);

// The cells of `source` (inside the map) shown in `target` pixels (no larger than `source`),
// each pixel the strongest cell of the block it covers; transparent where nothing is clipped.
// ARGB32_Premultiplied.
QImage ClipOverlay(const ClipMap& map, QRect source, QSize target);

// The same straight from the pixels of `source` in `bmp`, in one pass and without a map of the
// whole image: for a fitted picture, or the visible part of one near 100 %.
QImage ClipOverlay(const Tq::Raster::Bitmap& bmp, QRect source, QSize target);

}  // namespace Tq::Application
