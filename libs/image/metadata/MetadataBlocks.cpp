/*
 * Reads, patches and converts the metadata blocks of an image as plain bytes, without a metadata
 * library. The EXIF functions look at a block through Tiff, which follows either byte order and
 * changes values only in place, so the offsets stored in the block stay valid. The ICC, Photoshop
 * and profile text functions parse their own layouts and check each length before using it.
 * Malformed input raises no error of its own: the answer is orientation 1, IccModel::invalid or
 * empty Bytes.
 */
#include "libs/image/metadata/MetadataBlocks.h"

#include <cstdio>
#include <cstring>

namespace Tq::Image::Detail {

namespace {

constexpr uint16_t kTagOrientation = 0x0112;
constexpr uint16_t kTagExifIfd = 0x8769;
constexpr uint16_t kTagPixelXDimension = 0xA002;
constexpr uint16_t kTagPixelYDimension = 0xA003;
constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeLong = 4;
constexpr uint16_t kTypeIfd = 13;
// Tag (2 bytes), type (2), count (4), then the value or its offset (4).
constexpr std::size_t kEntrySize = 12;

// Bounds-checked access to a TIFF structure in either byte order.
class Tiff {
  public:
    // Keeps a bare pointer: the buffer must outlive this object and must not be reallocated
    // meanwhile.
    explicit Tiff(uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    // Must succeed before any other read, since it sets the byte order and proves that the IFD0
    // offset at byte 4 is there.
    bool ReadHeader() {
        if (size_ < 8) {
            return false;
        }
        if (data_[0] == 'I' && data_[1] == 'I') {
            little_ = true;
        } else if (data_[0] == 'M' && data_[1] == 'M') {
            little_ = false;
        } else {
            return false;
        }
        return U16(2) == 42;
    }
    bool Fits(std::size_t offset, std::size_t length) const {
        // Subtracts instead of adding, so a huge length cannot wrap: with size 100 and offset 90,
        // a length of 20 fails against the 10 bytes left.
        return offset <= size_ && length <= size_ - offset;
    }
    // The accessors from here to Put32 check no bounds; callers first prove the range through
    // ReadHeader, Ifd or Fits.
    uint16_t U16(std::size_t at) const {
        return little_ ? static_cast<uint16_t>(data_[at] | data_[at + 1] << 8)
                       : static_cast<uint16_t>(data_[at] << 8 | data_[at + 1]);
    }
    uint32_t U32(std::size_t at) const {
        // Widened before shifting, because a byte promoted to int could overflow when shifted by
        // 24.
        const uint32_t b0 = data_[at], b1 = data_[at + 1], b2 = data_[at + 2], b3 = data_[at + 3];
        return little_ ? (b0 | b1 << 8 | b2 << 16 | b3 << 24)
                       : (b3 | b2 << 8 | b1 << 16 | b0 << 24);
    }
    void Put16(std::size_t at, uint16_t v) {
        data_[at + (little_ ? 0 : 1)] = static_cast<uint8_t>(v);
        data_[at + (little_ ? 1 : 0)] = static_cast<uint8_t>(v >> 8);
    }
    void Put32(std::size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            data_[at + (little_ ? i : 3 - i)] = static_cast<uint8_t>(v >> (8 * i));
        }
    }

    // The entries of the IFD at `offset`: first entry's offset and count, when all of them lie
    // inside the block.
    bool Ifd(std::size_t offset, std::size_t& first, std::size_t& count) const {
        // An offset below 8 would point into the header; 0 is how TIFF says that there is no IFD.
        if (offset < 8 || !Fits(offset, 2)) {
            return false;
        }
        count = U16(offset);
        first = offset + 2;
        return Fits(first, count * kEntrySize);
    }
    // The value of a SHORT or LONG entry holding a single value inline.
    std::optional<uint32_t> SingleValue(std::size_t entry) const {
        const uint16_t type = U16(entry + 2);
        if (U32(entry + 4) != 1) {
            return std::nullopt;
        }
        if (type == kTypeShort) {
            // A SHORT fills the first two of the four value bytes in both byte orders. Big-endian
            // 00 06 00 00 is 6 here, but would be 393216 if read as a LONG.
            return U16(entry + 8);
        }
        if (type == kTypeLong || type == kTypeIfd) {
            return U32(entry + 8);
        }
        return std::nullopt;
    }
    // Sets a single inline SHORT or LONG value; a SHORT that cannot hold `v` is left alone.
    void SetSingleValue(std::size_t entry, uint32_t v) {
        if (U32(entry + 4) != 1) {
            return;
        }
        const uint16_t type = U16(entry + 2);
        if (type == kTypeShort && v <= 0xFFFF) {
            Put16(entry + 8, static_cast<uint16_t>(v));
            Put16(entry + 10, 0);
        } else if (type == kTypeLong) {
            Put32(entry + 8, v);
        }
    }

