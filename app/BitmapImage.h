#pragma once

#include <QImage>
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

// The size of `image` scaled to fit into `box` keeping its proportions (at least 1 x 1 when
// neither is empty).
QSize FitSize(QSize image, QSize box);

}  // namespace Tq::Application
