#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <vector>

#include "libs/raster/Bitmap.h"

namespace Tq::Application {

// How many pixels of a picture have a colour channel at 0, and how many one at 255 (alpha not
// counted). A pixel with one channel at each end counts in both.
struct ClipCounts {
    int64_t pixels = 0;
    int64_t atZero = 0;
    int64_t atFull = 0;
};

// Where a picture is clipped, one cell per block of 2^shift x 2^shift pixels (smaller at the
// right and bottom edges): how many of the block's pixels have a channel at 0 and how many one
// at 255.
struct ClipMap {
    static constexpr int maxShift = 7;  // a block's counts fit 16 bits

    int width = 0;  // cells
    int height = 0;
    int shift = 0;
    int imageWidth = 0;
    int imageHeight = 0;
    std::vector<uint16_t> atZero;  // row after row, width x height
    std::vector<uint16_t> atFull;

    bool Empty() const { return atZero.empty(); }
    std::size_t Index(int x, int y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
               static_cast<std::size_t>(x);
    }
    // The number of picture pixels in cell (x, y).
    int Pixels(int x, int y) const;
};

// The colours the overlay paints clipped pixels in.
inline const QColor clipShadowColour(0, 96, 255);
inline const QColor clipHighlightColour(255, 0, 0);

// How opaque the overlay paints a screen pixel of which `clipped` out of `pixels` picture
// pixels are clipped: fully only when all are, and a single clipped pixel among many still
// plainly visible, never nothing.
uint8_t ClipOpacity(int64_t clipped, int64_t pixels);

// Whether the clipping of `bmp` can be judged: the three colour bytes of 24- and 32-bit pixels
// (alpha not counted), the palette entry's colour of 8-bit indexed ones. Not for a null image
// or the other formats.
bool HasClipping(const Tq::Raster::Bitmap& bmp);

// The clipped pixels of the whole of `bmp`; all zero where HasClipping is false.
ClipCounts CountClipped(const Tq::Raster::Bitmap& bmp);

// The clip map of `bmp`'s own bytes (before any display conversion). Empty where HasClipping
// is false or `shift` is outside 0 .. maxShift.
ClipMap MakeClipMap(const Tq::Raster::Bitmap& bmp, int shift = 0);

// The cells of `source` (inside the map) shown in `target` pixels (no larger than `source`):
// each pixel shows the shares of clipped picture pixels in the cells it covers, the pixels at
// 255 over those at 0, each in its colour at ClipOpacity; transparent where nothing is clipped.
// ARGB32_Premultiplied.
QImage ClipOverlay(const ClipMap& map, QRect source, QSize target);

// The same straight from the pixels of `source` in `bmp`, in one pass and without a map of the
// whole image: for a fitted picture, or the visible part of one near 100 %.
QImage ClipOverlay(const Tq::Raster::Bitmap& bmp, QRect source, QSize target);

}  // namespace Tq::Application
