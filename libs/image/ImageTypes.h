#pragma once

// What a caller tells a load or a save beyond the path, and the row interfaces through which a
// codec hands on rows as it goes: the types of the front door (Variety.h), in a header of their
// own so that the codecs behind it need not include it.

#include <cstdint>
#include <optional>

#include "libs/image/ImageFileType.h"
#include "libs/raster/Bitmap.h"

namespace Tq::Image {

using Tq::Raster::Bitmap;

// Rows of an image handed on while a codec works on it, so that other work can run beside the
// codec (the batch's enhancement). Implementations must not throw.
class RowListener {
  public:
    // Rows [0, rows) of `image`, the decoder's own image, are final: the decoder writes no more
    // into them. Called on the decoding thread, with growing counts, by decoders that produce
    // rows in order (JPEG, and PNG but for interlaced files); the load may still turn the image
    // upright into a new one afterwards.
    virtual void RowsDecoded(const Bitmap& image, int32_t rows) noexcept = 0;
    // The decoder is done with the image of RowsDecoded, finished or failed: it may be freed
    // once this returns. Called only after RowsDecoded.
    virtual void DecodingEnded() noexcept = 0;

  protected:
    ~RowListener() = default;
};

// The other side: an encoder asks for rows before it reads them.
class RowGate {
  public:
    // Returns once rows [0, rows) of the image being saved are final. Called on the encoding
    // thread with growing counts: row by row by encoders that stream (JPEG), for every row at
    // once before any other encoder starts.
    virtual void AwaitRows(int32_t rows) noexcept = 0;

  protected:
    ~RowGate() = default;
};

// How a camera raw file is developed: `full` at the sensor's size; `fast` at half its width and
// height, each pixel made from one 2x2 block of the mosaic without demosaicing (about four
// times less work and memory).
enum class RawDevelop { full, fast };

// What the first bytes of a file say it holds, for a batch that pairs a camera's raw file with
// the camera's own rendering of the same shot.
enum class SignatureKind {
    none,       // no format that LoadImageFile reads
    cameraRaw,  // a camera raw file (LibRaw)
    rendered,   // a finished photo as cameras write one beside a raw file: JPEG, HEIF, TIFF
    other,      // any other image (PNG, GIF, BMP, WebP, JPEG XL)
};

// What a caller may tell a load beyond the path.
struct LoadOptions {
    // The type the image will be written as, when known: an image larger than that format can
    // hold (kImageFileLimits) is refused right after the header, before it is decoded.
    std::optional<ImageFileType> outputType;
    // Wait for room in the process-wide budget of decoded images (Tq::Raster::MemoryBudget)
    // before decoding: for loads that run side by side, such as a batch's workers. A load that
    // does not wait counts in the budget all the same.
    bool waitForMemory = false;
    // Told of rows as they are decoded; may stay null.
    RowListener* rowListener = nullptr;
    // Camera raw files only.
    RawDevelop rawDevelop = RawDevelop::full;
    // Keep samples deeper than 8 bits (PNG, TIFF, JPEG XL, HEIF, camera raw) as a 16-bit image
    // (Tq::Raster::IsHighDepth) instead of reducing them to 8 bits; 8-bit files load as they always
    // do.
    bool highDepth = false;
};

// The chroma subsampling of a JPEG output. automatic: the sampling of the JPEG the image came
// from (ImageMetadata::jpegChroma*), otherwise 4:4:4 at quality 90 and above and 4:2:0 below.
enum class JpegChroma { automatic, s444, s422, s420 };

// The sample depth of an output. automatic: the image's own where the format holds it (a
// 16-bit image as 16 bits in PNG and TIFF, 8 bits elsewhere); eight: 8 bits in every format;
// sixteen: 16 bits wherever the format holds them, an 8-bit image widened (pixel/HighDepth.h).
enum class OutputDepth { automatic, eight, sixteen };

struct SaveOptions {
    int jpegQuality = 92;   // 1..100: the quality of every lossy format (JPEG, WebP, AVIF, JPEG XL)
    bool lossless = false;  // WebP and JPEG XL: every pixel kept exactly (quality unused)
    RowGate* rowGate = nullptr;  // asked before pixels are read; null: every row is final
    // Which chroma subsampling a JPEG gets.
    JpegChroma jpegChroma = JpegChroma::automatic;
    // A 16-bit image written to a format that holds only 8 bits: its last level step broken up
    // by a fixed ordered pattern instead of plain rounding (pixel/HighDepth.h).
    bool dither = false;
    OutputDepth depth = OutputDepth::automatic;
};

}  // namespace Tq::Image
