#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <vector>

#include "libs/raster/Bitmap.h"

namespace Tq::Application {

// Where a picture is clipped: one cell per pixel, 0 when no colour channel is at either end,
// `shadow` when one is at 0 and none at 255, `highlight` when one is at 255 (blown highlights
// matter most, so they win over a channel at 0 in the same pixel).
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

// The clip map of `bmp`'s own bytes (before any display conversion): the three colour bytes of
// 24- and 32-bit pixels (alpha not counted), the palette entry's colour of 8-bit indexed ones.
// Empty for a null image and for the other formats.
ClipMap MakeClipMap(const Tq::Raster::Bitmap& bmp);

// `map` halved in both directions (rounded up), each cell the strongest of its 2 x 2 cells.
ClipMap HalveClipMap(const ClipMap& map);

// The cells of `source` (inside the map) shown in `target` pixels (no larger than `source`):
// each pixel takes the strongest cell of the block it covers, so that no clipped pixel is lost
// by the reduction; transparent where nothing is clipped. ARGB32_Premultiplied.
QImage ClipOverlay(const ClipMap& map, QRect source, QSize target);

}  // namespace Tq::Application
