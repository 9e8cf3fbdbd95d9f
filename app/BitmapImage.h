#pragma once

#include <QColorSpace>
#include <QImage>
#include <QRect>
#include <QSize>

#include "libs/raster/Bitmap.h"

namespace Tq::Application {

// A read-only QImage over the pixel bytes of `bmp`, without copying them: Format_BGR888 for
// 24-bit, RGB32, ARGB32, ARGB32_Premultiplied, and Indexed8 with the image's colour table.
// The QImage is valid only while `bmp` lives unchanged. A null QImage for a null bitmap or a
// format that has no such view.
QImage WrapBitmap(const Tq::Raster::Bitmap& bmp);

// `src` scaled to fit into `box` keeping its proportions, smoothly, as RGB32 (opaque sources)
// or ARGB32_Premultiplied. A source much larger than the box is first thinned by point
// sampling to about twice the box, so that the cost follows the box, not the photo.
QImage FitImage(const QImage& src, QSize box);

// The colour space of the bitmap's embedded ICC profile; invalid when it has none, when Qt
// cannot read it, or when it is sRGB already (nothing to convert then).
QColorSpace EmbeddedColorSpace(const Tq::Raster::Bitmap& bmp);

// `image` (a display copy, never a view of a bitmap) converted from `space` to sRGB; unchanged
// when `space` is invalid.
QImage ToDisplaySpace(QImage image, const QColorSpace& space);

// `rect` of `src` as RGB32 (opaque sources) or ARGB32_Premultiplied, copying only that rect.
QImage DisplayCopy(const QImage& src, QRect rect);

// `src` halved in both directions (rounded up), each pixel the mean of its 2 x 2 source cell,
// as RGB32 (opaque sources) or ARGB32_Premultiplied.
QImage HalveImage(const QImage& src);

// `src` thinned to `size` by taking the pixel at the centre of each cell, as FitImage does
// before its smooth pass.
QImage PointSampled(const QImage& src, QSize size);

// The size of `image` scaled to fit into `box` keeping its proportions (at least 1 x 1 when
// neither is empty).
QSize FitSize(QSize image, QSize box);

}  // namespace Tq::Application
