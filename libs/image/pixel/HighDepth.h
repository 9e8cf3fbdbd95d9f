#pragma once

// 16-bit images (Tq::Raster::IsHighDepth) beside the 8-bit ones: which formats keep them, and
// the conversions between the two depths.

#include <cstdint>

#include "libs/image/ImageFileType.h"
#include "libs/raster/Bitmap.h"

namespace Tq::Image {

using Tq::Raster::Bitmap;

using Tq::Raster::EightBitsOf;

// `bmp` at 8 bits: 16-bit grey as Format8bppIndexed with the grey ramp, Format48bppRgb as
// Format24bppRgb, Format64bppArgb as Format32bppArgb; metadata kept, any other format returned
// as a copy. Each colour sample is rounded (EightBitsOf), or with `dither` given the ordered
// pattern of OrderedThreshold instead of the half, so that a smooth 16-bit gradient shows no
// steps; alpha is always rounded. The bytes depend on the pixels and their positions only.
Bitmap ReduceToEightBits(const Bitmap& bmp, bool dither);

// The dither's threshold at pixel (x, y), in 1/128ths: 8x8 Bayer, (2 * index + 1) over 1..127,
// so that its mean is the half of plain rounding.
int OrderedThreshold(int32_t x, int32_t y);

// `bmp` at 16 bits (each byte v as v * 257): grey images as Format16bppGrayScale, colour without
// transparency as Format48bppRgb, with it (premultiplied made straight) as Format64bppArgb;
// metadata kept. A 16-bit image is returned as a copy.
Bitmap WidenToSixteenBits(const Bitmap& bmp);

}  // namespace Tq::Image