  private:
    uint8_t* data_;
    std::size_t size_;
    bool little_ = true;
};

}  // namespace

// Expects the block to start at the TIFF header, so a leading Exif prefix has to be stripped
// first. Only IFD0 is searched, and its first orientation entry decides.
int ExifOrientation(ByteView exif) {
    // Tiff only writes through Put*, which this function never calls.
    Tiff tiff(const_cast<uint8_t*>(exif.data()), exif.size());
    std::size_t first = 0, count = 0;
    if (!tiff.ReadHeader() || !tiff.Ifd(tiff.U32(4), first, count)) {
        return 1;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = first + i * kEntrySize;
        if (tiff.U16(entry) == kTagOrientation) {
            const auto value = tiff.SingleValue(entry);
            return value && *value >= 1 && *value <= 8 ? static_cast<int>(*value) : 1;
        }
    }
    return 1;
}

// Patches a copy, so the input stays as it was. Tags are only rewritten, never added: a block
// without an orientation entry comes back without one.
Bytes UprightExif(ByteView exif, int32_t width, int32_t height, bool turned) {
    Bytes out(exif.begin(), exif.end());
    Tiff tiff(out.data(), out.size());
    std::size_t first = 0, count = 0;
    if (!tiff.ReadHeader() || !tiff.Ifd(tiff.U32(4), first, count)) {
        return {};
    }
    std::optional<uint32_t> exifIfd;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = first + i * kEntrySize;
        const uint16_t tag = tiff.U16(entry);
        if (tag == kTagOrientation) {
            if (tiff.U16(entry + 2) != kTypeShort || tiff.U32(entry + 4) != 1) {
                return {};  // an orientation that cannot be rewritten in place
            }
            tiff.SetSingleValue(entry, 1);
        } else if (tag == kTagExifIfd) {
            exifIfd = tiff.SingleValue(entry);
        }
    }
    // The four bytes after the last entry link to the next IFD: for two entries starting at 10,
    // they lie at 34. In EXIF that IFD holds the thumbnail, which would still show the unturned
    // picture; a zero link ends the chain there, while the bytes stay in the block.
    const std::size_t next = first + count * kEntrySize;
    if (turned && tiff.Fits(next, 4)) {
        tiff.Put32(next, 0);
    }
    std::size_t exifFirst = 0, exifCount = 0;
    // A missing or damaged Exif IFD only skips the size update; the rest of the block is still
    // returned.
    if (exifIfd && tiff.Ifd(*exifIfd, exifFirst, exifCount)) {
        for (std::size_t i = 0; i < exifCount; ++i) {
            const std::size_t entry = exifFirst + i * kEntrySize;
            const uint16_t tag = tiff.U16(entry);
            if (tag == kTagPixelXDimension) {
                tiff.SetSingleValue(entry, static_cast<uint32_t>(width));
            } else if (tag == kTagPixelYDimension) {
                tiff.SetSingleValue(entry, static_cast<uint32_t>(height));
            }
        }
    }
    return out;
}

IccModel IccColourModel(ByteView icc) {
    // 132 bytes are the fixed 128-byte header and the tag count after it.
    if (icc.size() < 132 || std::memcmp(icc.data() + 36, "acsp", 4) != 0) {
        return IccModel::invalid;
    }
    const uint32_t declared = Be32(icc.data());
    // The size must match exactly, so a truncated profile and one with trailing bytes are both
    // refused.
    if (declared != icc.size()) {
        return IccModel::invalid;
    }
    if (std::memcmp(icc.data() + 16, "GRAY", 4) == 0) {
        return IccModel::grey;
    }
    if (std::memcmp(icc.data() + 16, "RGB ", 4) == 0) {
        return IccModel::rgb;
    }
    return IccModel::other;
}

bool IccFits(ByteView icc, bool grey) {
    return IccColourModel(icc) == (grey ? IccModel::grey : IccModel::rgb);
}

Bytes ExifAfterOffset(ByteView block) {
    if (block.size() <= 4) {
        return {};
    }
    const uint32_t offset = Be32(block.data());
    // The offset counts from the end of its own four bytes: 6 makes the EXIF start at byte 10. At
    // least one byte must remain after it.
    if (offset >= block.size() - 4) {
        return {};
    }
    return Bytes(block.begin() + 4 + offset, block.end());
}

