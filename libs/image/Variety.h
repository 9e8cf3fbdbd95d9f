#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "libs/image/Formats.h"
#include "libs/image/ImageTypes.h"
#include "libs/raster/Bitmap.h"

namespace Tq::Image {

using Tq::Raster::Bitmap;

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
    // reduced from 16 to 8 bits with rounding (kept at 16 with options.highDepth) and turned
    // upright once; it is never read from its embedded preview: a raw that cannot be developed
    // is refused. It carries the EXIF of the camera, lens, exposure, date and GPS
    // (metadata/Exiv2Metadata.cpp lists the tags), orientation 1.
    //
    // Pixel formats (options.highDepth keeps the samples of 16-bit PNG, TIFF and JPEG XL, of 10-
    // and 12-bit HEIF and of camera raw at 16 bits instead):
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
    // HEIF/AVIF, JPEG XL and camera raw files are decoded in a sandboxed helper process
    // (io/DecoderProcess.h), to the same image and the same errors: a file on which the library
    // crashes, aborts or hangs fails alone, with "the decoder crashed on this file" or "the
    // decoder hung on this file and was stopped".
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
    // `path`. PNG, TIFF and JPEG XL keep 16 bits and AVIF 12 (options.depth); the others get one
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
