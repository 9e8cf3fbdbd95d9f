#pragma once

// Colour profiles through lcms2. Internal to libs/image.

#include "libs/image/metadata/MetadataBlocks.h"
#include "libs/raster/Bitmap.h"

namespace Tq::Image::Detail {

using Tq::Raster::Bitmap;

// True when `icc` describes sRGB (or is empty or unreadable: nothing better to convert from).
bool IsSrgbLike(ByteView icc);
// True when lcms2 can convert from the RGB or grey profile `icc`: a codec that interprets the
// profile (JPEG XL) is given no other.
bool ColourEngineAccepts(ByteView icc);
// `bmp`'s colours converted from the RGB profile `icc` to sRGB (premultiplied pixels made
// straight), alpha and metadata kept; a null image when lcms2 cannot use the profile.
Bitmap ConvertedToSrgb(const Bitmap& bmp, ByteView icc);

}  // namespace Tq::Image::Detail
