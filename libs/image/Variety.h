#pragma once

#include <string>

#include "libs/image/ImageFileType.h"
#include "libs/raster/Bitmap.h"

namespace Tq::Image {

using Tq::Raster::Bitmap;

struct SaveOptions {
    int jpegQuality = 92;  // 1..100
};

// Image files in and out. Every failure is a Tq::Common::TqException whose text names the file.
struct Variety {
    Variety() = delete;

    // Decodes the regular file at `path` (links followed) into a new image: opaque colour as
    // Format24bppRgb or Format32bppRgb, alpha as Format32bppArgb (straight), greyscale as
    // Format8bppIndexed with the grey ramp, colour palettes expanded, 16-bit reduced to 8, EXIF
    // orientation applied. The image carries the file's EXIF, XMP, IPTC and ICC blocks.
    static Bitmap LoadImageFile(const std::string& path);

    // Writes `bmp` in `type` to exactly `path`, atomically: the file appears whole or not at
    // all, and an existing file is replaced whole. Keeps the image's metadata where the format
    // can hold it, with the EXIF orientation set to normal.
    static void SaveAsImageFile(const std::string& path, ImageFileType type, const Bitmap& bmp,
                                const SaveOptions& options = {});
};

}  // namespace Tq::Image
