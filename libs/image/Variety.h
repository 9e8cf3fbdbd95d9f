#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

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
    // rows in order (JPEG); the load may still turn the image upright into a new one afterwards.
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
    // Keep 16-bit samples (PNG, TIFF) as a 16-bit image (Tq::Raster::IsHighDepth) instead of
    // reducing them to 8 bits; 8-bit files load as they always do.
    bool highDepth = false;
};

// The chroma subsampling of a JPEG output. automatic: the sampling of the JPEG the image came
// from (ImageMetadata::jpegChroma*), otherwise 4:4:4 at quality 90 and above and 4:2:0 below.
enum class JpegChroma { automatic, s444, s422, s420 };

// The sample depth of an output. automatic: the image's own where the format holds it (a
// 16-bit image as 16 bits in PNG and TIFF, 8 bits elsewhere); eight: 8 bits in every format;
// sixteen: 16 bits wherever the format holds them, an 8-bit image widened (HighDepth.h).
enum class OutputDepth { automatic, eight, sixteen };

struct SaveOptions {
    int jpegQuality = 92;   // 1..100: the quality of every lossy format (JPEG, WebP, AVIF, JPEG XL)
    bool lossless = false;  // WebP and JPEG XL: every pixel kept exactly (quality unused)
    RowGate* rowGate = nullptr;  // asked before pixels are read; null: every row is final
    // Which chroma subsampling a JPEG gets.
    JpegChroma jpegChroma = JpegChroma::automatic;
    // A 16-bit image written to a format that holds only 8 bits: its last level step broken up
    // by a fixed ordered pattern instead of plain rounding (HighDepth.h).
    bool dither = false;
    OutputDepth depth = OutputDepth::automatic;
};

namespace Detail {
class OutputFile;
}

// A file that Variety::WriteImageFile has written whole but not yet made durable and named:
// Commit flushes it to disk and gives it its name; dropping it uncommitted leaves nothing.
// Lets a batch flush one file while it works on the next.
class PendingFile {
  public:
    PendingFile();
    explicit PendingFile(std::unique_ptr<Detail::OutputFile> file);
    ~PendingFile();
    PendingFile(PendingFile&&) noexcept;
    PendingFile& operator=(PendingFile&&) noexcept;

    // The write error (naming the file) unless the file reached the disk under its name.
    void Commit();
    bool Empty() const { return !file_; }

  private:
    std::unique_ptr<Detail::OutputFile> file_;
};

// Image files in and out. Every failure is a Tq::Common::TqException whose text names the file:
// "Cannot read \"<path>\": <reason>." or "Cannot write \"<path>\": <reason>.". Both functions may
// run on several threads at once.
struct Variety {
    Variety() = delete;

    // Decodes the regular file at `path` (links followed) into a new image. The format is told by
    // the file's first bytes, whatever its name: JPEG (libjpeg-turbo), PNG (libpng), GIF
    // (giflib, first frame), TIFF (libtiff, first page), BMP (uncompressed, our own), WebP
    // (libwebp, first frame), HEIC/AVIF and the rest of HEIF (libheif, primary image), JPEG
    // XL (libjxl, first frame) and camera raw files (LibRaw: DNG, CR2, CR3, NEF, ARW, ORF, RW2,
    // PEF, RAF and the rest that it opens).
    //
    // A camera raw file is told from a TIFF by its content (DNG tags, a mosaic's photometric
    // interpretation, maker-specific magic numbers, a first directory marked as a preview) or,
    // where the content alone is ambiguous, by its raw extension (.nef, .arw, ...). It is
    // developed (options.rawDevelop) with the camera's as-shot white balance, the camera's colour
    // matrix into sRGB, LibRaw's default demosaic, highlights clipped and no automatic brightening,
    // reduced from 16 to 8 bits with rounding and turned upright once; it is never read from its
    // embedded preview: a raw that cannot be developed is refused. It carries the EXIF of the
    // camera, lens, exposure, date and GPS (RawMetadata.cpp lists the tags), orientation 1.
    //
    // Pixel formats (options.highDepth keeps 16-bit PNG and TIFF samples at 16 bits instead):
    // opaque colour as Format24bppRgb; alpha as Format32bppArgb (straight);
    // greyscale (grey JPEG, grey PNG, any palette of greys) as Format8bppIndexed with the grey
    // ramp; colour palettes expanded; 16-bit reduced to 8; CMYK JPEG (plain, Adobe's inverted,
    // YCCK) and CMYK TIFF converted to RGB; WebP and HEIF images whose every pixel is an opaque
    // grey as greyscale. EXIF orientation is applied, so that the image is upright; HEIF's and
    // JPEG XL's own orientation takes its place in those formats.
    //
    // The image carries the file's EXIF (orientation set to 1, pixel dimensions updated, and the
    // thumbnail link cut when the pixels were turned), XMP, IPTC and an ICC profile that fits the
    // pixels' colour model (a CMYK profile of converted pixels is dropped).
    //
    // Refused: folders, devices, pipes and sockets (never opened, so nothing blocks); empty and
    // unreadable files; files cut short (a JPEG lacking only its end marker is accepted); images
    // whose decoded size with all overheads would pass 1 GiB (Detail::kMaxImageBytes), told
    // from the header before any pixel memory is taken; and, with options.outputType, images
    // larger than that format holds.
    //
    // The image holds its share of the memory budget (Bitmap::Ticket) until its pixels go.
    static Bitmap LoadImageFile(const std::string& path, const LoadOptions& options = {});

