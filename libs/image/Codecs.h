#pragma once

// The codecs behind Variety, one file each. Decoders return images in the pixel formats of the
// load policy (Variety.h) with the file's metadata attached; encoders write a whole file into an
// OutputFile and throw the write error on failure. Internal to libs/image.

#include <csetjmp>
#include <utility>

#include "libs/image/ImageFiles.h"
#include "libs/image/MetadataBlocks.h"
#include "libs/raster/Bitmap.h"

namespace Tq::Image::Detail {

using Tq::Raster::Bitmap;
using Tq::Raster::ImageMetadata;

// Metadata as a writer puts it into a file: already checked against the pixels written (EXIF
// upright, an ICC profile only where it fits the pixels' colour model).
struct OutgoingMetadata {
    Bytes exif;  // TIFF-structured
    Bytes xmp;
    Bytes iptc;  // IPTC-IIM records
    Bytes icc;
    bool Empty() const { return exif.empty() && xmp.empty() && iptc.empty() && icc.empty(); }
};

// Turns a freshly decoded image upright (when `applyOrientation`: the decoder has not done so
// itself) and attaches the metadata that stays true of it: EXIF made upright, an ICC profile
// only when it fits the pixels' colour model.
void AttachMetadata(Bitmap& bmp, ImageMetadata metadata, bool applyOrientation);

// A Bitmap of the given size, or the "not enough memory" read error instead of bad_alloc.
Bitmap NewBitmap(const std::string& path, int32_t width, int32_t height,
                 Tq::Raster::PixelFormat format);

Bitmap DecodeJpeg(const InputFile& file);
Bitmap DecodePng(const InputFile& file, ByteView data);
Bitmap DecodeGif(const InputFile& file, ByteView data);
// TIFF and BMP through Qt's readers. This one, EncodeWithQt and the exiv2 functions are built
// into the lumora_image_qt module only; the library reaches them through QtCodecs (QtModule.h).
Bitmap DecodeWithQt(const InputFile& file, FileKind kind, ByteView data);

void EncodeJpeg(OutputFile& out, const Bitmap& bmp, const OutgoingMetadata& metadata, int quality);
void EncodePng(OutputFile& out, const Bitmap& bmp, const OutgoingMetadata& metadata);
void EncodeGif(OutputFile& out, const Bitmap& bmp);
// TIFF (with metadata through exiv2) and BMP (no metadata) through Qt's writers.
void EncodeWithQt(OutputFile& out, const Bitmap& bmp, FileKind kind,
                  const OutgoingMetadata& metadata);

// exiv2: the metadata of a TIFF file held in memory (empty when exiv2 cannot parse it), and a
// TIFF file with `metadata` added.
ImageMetadata ReadTiffMetadata(ByteView file);
Bytes AddTiffMetadata(const std::string& path, ByteView file, const OutgoingMetadata& metadata);

// Runs `step` with a setjmp armed, for a C library whose error callback longjmps to `jump`;
// false when it did. `step` must keep no object with a destructor alive in its own frame across
// a library call: what it builds lives in the caller's frame, which the jump does not leave.
template <class Step>
bool RunCatchingLongjmp(std::jmp_buf& jump, Step&& step) {
    if (setjmp(jump) != 0) {
        return false;
    }
    std::forward<Step>(step)();
    return true;
}

}  // namespace Tq::Image::Detail
