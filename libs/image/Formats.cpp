/*
 * Tells which image format a file has and answers name and size questions about formats, working
 * from the rows of kFormats. The head tests are the sniffers those rows point to; SniffFileKind
 * runs them in row order over the first bytes. SniffFile builds on that result and adds a look
 * into TIFF content and the raw extensions where the bytes alone do not settle it. The remaining
 * functions turn types into names, names into types, and rows into text for messages. Nothing here
 * keeps state between calls.
 */
#include "libs/image/Formats.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "libs/image/codecs/raw/RawCodec.h"

namespace Tq::Image {

namespace {

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        // Goes through unsigned char because std::tolower is undefined for negative values, which
        // bytes above 0x7F are where char is signed.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower;
}

bool Starts(const uint8_t* head, std::size_t size, std::string_view magic) {
    // The size test comes first, so a head shorter than the magic gives false and memcmp never
    // reads beyond it.
    return size >= magic.size() && std::memcmp(head, magic.data(), magic.size()) == 0;
}

bool IsClassicTiffHead(const uint8_t* head, std::size_t size) {
    // The length is spelled out because the magic holds a zero byte; built from the bare literal,
    // the view would end before it and compare three bytes.
    return Starts(head, size, std::string_view("II*\0", 4)) ||
           Starts(head, size, std::string_view("MM\0*", 4));
}

}  // namespace

namespace Detail {

bool IsJpegHead(const uint8_t* head, std::size_t size) {
    return Starts(head, size, "\xFF\xD8\xFF");
}

bool IsPngHead(const uint8_t* head, std::size_t size) {
    return Starts(head, size, "\x89PNG\r\n\x1A\n");
}

bool IsGifHead(const uint8_t* head, std::size_t size) {
    return Starts(head, size, "GIF87a") || Starts(head, size, "GIF89a");
}

bool IsRawHead(const uint8_t* head, std::size_t size) {
    // Canon's CR2 (a TIFF marked "CR"), CRW and CR3, Olympus' ORF, Panasonic's RW2, Fujifilm's
    // RAF, Sigma's X3F, Minolta's MRW.
    const auto starts = [&](std::string_view magic) { return Starts(head, size, magic); };
    // A CR2 has a plain TIFF start, so the letters at bytes 8 and 9 tell it apart. For CR3 the
    // comparison starts at byte 4, since the four bytes before it are the box's size and vary.
    return (IsClassicTiffHead(head, size) && size >= 10 && head[8] == 'C' && head[9] == 'R') ||
           starts("IIRO") || starts("IIRS") || starts("MMOR") ||
           starts(std::string_view("IIU\0", 4)) || starts("FUJIFILMCCD-RAW") || starts("FOVb") ||
           starts(std::string_view("\0MRM", 4)) ||
           starts(std::string_view("II\x1A\0\0\0HEAPCCDR", 14)) ||
           (size >= 12 && std::memcmp(head + 4, "ftypcrx ", 8) == 0);
}

bool IsTiffHead(const uint8_t* head, std::size_t size) {
    // Classic TIFF and BigTIFF, both byte orders.
    return !IsRawHead(head, size) &&
           (IsClassicTiffHead(head, size) || Starts(head, size, std::string_view("II+\0", 4)) ||
            Starts(head, size, std::string_view("MM\0+", 4)));
}

bool IsBmpHead(const uint8_t* head, std::size_t size) {
    return Starts(head, size, "BM");
}

bool IsWebpHead(const uint8_t* head, std::size_t size) {
    // Bytes 4 to 7 are the RIFF chunk's size and are skipped; the tag at byte 8 separates WebP
    // from other RIFF files such as WAV.
    return Starts(head, size, "RIFF") && size >= 12 && std::memcmp(head + 8, "WEBP", 4) == 0;
}

bool IsJxlHead(const uint8_t* head, std::size_t size) {
    // A bare codestream, or the ISO media container.
    return Starts(head, size, "\xFF\x0A") ||
           Starts(head, size, std::string_view("\0\0\0\x0CJXL \r\n\x87\n", 12));
}

bool IsHeifHead(const uint8_t* head, std::size_t size) {
    if (size < 12 || std::memcmp(head + 4, "ftyp", 4) != 0) {
        return false;
    }
    static constexpr std::string_view heifBrands[] = {"heic", "heix", "hevc", "hevx", "heim",
                                                      "heis", "hevm", "hevs", "mif1", "msf1",
                                                      "avif", "avis", "mif2"};
    // Only the major brand is compared. "crx " is not in the list, so a CR3 passes on to the raw
    // row.
    const std::string_view brand(reinterpret_cast<const char*>(head + 8), 4);
    return std::find(std::begin(heifBrands), std::end(heifBrands), brand) != std::end(heifBrands);
}

FileKind SniffFileKind(const uint8_t* head, std::size_t size) {
    for (const Format& format : kFormats) {
        if (format.sniff(head, size)) {
            return format.kind;
        }
    }
    return FileKind::unknown;
}

bool HasRawExtension(std::string_view fileName) {
    // The directory is cut off first, so that a dot in it does not count: "shots.nef/photo" has no
    // extension.
    const auto slash = fileName.rfind('/');
    if (slash != std::string_view::npos) {
        fileName.remove_prefix(slash + 1);
    }
    const auto dot = fileName.rfind('.');
    // A name whose only dot leads it, such as ".nef", is a hidden file without an extension.
    if (dot == std::string_view::npos || dot == 0) {
        return false;
    }
    const std::string extension = Lower(fileName.substr(dot + 1));
    // The pointer is not tested because kFormats has a raw row.
    const std::span<const std::string_view> raw = FormatOf(FileKind::raw)->extensions;
    return std::find(raw.begin(), raw.end(), extension) != raw.end();
}

Sniffed SniffFile(const uint8_t* head, std::size_t headSize, const ReadAt& read, uint64_t fileSize,
                  std::string_view fileName) {
    const FileKind kind = SniffFileKind(head, headSize);
    if (kind == FileKind::unknown) {
        return {HasRawExtension(fileName) ? FileKind::raw : FileKind::unknown, FileKind::unknown};
    }
    // Any other recognised magic outranks the name: a JPEG called "a.nef" is read as JPEG. Only a
    // TIFF goes on to the scan, which reads beyond the head.
    if (kind != FileKind::tiff) {
        return {kind, FileKind::unknown};
    }
    if (ScanTiff(read, fileSize).cameraRaw) {
        return {FileKind::raw, FileKind::unknown};
    }
    if (HasRawExtension(fileName)) {
        return {FileKind::raw, FileKind::tiff};
    }
    return {FileKind::tiff, FileKind::unknown};
}

FileKind SniffWithContent(const uint8_t* head, std::size_t headSize, const ReadAt& read,
                          uint64_t fileSize, std::string_view fileName) {
    return SniffFile(head, headSize, read, fileSize, fileName).kind;
}

std::string OutputSizeReason(ImageFileType type, int64_t width, int64_t height) {
    const ImageFileLimits& limits = LimitsOf(type);
    // With jpg, whose limit is 65500, a 70000 x 100 image gets a reason; a 65500 x 65500 one gets
    // an empty string.
    return SideLimitReason({limits.formatName, limits.maxSide}, width, height);
}

}  // namespace Detail

