#pragma once

// Pixel work shared by the codecs: turning an image upright, telling greyscale palettes from
// colour ones, and the row conversions that writers need. Internal to libs/image.

#include <cstdint>
#include <vector>

#include "libs/raster/Bitmap.h"

namespace Tq::Image::Detail {

using Tq::Raster::Bitmap;
using Tq::Raster::PixelFormat;

// Turns or mirrors `bmp` so that an image stored with EXIF orientation `orientation` (1 to 8)
// shows upright; values outside 2 to 8 leave it as it is. Mirrors and the half turn work in
// place; the quarter turns (5 to 8) build one new buffer of the turned size. Palette and
// metadata are kept.
void ApplyOrientation(Bitmap& bmp, int orientation);

// True when every entry of the palette is an opaque grey (red = green = blue).
bool IsGreyPalette(const std::vector<uint32_t>& palette);
// For a grey palette: entry i's grey level, or i itself past the palette's end.
std::vector<uint8_t> GreyLevels(const std::vector<uint32_t>& palette);
bool IsIdentityLevels(const std::vector<uint8_t>& levels);

// The formats that the writers take: those that the decoder and the tone engine produce, the
// 16-bit ones among them (only PNG and TIFF are handed those; the others get 8 bits).
bool IsWritableFormat(PixelFormat format);
// True for Format8bppIndexed with a grey palette and for Format16bppGrayScale: written as
// greyscale.
bool IsGreyImage(const Bitmap& bmp);
// True when some pixel is not fully opaque: alpha formats, or a palette with transparent entries.
bool MayHaveAlpha(const Bitmap& bmp);

// One row of any writable format as blue, green, red (3 bytes per pixel), alpha flattened onto
// white.
void RowToBgrOnWhite(const Bitmap& bmp, int32_t y, uint8_t* out);
// One row of any writable format as blue, green, red, alpha (straight alpha, 4 bytes per pixel).
void RowToBgra(const Bitmap& bmp, int32_t y, uint8_t* out);
// One row of a grey image as grey levels (1 byte per pixel).
void RowToGrey(const Bitmap& bmp, int32_t y, const std::vector<uint8_t>& levels, uint8_t* out);

}  // namespace Tq::Image::Detail
