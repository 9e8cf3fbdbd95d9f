// Helpers shared by the decoders: those built into the library and those of the
// lumora_image_qt module.

#include <memory>
#include <new>
#include <string>
#include <utility>

#include "libs/image/Codecs.h"
#include "libs/image/MetadataBlocks.h"
#include "libs/image/PixelOps.h"

namespace Tq::Image::Detail {

Bitmap NewBitmap(const std::string& path, int32_t width, int32_t height,
                 Tq::Raster::PixelFormat format) {
    try {
        return Bitmap(width, height, format);
    } catch (const std::bad_alloc&) {
        ThrowRead(path, "there is not enough memory to decode it (" + std::to_string(width) +
                            " x " + std::to_string(height) + " pixels)");
    }
}

void AttachMetadata(Bitmap& bmp, ImageMetadata metadata, bool applyOrientation) {
    const int orientation = ExifOrientation(metadata.exif);
    if (applyOrientation) {
        ApplyOrientation(bmp, orientation);
    }
    if (!metadata.exif.empty()) {
        metadata.exif = UprightExif(metadata.exif, bmp.Width(), bmp.Height(), orientation != 1);
    }
    // A profile for another colour model (a CMYK profile of pixels converted to RGB, a grey one
    // of pixels that became colour) would misstate the pixels.
    if (!metadata.icc.empty() && !IccFits(metadata.icc, IsGreyImage(bmp))) {
        metadata.icc.clear();
    }
    if (!metadata.Empty()) {
        bmp.SetMetadata(std::make_shared<const ImageMetadata>(std::move(metadata)));
    }
}

}  // namespace Tq::Image::Detail