    // Whether the first bytes of the file at `path` (links followed) match a format that
    // LoadImageFile reads, whatever the file's name. Reads only those bytes; a file that is not
    // regular (folder, device, pipe) or is empty gives false without being read. A matching file
    // may still fail to decode. Throws the read error when the file cannot be opened or read.
    static bool HasImageSignature(const std::string& path);
    // The same look at the file, telling which kind of image it is. A TIFF-structured file is
    // looked into a little further (its directories) to tell a camera raw from a TIFF.
    static SignatureKind ImageSignatureOf(const std::string& path);

    // The extensions (lower case, without the dot) of the camera raw formats that LoadImageFile
    // reads: for open dialogs, and for TIFF-structured raw files whose content alone is
    // ambiguous.
    static std::span<const std::string_view> CameraRawExtensions();

    // Writes `bmp` (Format24bppRgb, Format32bppRgb, Format32bppArgb, Format32bppPArgb,
    // Format8bppIndexed, or a 16-bit format of Tq::Raster::IsHighDepth) in `type` to exactly
    // `path`. PNG and TIFF keep 16 bits (options.depth); the other formats get a 16-bit image
    // reduced to 8 bits with rounding (options.dither), atomically: the data goes to a file without
    // a name in the same folder (a hidden ".NAME.<hex>.lumora-tmp" where the file system has no
    // such files), is flushed to disk and only then given the name `path`, so the file appears
    // whole or not at all, a process killed meanwhile leaves nothing visible, an existing file
    // (whose permission bits are kept) is replaced whole only on success, and a failure leaves
    // no temporary. An image larger than `type` holds (kImageFileLimits) is refused.
    //
    // Per format: JPEG (options.jpegQuality/Chroma) and BMP flatten alpha onto white; PNG, TIFF
    // (Deflate, horizontal predictor), WebP, AVIF and JPEG XL keep alpha (straight); WebP and
    // JPEG XL are lossy at options.jpegQuality or lossless with options.lossless (every byte
    // kept, the colour under a transparent pixel too); AVIF is lossy (libheif's "aom"); GIF
    // keeps 1-bit transparency (alpha below 128), with exact colours up to 256 and giflib's
    // quantiser beyond. A greyscale image (8-bit indexed with a
    // palette of greys) stays greyscale; an indexed image with a colour palette is written in
    // its colours.
    //
    // Metadata: JPEG, PNG and TIFF keep EXIF (orientation set to 1), XMP, IPTC and an ICC profile
    // that fits the pixels written; WebP, AVIF and JPEG XL the same but IPTC (JPEG XL only a
    // profile that lcms2 can use); a block that the format cannot hold (larger than a JPEG
    // marker) or whose EXIF cannot be parsed is left out. GIF and BMP get none: an image whose
    // profile is not sRGB is written to them converted to sRGB (lcms2, relative colorimetric).
    static void SaveAsImageFile(const std::string& path, ImageFileType type, const Bitmap& bmp,
                                const SaveOptions& options = {});

    // SaveAsImageFile up to the last step: the file is written whole and flushed on Commit.
    static PendingFile WriteImageFile(const std::string& path, ImageFileType type,
                                      const Bitmap& bmp, const SaveOptions& options = {});
};

}  // namespace Tq::Image