std::string_view ImageFileTypeName(ImageFileType type) {
    const Format* format = FormatOf(type);
    return format != nullptr ? format->name : std::string_view();
}

std::optional<ImageFileType> ImageFileTypeFromName(std::string_view name) {
    for (const Format& format : kFormats) {
        // Asking for "raw" gives nullopt, as that row has a name but no type.
        if (format.type && format.name == name) {
            return format.type;
        }
    }
    return std::nullopt;
}

std::optional<ImageFileType> ImageFileTypeFromAlias(std::string_view name) {
    const std::string lower = Lower(name);
    for (const Format& format : kFormats) {
        if (format.type && std::find(format.aliases.begin(), format.aliases.end(), lower) !=
                               format.aliases.end()) {
            return format.type;
        }
    }
    // Reached by names that are no alias: "PNG" becomes "png" and matches here, while "JPEG" was
    // already found above as "jpeg".
    return ImageFileTypeFromName(lower);
}

std::string ImageFileTypeNames(std::string_view separator, std::string_view last) {
    std::string names;
    for (const ImageFileType type : kImageFileTypes) {
        if (!names.empty()) {
            names += type == kImageFileTypes.back() ? last : separator;
        }
        names += ImageFileTypeName(type);
    }
    return names;
}

std::string ReadFormatNames() {
    std::string names;
    for (const Format& format : kFormats) {
        if (!names.empty()) {
            // Compares row addresses, so the loop must bind by reference; a copied row would never
            // equal the last one.
            names += &format == std::end(kFormats) - 1 ? " or " : ", ";
        }
        names += format.readName;
    }
    return names;
}

}  // namespace Tq::Image
