/*
 * Serialises tag lists into a little- or big-endian TIFF block in memory, and splices such a block
 * into a JPEG. Tag values are encoded to bytes when the tag is made and later copied unchanged, so
 * the byte order given to the tag helpers must match the one given to the block builder. The block
 * holds an 8-byte header, the first directory, the optional second one, then one pool for values
 * longer than four bytes. Entries keep the order of their list, so callers pass tags in the
 * ascending order TIFF expects.
 */
#pragma once

// Builds TIFF-structured EXIF blocks (no "Exif\0\0" prefix) from tag lists, in either byte
// order: IFD0 with the given tags and, when any are given, an Exif IFD linked from it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Tq::Test {

struct ExifTag {
    uint16_t tag;
    uint16_t type;  // 2 ASCII, 3 SHORT, 4 LONG, 5 RATIONAL, 10 SRATIONAL
    // Counts values of `type`, not bytes: one RATIONAL has count 1 but 8 bytes, and ASCII counts
    // its closing NUL.
    uint32_t count;
    std::vector<uint8_t> value;  // in the block's byte order

    static ExifTag Ascii(uint16_t tag, std::string_view text) {
        std::vector<uint8_t> v(text.begin(), text.end());
        v.push_back(0);
        return {tag, 2, static_cast<uint32_t>(v.size()), v};
    }
    static ExifTag Short(uint16_t tag, uint16_t n, bool bigEndian = false) {
        ExifTag t{tag, 3, 1, {}};
        Put(t.value, n, 2, bigEndian);
        return t;
    }
    // A negative signed part is passed as its two's complement bits, so -1 is 0xFFFFFFFF.
    static ExifTag Rational(uint16_t tag, uint32_t num, uint32_t den, bool bigEndian = false,
                            bool isSigned = false) {
        ExifTag t{tag, static_cast<uint16_t>(isSigned ? 10 : 5), 1, {}};
        Put(t.value, num, 4, bigEndian);
        Put(t.value, den, 4, bigEndian);
        return t;
    }
    static void Put(std::vector<uint8_t>& out, uint32_t v, int bytes, bool bigEndian) {
        for (int i = 0; i < bytes; ++i) {
            // With two bytes, 0x1234 gives 12 34 in big-endian order (shifts 8, 0) and 34 12 in
            // little-endian.
            const int shift = 8 * (bigEndian ? bytes - 1 - i : i);
            out.push_back(static_cast<uint8_t>(v >> shift));
        }
    }
};

inline std::vector<uint8_t> MakeExifBlock(const std::vector<ExifTag>& ifd0,
                                          const std::vector<ExifTag>& exifIfd,
                                          bool bigEndian = false) {
    std::vector<uint8_t> out;
    const auto u16 = [&](uint32_t v) { ExifTag::Put(out, v, 2, bigEndian); };
    const auto u32 = [&](uint32_t v) { ExifTag::Put(out, v, 4, bigEndian); };
    std::vector<ExifTag> first = ifd0;
    if (!exifIfd.empty()) {
        // The empty value marks the link, whose offset `entries` fills in.
        first.push_back(ExifTag{0x8769, 4, 1, {}});
    }
    const auto dirSize = [](std::size_t n) { return static_cast<uint32_t>(2 + 12 * n + 4); };
    // With two given tags plus the link, the first directory takes 2 + 36 + 4 = 42 bytes, so the
    // Exif directory starts at 50.
    const uint32_t exifAt = 8 + dirSize(first.size());
    uint32_t dataAt = exifAt + (exifIfd.empty() ? 0 : dirSize(exifIfd.size()));
    std::vector<uint8_t> data;
    const auto entries = [&](const std::vector<ExifTag>& tags, bool linkExif) {
        u16(static_cast<uint32_t>(tags.size()));
        for (const ExifTag& t : tags) {
            u16(t.tag);
            if (linkExif && t.tag == 0x8769 && t.value.empty()) {
                u16(4);
                u32(1);
                u32(exifAt);
                continue;
            }
            u16(t.type);
            u32(t.count);
            if (t.value.size() <= 4) {
                std::vector<uint8_t> inline4 = t.value;
                // Padding follows the value in either byte order, because TIFF left-justifies
                // short values in the field.
                inline4.resize(4, 0);
                out.insert(out.end(), inline4.begin(), inline4.end());
            } else {
                // Both directories append to the same pool, so the second one's offsets continue
                // after the first one's values.
                u32(dataAt + static_cast<uint32_t>(data.size()));
                data.insert(data.end(), t.value.begin(), t.value.end());
                // Keeps the next value's offset even, as TIFF requires.
                if (data.size() % 2 != 0) {
                    data.push_back(0);
                }
            }
        }
        u32(0);
    };
    out.push_back(bigEndian ? 'M' : 'I');
    out.push_back(bigEndian ? 'M' : 'I');
    u16(42);
    u32(8);
    // Sizes of both directories are known up front, so data offsets are final.
    entries(first, true);
    if (!exifIfd.empty()) {
        entries(exifIfd, false);
    }
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// A JPEG file with `exif` as its APP1 "Exif" segment, right after the start marker.
inline std::vector<uint8_t> WithExifSegment(const std::vector<uint8_t>& jpeg,
                                            const std::vector<uint8_t>& exif) {
    // The length counts its own two bytes and the six of the Exif prefix, but not the marker;
    // being 16-bit, it limits `exif` to 65527 bytes.
    const uint32_t length = static_cast<uint32_t>(2 + 6 + exif.size());
    const uint8_t segment[] = {0xFF,
                               0xE1,
                               static_cast<uint8_t>(length >> 8),
                               static_cast<uint8_t>(length & 0xFF),
                               'E',
                               'x',
                               'i',
                               'f',
                               0,
                               0};
    std::vector<uint8_t> out;
    out.reserve(jpeg.size() + sizeof segment + exif.size());
    out.push_back(jpeg[0]);
    out.push_back(jpeg[1]);
    for (const uint8_t b : segment) {
        out.push_back(b);
    }
    out.insert(out.end(), exif.begin(), exif.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

}  // namespace Tq::Test