Bytes IptcFromPhotoshop(ByteView resources) {
    std::size_t at = 0;
    const std::size_t size = resources.size();
    // The smallest resource takes 12 bytes: signature 4, id 2, empty name 2, length 4. The check
    // at the loop's end keeps at within size, so the subtraction cannot wrap.
    while (size - at >= 12) {
        const uint8_t* p = resources.data() + at;
        if (std::memcmp(p, "8BIM", 4) != 0) {
            return {};
        }
        const unsigned id = static_cast<unsigned>(p[4]) << 8 | p[5];
        // The name is a Pascal string padded to an even length, length byte included.
        std::size_t nameBytes = 1 + static_cast<std::size_t>(p[6]);
        // A name of length 0 takes 2 bytes; one of length 4 takes 5, rounded up to 6.
        nameBytes += nameBytes & 1;
        const std::size_t header = 6 + nameBytes;
        if (size - at < header + 4) {
            return {};
        }
        const std::size_t length = Be32(p + header);
        const std::size_t dataAt = at + header + 4;
        if (length > size - dataAt) {
            return {};
        }
        if (id == 0x0404) {
            return Bytes(resources.begin() + static_cast<std::ptrdiff_t>(dataAt),
                         resources.begin() + static_cast<std::ptrdiff_t>(dataAt + length));
        }
        // Data of odd length is followed by a pad byte that the length does not count.
        at = dataAt + length + (length & 1);
        if (at > size) {
            return {};
        }
    }
    return {};
}

// Builds the single resource that IptcFromPhotoshop looks for, with an empty name. Five bytes of
// IPTC give 12 + 5 + 1 pad = 18 bytes, with 5 as the stored length.
Bytes PhotoshopFromIptc(ByteView iptc) {
    Bytes out = {'8', 'B', 'I', 'M', 0x04, 0x04, 0, 0};
    const auto length = static_cast<uint32_t>(iptc.size());
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<uint8_t>(length >> shift));
    }
    out.insert(out.end(), iptc.begin(), iptc.end());
    if (iptc.size() & 1) {
        out.push_back(0);
    }
    return out;
}

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

Bytes DecodeRawProfileText(std::string_view text) {
    std::size_t at = 0;
    auto skipSpace = [&] {
        while (at < text.size() && (text[at] == '\n' || text[at] == ' ' || text[at] == '\r')) {
            ++at;
        }
    };
    skipSpace();
    while (at < text.size() && text[at] != '\n') {  // the type name
        ++at;
    }
    skipSpace();
    std::size_t length = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        length = length * 10 + static_cast<std::size_t>(text[at] - '0');
        // Checked at each digit, which also keeps the number from overflowing and bounds the
        // reserve below.
        if (length > text.size()) {
            return {};  // more bytes than the text can hold
        }
        ++at;
    }
    Bytes out;
    out.reserve(length);
    // The first digit of a pair waits here, -1 meaning none: for "4d", 4 is held and then joined
    // with 13 to give 0x4D. Line breaks may fall inside a pair.
    int high = -1;
    for (; at < text.size() && out.size() < length; ++at) {
        const int digit = HexDigit(text[at]);
        if (digit < 0) {
            if (text[at] == '\n' || text[at] == ' ' || text[at] == '\r') {
                continue;
            }
            return {};
        }
        if (high < 0) {
            high = digit;
        } else {
            out.push_back(static_cast<uint8_t>(high << 4 | digit));
            high = -1;
        }
    }
    // The text ended before the promised bytes were complete; anything after them is ignored.
    if (out.size() != length) {
        return {};
    }
    return out;
}

std::vector<char> EncodeRawProfileText(std::string_view type, ByteView data) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::vector<char> out;
    out.reserve(type.size() + 16 + data.size() * 2 + data.size() / 36 + 2);
    out.push_back('\n');
    out.insert(out.end(), type.begin(), type.end());
    out.push_back('\n');
    char length[24];
    // Right-aligned in eight columns, so 128 follows five blanks, which DecodeRawProfileText
    // skips.
    const int n = std::snprintf(length, sizeof length, "%8zu\n", data.size());
    out.insert(out.end(), length, length + n);
    for (std::size_t i = 0; i < data.size(); ++i) {
        out.push_back(kHex[data[i] >> 4]);
        out.push_back(kHex[data[i] & 15]);
        // Breaks after 72 digits and after the last byte: 40 bytes give lines of 72 and 8 digits,
        // and 36 bytes give just one line.
        if (i % 36 == 35 || i + 1 == data.size()) {
            out.push_back('\n');
        }
    }
    return out;
}

// The result is a view into the same bytes, not a copy. The sixth byte of the prefix is skipped
// whatever its value.
ByteView StripExifPrefix(ByteView block) {
    if (block.size() >= 6 && std::memcmp(block.data(), "Exif\0", 5) == 0) {
        return block.subspan(6);
    }
    return block;
}

}  // namespace Tq::Image::Detail
