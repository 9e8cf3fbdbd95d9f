#pragma once

#include <cstdint>

namespace Tq::Image {

// Output formats. The member names are the file extensions that outputs are given; the values
// are the indexes of the batch dialog's format list.
enum class ImageFileType : int32_t {
    jpg = 0,
    png = 1,
    gif = 2,
    tif = 3,
    bmp = 4,
    webp = 5,
    avif = 6,
    jxl = 7
};

// The names, limits and codecs of the formats: Formats.h.

}  // namespace Tq::Image
