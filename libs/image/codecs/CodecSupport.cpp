// Helpers shared by the decoders.

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "libs/image/codecs/Codecs.h"
#include "libs/image/metadata/MetadataBlocks.h"
#include "libs/image/pixel/PixelOps.h"

namespace Tq::Image::Detail {

// Supplies the steps that the decoders share around their own pixel loops. A decoder gets its
// image from NewBitmap, may hold it in a RowReport while rows are handed to a listener, may reduce
// it with NarrowToGrey, and finishes with AttachMetadata. The narrowing builds a second image
// through NewBitmap, carries the metadata over and then replaces the caller's, so a failed
// allocation leaves the first image as it was.
Bitmap NewBitmap(const std::string& path, int32_t width, int32_t height,
                 Tq::Raster::PixelFormat format) {
    try {
        return Bitmap(width, height, format);
    } catch (const std::bad_alloc&) {
        ThrowRead(path, "there is not enough memory to decode it (" + std::to_string(width) +
                            " x " + std::to_string(height) + " pixels)");
    }
}

RowReport::RowReport(Bitmap image, RowListener* listener)
    : image_(std::move(image)), listener_(listener) {}

// The flag is cleared before the call, so End followed by the destructor tells the listener once.
// Rows sets it only when there is a listener, which is why no null check is needed here.
void RowReport::TellEnded() {
    if (told_) {
        told_ = false;
        listener_->DecodingEnded();
    }
}

// The orientation is read first, because UprightExif rewrites the block that holds it. The size
// passed there is the one after the turn, so ApplyOrientation has to run before it.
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

namespace {

// NarrowToGrey of a Format48bppRgb image, to Format16bppGrayScale.
void NarrowToGrey16(const std::string& path, Bitmap& bmp) {
    const auto samples = static_cast<std::size_t>(bmp.Width()) * 3;
    // One row buffer serves both passes. Copying into it gives aligned 16-bit samples whatever the
    // alignment of the bitmap's bytes.
    std::vector<uint16_t> row(samples);
    for (int32_t y = 0; y < bmp.Height(); ++y) {
        std::memcpy(row.data(), bmp.Bits() + static_cast<std::size_t>(y) * bmp.Stride(),
                    samples * 2);
        for (std::size_t i = 0; i < samples; i += 3) {
            if (row[i] != row[i + 1] || row[i + 1] != row[i + 2]) {
                return;
            }
        }
    }
    // Reached only when every pixel has three equal samples; until then nothing has been allocated
    // for the grey image.
    Bitmap grey =
        NewBitmap(path, bmp.Width(), bmp.Height(), Tq::Raster::PixelFormat::Format16bppGrayScale);
    for (int32_t y = 0; y < bmp.Height(); ++y) {
        std::memcpy(row.data(), bmp.Bits() + static_cast<std::size_t>(y) * bmp.Stride(),
                    samples * 2);
        uint8_t* out = grey.Bits() + static_cast<std::size_t>(y) * grey.Stride();
        for (std::size_t x = 0; x < samples / 3; ++x) {
            // The first sample of each triple stands for all three: pixel 2 is taken from row[6]
            // and lands at byte 4.
            std::memcpy(out + 2 * x, &row[3 * x], 2);
        }
    }
    grey.SetMetadata(bmp.Metadata());
    bmp = std::move(grey);
}

}  // namespace

void NarrowToGrey(const std::string& path, Bitmap& bmp) {
    if (bmp.Format() == Tq::Raster::PixelFormat::Format48bppRgb) {
        NarrowToGrey16(path, bmp);
        return;
    }
    if (bmp.Format() != Tq::Raster::PixelFormat::Format24bppRgb) {
        return;
    }
    // A colour photo differs at its first pixels: the scan rarely goes far.
    for (int32_t y = 0; y < bmp.Height(); ++y) {
        const uint8_t* row = bmp.Bits() + static_cast<std::size_t>(y) * bmp.Stride();
        for (int32_t x = 0; x < bmp.Width(); ++x, row += 3) {
            if (row[0] != row[1] || row[1] != row[2]) {
                return;
            }
        }
    }
    Bitmap grey =
        NewBitmap(path, bmp.Width(), bmp.Height(), Tq::Raster::PixelFormat::Format8bppIndexed);
    for (int32_t y = 0; y < bmp.Height(); ++y) {
        const uint8_t* in = bmp.Bits() + static_cast<std::size_t>(y) * bmp.Stride();
        uint8_t* out = grey.Bits() + static_cast<std::size_t>(y) * grey.Stride();
        for (int32_t x = 0; x < bmp.Width(); ++x) {
            // The three bytes were found equal above, so the first is the grey level.
            out[x] = in[3 * x];
        }
    }
    grey.SetMetadata(bmp.Metadata());
    bmp = std::move(grey);
}

}  // namespace Tq::Image::Detail
