#pragma once

// The codecs behind Variety, one file each. Decoders return images in the pixel formats of the
// load policy (Variety::LoadImageFile) with the file's metadata attached; encoders write a whole
// file into an OutputFile and throw the write error on failure. Internal to libs/image.

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "libs/image/ImageTypes.h"
#include "libs/image/codecs/Entries.h"
#include "libs/image/colour/ColourConversion.h"
#include "libs/image/io/ImageFiles.h"
#include "libs/image/io/Limits.h"
#include "libs/image/metadata/Exiv2Metadata.h"
#include "libs/image/metadata/MetadataBlocks.h"
#include "libs/raster/Bitmap.h"

namespace Tq::Image::Detail {

using Tq::Raster::Bitmap;
using Tq::Raster::ImageMetadata;

// What a decoder of the format table (CodecEntries.h) is given: the opened file and, but for the
// formats that stream it (JPEG), its bytes read whole; and the load it decodes for, through
// which it checks the image's size and hands on rows.
struct DecodeRequest {
    const InputFile& file;
    ByteView data;
    RawDevelop rawDevelop;
    LoadContext& load;
};

// What an encoder of the format table is given: the image as the caller gave it and, for formats
// that hold no profile, its pixels converted to sRGB (`pixels`, else the image itself), the
// metadata that the format can hold, and the caller's options.
struct EncodeRequest {
    OutputFile& out;
    const Bitmap& bmp;
    const Bitmap& pixels;
    const OutgoingMetadata& metadata;
    const SaveOptions& options;
};

// Turns a freshly decoded image upright (when `applyOrientation`: the decoder has not done so
// itself) and attaches the metadata that stays true of it: EXIF made upright, an ICC profile
// only when it fits the pixels' colour model.
void AttachMetadata(Bitmap& bmp, ImageMetadata metadata, bool applyOrientation);

// A Bitmap of the given size, or the "not enough memory" read error instead of bad_alloc.
Bitmap NewBitmap(const std::string& path, int32_t width, int32_t height,
                 Tq::Raster::PixelFormat format);

// Holds a decoder's image while the load's RowListener (`listener`, when there is one) is
// handed the rows that the decoder has finished, and tells the listener when the decoder is done
// with them: at End, or when the report goes. Owning the image, it always tells the listener
// before the rows are freed, however the decoder's locals are declared.
class RowReport {
  public:
    RowReport(Bitmap image, RowListener* listener);
    ~RowReport() { TellEnded(); }
    RowReport(const RowReport&) = delete;
    RowReport& operator=(const RowReport&) = delete;

    // Row y of the image, for the decoder to write into.
    uint8_t* Row(int32_t y) {
        return image_.Bits() +
               static_cast<std::size_t>(y) * static_cast<std::size_t>(image_.Stride());
    }
    void Rows(int32_t rows) {
        if (listener_ != nullptr) {
            listener_->RowsDecoded(image_, rows);
            told_ = true;
        }
    }
    // Tells the listener that the decoder is done with the rows, then hands the image out:
    // before the image may be turned upright into a new one, or freed by a decode error.
    [[nodiscard]] Bitmap End() {
        TellEnded();
        return std::move(image_);
    }

  private:
    void TellEnded();

    Bitmap image_;
    RowListener* listener_;
    bool told_ = false;
};

Bitmap DecodeJpeg(const InputFile& file, LoadContext& load);
Bitmap DecodePng(const InputFile& file, ByteView data, LoadContext& load);
Bitmap DecodeGif(const InputFile& file, ByteView data, LoadContext& load);
Bitmap DecodeTiff(const InputFile& file, ByteView data, LoadContext& load);
Bitmap DecodeBmp(const InputFile& file, ByteView data, LoadContext& load);
Bitmap DecodeWebp(const InputFile& file, ByteView data, LoadContext& load);
// HEIC, AVIF and the rest of the HEIF family.
Bitmap DecodeHeif(const InputFile& file, ByteView data, LoadContext& load);
Bitmap DecodeJxl(const InputFile& file, ByteView data, LoadContext& load);

// Asks `rows` (when given) for each row before reading it.
void EncodeJpeg(OutputFile& out, const Bitmap& bmp, const OutgoingMetadata& metadata, int quality,
                RowGate* rows = nullptr, JpegChroma chroma = JpegChroma::s420);
// Luma samples per chroma sample (across, down) that `chroma` asks for a JPEG of bmp at `quality`.
std::pair<int, int> JpegChromaSampling(JpegChroma chroma, const Bitmap& bmp, int quality);
void EncodePng(OutputFile& out, const Bitmap& bmp, const OutgoingMetadata& metadata);
void EncodeGif(OutputFile& out, const Bitmap& bmp);
// Deflate with the horizontal predictor; metadata through exiv2.
void EncodeTiff(OutputFile& out, const Bitmap& bmp, const OutgoingMetadata& metadata);
// Uncompressed: 8-bit grey with its palette, or 24-bit colour with alpha flattened onto white.
void EncodeBmp(OutputFile& out, const Bitmap& bmp);
// `quality` 1..100 for the lossy formats; `lossless` keeps every pixel exactly, the colour under
// a transparent pixel included.
void EncodeWebp(OutputFile& out, const Bitmap& bmp, const OutgoingMetadata& metadata, int quality,
                bool lossless);
void EncodeAvif(OutputFile& out, const Bitmap& bmp, const OutgoingMetadata& metadata, int quality);
void EncodeJxl(OutputFile& out, const Bitmap& bmp, const OutgoingMetadata& metadata, int quality,
               bool lossless);

// An image that decoded as colour but whose every pixel is an opaque grey, as the 8-bit grey
// image of the load policy (a 16-bit colour one as 16-bit grey); any other image unchanged. For
// formats that store greys as colour.
void NarrowToGrey(const std::string& path, Bitmap& bmp);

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
