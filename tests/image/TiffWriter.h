#pragma once

// TIFF files of every layout, written with libtiff directly: strips or tiles, one plane or one
// per sample, any compression libtiff encodes, either byte order.

#include <cstdint>
#include <functional>
#include <string>

namespace Tq::Image::Test {

struct TiffWriteLayout {
    bool tiled = false;
    bool separate = false;      // PLANARCONFIG_SEPARATE
    uint32_t rowsPerStrip = 0;  // 0: one strip
    uint32_t tileSize = 16;
    uint16_t compression = 1;  // COMPRESSION_*
    bool predictor = false;    // horizontal differencing
    bool bigEndian = false;
    uint16_t bits = 8;
    uint16_t colours = 1;  // 1 grey, 3 RGB (stored as YCbCr under JPEG)
    uint16_t extra = 0;    // EXTRASAMPLE_* of an alpha sample, or 0 for none
};

// Writes a `width` x `height` image whose sample s of pixel (x, y) is `sample(x, y, s)` (at
// most the largest value of the depth); false where libtiff refuses.
bool WriteTiffLayout(const std::string& path, const TiffWriteLayout& layout, uint32_t width,
                     uint32_t height,
                     const std::function<uint32_t(uint32_t, uint32_t, int)>& sample);

}  // namespace Tq::Image::Test
