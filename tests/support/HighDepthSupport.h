#pragma once

// What the 16-bit tests of every module share: loads that keep 16-bit samples, saves at a chosen
// depth, and a 16-bit image's rows.

#include <cstddef>
#include <cstdint>

#include "libs/image/ImageTypes.h"
#include "libs/raster/Bitmap.h"

namespace Tq::Test {

inline Tq::Image::LoadOptions HighDepthLoad() {
    Tq::Image::LoadOptions options;
    options.highDepth = true;
    return options;
}

inline Tq::Image::SaveOptions Depth(Tq::Image::OutputDepth depth, bool dither = false) {
    Tq::Image::SaveOptions options;
    options.depth = depth;
    options.dither = dither;
    return options;
}

inline Tq::Image::SaveOptions Lossless() {
    Tq::Image::SaveOptions options;
    options.lossless = true;
    return options;
}

inline const uint16_t* Row16(const Tq::Raster::Bitmap& bmp, int32_t y) {
    return reinterpret_cast<const uint16_t*>(bmp.Bits() +
                                             static_cast<std::size_t>(y) * bmp.Stride());
}

// The samples of one pixel of a 16-bit format.
inline int Channels16(Tq::Raster::PixelFormat format) {
    return Tq::Raster::BitsPerPixel(format) / 16;
}

}  // namespace Tq::Test
