#pragma once

// Reading and adjusting the raw metadata blocks that ImageMetadata carries. Every parser here
// takes untrusted bytes: it checks each offset against the block and never reads outside it.
// Internal to libs/image.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace Tq::Image::Detail {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

// The EXIF Orientation (1 to 8) of a TIFF-structured EXIF block; 1 when the block has none, or
// a value outside 1 to 8, or cannot be parsed.
int ExifOrientation(ByteView exif);

// The block to carry with pixels that are already upright and `width` x `height`: Orientation
// set to 1, PixelXDimension and PixelYDimension set to the size where they are present and can
// hold it, and, when `turned` (the pixels were turned on load), the link to the thumbnail cut,
// since the thumbnail was not turned. Empty when the block cannot be parsed: a block whose
// orientation cannot be set must not travel with upright pixels.
// The big-endian 32-bit number at p.
inline uint32_t Be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// The TIFF data of an EXIF block as HEIF items and JPEG XL boxes hold it: a big-endian offset
// from the end of its own 4 bytes to the TIFF header, then the data. Empty when the offset
// points outside the block.
Bytes ExifAfterOffset(ByteView block);

Bytes UprightExif(ByteView exif, int32_t width, int32_t height, bool turned);

// The colour model that an ICC profile describes.
enum class IccModel { invalid, grey, rgb, other };
// The header's data colour space, or invalid for a block that is not a whole ICC profile (too
// short, wrong signature, or a size field that differs from the block's length).
IccModel IccColourModel(ByteView icc);
// True when the profile is valid and describes `grey` ? greyscale : RGB pixels.
bool IccFits(ByteView icc, bool grey);

// The IPTC-IIM records (resource 0x0404) of a Photoshop image-resource block ("8BIM" records);
// empty when there are none or the block is malformed.
Bytes IptcFromPhotoshop(ByteView resources);
// A Photoshop image-resource block holding only `iptc` as resource 0x0404.
Bytes PhotoshopFromIptc(ByteView iptc);

// The PNG text convention for binary profiles ("Raw profile type exif/iptc"): a line feed, the
// type name, a line feed, the length in decimal, then the bytes in hexadecimal over lines of 72
// digits.
Bytes DecodeRawProfileText(std::string_view text);
std::vector<char> EncodeRawProfileText(std::string_view type, ByteView data);

// An EXIF block as the APP1 marker and some PNG writers store it ("Exif\0\0" before the TIFF
// header) without that prefix; the block unchanged when it has none.
ByteView StripExifPrefix(ByteView block);

// Metadata as a writer puts it into a file: already checked against the pixels written (EXIF
// upright, an ICC profile only where it fits the pixels' colour model).
struct OutgoingMetadata {
    Bytes exif;  // TIFF-structured
    Bytes xmp;
    Bytes iptc;  // IPTC-IIM records
    Bytes icc;
    bool Empty() const { return exif.empty() && xmp.empty() && iptc.empty() && icc.empty(); }
};

}  // namespace Tq::Image::Detail
