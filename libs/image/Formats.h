#pragma once

// What Lumora knows about each image format, in one table: a row a format. The enumeration's
// names, the size limits, the file dialogs' filters, the command line's words and the codecs
// that Variety calls are all read from it, so that a new format is a new row (and its codec).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "libs/common/General.h"
#include "libs/image/ImageFileType.h"
#include "libs/image/ImageTypes.h"
#include "libs/image/codecs/Entries.h"

namespace Tq::Image {

namespace Detail {

// What the first bytes of a file say it is. heif covers every image of the HEIF family that
// libheif reads: HEIC, AVIF and the rest; raw every camera raw file that LibRaw reads.
enum class FileKind { unknown, jpeg, png, gif, tiff, bmp, webp, heif, jxl, raw };

// Whether `head` (the first `size` bytes of a file, 16 are enough) begins as a file of the format.
bool IsJpegHead(const uint8_t* head, std::size_t size);
bool IsPngHead(const uint8_t* head, std::size_t size);
bool IsGifHead(const uint8_t* head, std::size_t size);
// Classic TIFF and BigTIFF, both byte orders, but not a raw format with a magic number of its own.
bool IsTiffHead(const uint8_t* head, std::size_t size);
bool IsBmpHead(const uint8_t* head, std::size_t size);
bool IsWebpHead(const uint8_t* head, std::size_t size);
bool IsHeifHead(const uint8_t* head, std::size_t size);
bool IsJxlHead(const uint8_t* head, std::size_t size);
// Camera raw files with magic numbers of their own (CR2, CR3, CRW, ORF, RW2, RAF, X3F, MRW);
// the rest begin as a TIFF does and are told by their content (SniffWithContent).
bool IsRawHead(const uint8_t* head, std::size_t size);

using Sniffer = bool (*)(const uint8_t* head, std::size_t size);

}  // namespace Detail

// One format. Formats read only (camera raw) have no `type`.
struct Format {
    Detail::FileKind kind;              // what sniffing calls a file of it
    std::optional<ImageFileType> type;  // what it is written as
    std::string_view name;              // the type's name and the outputs' extension: "jpg"
    std::string_view formatName;        // in messages: "JPEG"
    std::string_view readName;          // in "it is not a JPEG, ... image": "HEIF/AVIF"
    std::string_view caption;           // the file dialogs' filter: "JPEG", "Camera raw"
    // Other names --format takes (in any letter case).
    std::span<const std::string_view> aliases;
    // The extensions (lower case, no dot) of its files, the usual one first.
    std::span<const std::string_view> extensions;
    // Files of its family that are read but never written, with their own filter in open
    // dialogs: phones' HEIF photos beside AVIF.
    std::string_view otherCaption;
    std::span<const std::string_view> otherExtensions;
    // Its media types, for the desktop entry.
    std::span<const std::string_view> mimeTypes;
    int64_t maxSide;    // the most pixels a side that a file of it holds
    int deepestWrite;   // bits per channel written at most
    bool lossy;         // its quality is options.jpegQuality (1..100)
    bool holdsProfile;  // carries metadata and an ICC profile; else pixels go as sRGB
    bool streams;       // reads its input and hands on rows as it goes, both ways
    SignatureKind signature;
    Detail::Sniffer sniff;
    Detail::Decoder decode;
    Detail::Encoder encode;  // null: read only
};

namespace Detail {
inline constexpr std::string_view kJpegAliases[] = {"jpeg", "jpe"};
inline constexpr std::string_view kTiffAliases[] = {"tiff"};
inline constexpr std::string_view kJpegExtensions[] = {"jpg", "jpeg", "jpe"};
inline constexpr std::string_view kPngExtensions[] = {"png"};
inline constexpr std::string_view kGifExtensions[] = {"gif"};
inline constexpr std::string_view kTiffExtensions[] = {"tif", "tiff"};
inline constexpr std::string_view kBmpExtensions[] = {"bmp"};
inline constexpr std::string_view kWebpExtensions[] = {"webp"};
inline constexpr std::string_view kAvifExtensions[] = {"avif"};
inline constexpr std::string_view kHeifExtensions[] = {"heic", "heif"};
inline constexpr std::string_view kJxlExtensions[] = {"jxl"};
// Formats that LibRaw reads.
inline constexpr std::string_view kRawExtensions[] = {
    "3fr", "ari", "arw", "bay", "cap", "cr2", "cr3", "crw", "dcr", "dcs",
    "dng", "drf", "eip", "erf", "fff", "gpr", "iiq", "k25", "kdc", "mdc",
    "mef", "mos", "mrw", "nef", "nrw", "orf", "pef", "ptx", "pxn", "r3d",
    "raf", "raw", "rw2", "rwl", "rwz", "sr2", "srf", "srw", "sti", "x3f"};
inline constexpr std::string_view kJpegMime[] = {"image/jpeg"};
inline constexpr std::string_view kPngMime[] = {"image/png"};
inline constexpr std::string_view kGifMime[] = {"image/gif"};
inline constexpr std::string_view kTiffMime[] = {"image/tiff"};
inline constexpr std::string_view kBmpMime[] = {"image/bmp"};
inline constexpr std::string_view kWebpMime[] = {"image/webp"};
inline constexpr std::string_view kHeifMime[] = {"image/heif", "image/heic", "image/avif"};
inline constexpr std::string_view kJxlMime[] = {"image/jxl"};
}  // namespace Detail

// The formats: the written ones in the order of ImageFileType's values (the batch dialog's list),
// then those only read. HEIF is read in all its kinds (HEIC, AVIF, ...) and written as AVIF.
// clang-format off
inline constexpr Format kFormats[] = {
    {Detail::FileKind::jpeg, ImageFileType::jpg, "jpg", "JPEG", "JPEG", "JPEG",
     Detail::kJpegAliases, Detail::kJpegExtensions, {}, {}, Detail::kJpegMime,
     65500,  // libjpeg's JPEG_MAX_DIMENSION
     8, true, true, true, SignatureKind::rendered,
     Detail::IsJpegHead, Detail::ReadJpeg, Detail::WriteJpeg},
    {Detail::FileKind::png, ImageFileType::png, "png", "PNG", "PNG", "PNG",
     {}, Detail::kPngExtensions, {}, {}, Detail::kPngMime,
     0x7FFFFFFF,  // PNG's 31-bit size fields
     16, false, true, false, SignatureKind::other,
     Detail::IsPngHead, Detail::ReadPng, Detail::WritePng},
    {Detail::FileKind::gif, ImageFileType::gif, "gif", "GIF", "GIF", "GIF",
     {}, Detail::kGifExtensions, {}, {}, Detail::kGifMime,
     65535,  // 16-bit size fields
     8, false, false, false, SignatureKind::other,
     Detail::IsGifHead, Detail::ReadGif, Detail::WriteGif},
    {Detail::FileKind::tiff, ImageFileType::tif, "tif", "TIFF", "TIFF", "TIFF",
     Detail::kTiffAliases, Detail::kTiffExtensions, {}, {}, Detail::kTiffMime,
     0x7FFFFFFF,  // as large as an image here can be
     16, false, true, false, SignatureKind::rendered,
     Detail::IsTiffHead, Detail::ReadTiff, Detail::WriteTiff},
    {Detail::FileKind::bmp, ImageFileType::bmp, "bmp", "BMP", "BMP", "BMP",
     {}, Detail::kBmpExtensions, {}, {}, Detail::kBmpMime,
     0x7FFFFFFF,
     8, false, false, false, SignatureKind::other,
     Detail::IsBmpHead, Detail::ReadBmp, Detail::WriteBmp},
    {Detail::FileKind::webp, ImageFileType::webp, "webp", "WebP", "WebP", "WebP",
     {}, Detail::kWebpExtensions, {}, {}, Detail::kWebpMime,
     16383,  // 14-bit size fields
     8, true, true, false, SignatureKind::other,
     Detail::IsWebpHead, Detail::ReadWebp, Detail::WriteWebp},
    {Detail::FileKind::heif, ImageFileType::avif, "avif", "AVIF", "HEIF/AVIF", "AVIF",
     {}, Detail::kAvifExtensions, "HEIF", Detail::kHeifExtensions, Detail::kHeifMime,
     65536,  // AV1's 16-bit frame size fields
     12, true, true, false, SignatureKind::rendered,
     Detail::IsHeifHead, Detail::ReadHeif, Detail::WriteAvif},
    {Detail::FileKind::jxl, ImageFileType::jxl, "jxl", "JPEG XL", "JPEG XL", "JPEG XL",
     {}, Detail::kJxlExtensions, {}, {}, Detail::kJxlMime,
     1073741823,  // the codestream's largest side, 2^30 - 1
     16, true, true, false, SignatureKind::other,
     Detail::IsJxlHead, Detail::ReadJxl, Detail::WriteJxl},
    {Detail::FileKind::raw, std::nullopt, "raw", "camera raw", "camera raw", "Camera raw",
     {}, Detail::kRawExtensions, {}, {}, {},
     0x7FFFFFFF,
     16, false, true, false, SignatureKind::cameraRaw,
     Detail::IsRawHead, Detail::ReadRaw, nullptr},
};
// clang-format on

// The row of the written format `type`; nullptr for a value that names no type.
constexpr const Format* FormatOf(ImageFileType type) {
    for (const Format& format : kFormats) {
        if (format.type == type) {
            return &format;
        }
    }
    return nullptr;
}
// Whether `type` holds more than 8 bits a sample (PNG, TIFF and JPEG XL 16, AVIF 12): a 16-bit
// image goes to it as it is; the others get 8 bits.
constexpr bool HoldsHighDepth(ImageFileType type) {
    const Format* format = FormatOf(type);
    return format != nullptr && format->deepestWrite > 8;
}
// The row of files of `kind`; nullptr for unknown.
constexpr const Format* FormatOf(Detail::FileKind kind) {
    for (const Format& format : kFormats) {
        if (format.kind == kind) {
            return &format;
        }
    }
    return nullptr;
}

namespace Detail {
constexpr std::size_t CountWritten() {
    std::size_t count = 0;
    for (const Format& format : kFormats) {
        count += format.type ? 1 : 0;
    }
    return count;
}
}  // namespace Detail

// Every ImageFileType, in the order of their values.
inline constexpr auto kImageFileTypes = [] {
    std::array<ImageFileType, Detail::CountWritten()> types{};
    std::size_t i = 0;
    for (const Format& format : kFormats) {
        if (format.type) {
            types[i++] = *format.type;
        }
    }
    return types;
}();

// What a file of each type can hold: the name of the format in messages and the most pixels a
// side. A load that is told its output type refuses a larger image right after the header
// (Variety::LoadImageFile).
struct ImageFileLimits {
    ImageFileType type;
    std::string_view formatName;
    int64_t maxSide;
};
inline constexpr auto kImageFileLimits = [] {
    std::array<ImageFileLimits, Detail::CountWritten()> limits{};
    std::size_t i = 0;
    for (const Format& format : kFormats) {
        if (format.type) {
            limits[i++] = {*format.type, format.formatName, format.maxSide};
        }
    }
    return limits;
}();
// The row of `type`; the last row's limits for a value that names no type.
constexpr const ImageFileLimits& LimitsOf(ImageFileType type) {
    for (const ImageFileLimits& limits : kImageFileLimits) {
        if (limits.type == type) {
            return limits;
        }
    }
    return kImageFileLimits[kImageFileLimits.size() - 1];
}

// "jpg", "png", "gif", "tif", "bmp", "webp", "avif", "jxl".
std::string_view ImageFileTypeName(ImageFileType type);
// The type whose name is `name` (lower case, as above), if any.
std::optional<ImageFileType> ImageFileTypeFromName(std::string_view name);
// As ImageFileTypeFromName, but in any letter case and with the other usual names and
// extensions of the formats: "jpeg" and "jpe" for jpg, "tiff" for tif ("JPEG", "Tiff"...).
std::optional<ImageFileType> ImageFileTypeFromAlias(std::string_view name);

namespace Detail {

// The format named by the first bytes of a file (its magic number), whatever its name: the first
// row whose sniffer knows them. The first 16 bytes are enough for every kind but the camera raw
// files that begin as a TIFF does (DNG, NEF, ARW, ...): those are `tiff` here.
FileKind SniffFileKind(const uint8_t* head, std::size_t size);
// True when `fileName` ends in the extension of a camera raw format (".nef", ".ARW", ...).
bool HasRawExtension(std::string_view fileName);
// The format a file is read as, decided by its bytes: SniffFileKind, then a file that it names
// `tiff` looked into (ScanTiff, codecs/raw): `raw` when a camera raw is found. The name only
// breaks the ties that the bytes leave: a TIFF with nothing of a camera raw in it but a raw
// extension is tried as `raw` first, with `tiff` as the fallback that is read when LibRaw refuses
// it; and bytes that no format claims are tried as `raw` only under a raw extension (the
// headerless formats that LibRaw knows by their size, Kodak's .raw and .kdc among them).
struct Sniffed {
    FileKind kind = FileKind::unknown;
    FileKind fallback = FileKind::unknown;
};
Sniffed SniffFile(const uint8_t* head, std::size_t headSize, const ReadAt& read, uint64_t fileSize,
                  std::string_view fileName);
// SniffFile's kind.
FileKind SniffWithContent(const uint8_t* head, std::size_t headSize, const ReadAt& read,
                          uint64_t fileSize, std::string_view fileName);

// The reason a `width` x `height` image cannot be written as `type` ("the image is too large for
// JPEG (at most 65500 pixels per side)"), or empty when it fits.
std::string OutputSizeReason(ImageFileType type, int64_t width, int64_t height);

}  // namespace Detail

// The names of the written formats joined: ("|") "jpg|png|...|jxl", (", ", " or ")
// "jpg, png, ... or jxl".
std::string ImageFileTypeNames(std::string_view separator, std::string_view last);
// The formats read, for "it is not a JPEG, PNG, ... or camera raw image".
std::string ReadFormatNames();

}  // namespace Tq::Image

template <>
struct Tq::Common::EnumMembers<Tq::Image::ImageFileType> {
    static constexpr auto members = Tq::Image::kImageFileTypes;
};
