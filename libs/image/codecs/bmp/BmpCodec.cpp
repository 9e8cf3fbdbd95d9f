// BMP of our own: uncompressed 1-, 4-, 8-, 16-, 24- and 32-bit rows (bit fields included),
// bottom-up or top-down. Run-length and embedded JPEG/PNG data are refused.

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "libs/image/codecs/Codecs.h"
#include "libs/image/pixel/PixelOps.h"

namespace Tq::Image::Detail {

namespace {

using Tq::Raster::PixelFormat;

// Turns the bytes of a BMP file into a Bitmap and writes a Bitmap out as an uncompressed BMP.
// DecodeBmp reads the header through Le16 and Le32, settles the masks or the palette, and then
// brings each stored pixel to one 0xAARRGGBB value before storing it in the chosen format. The two
// readers check no bounds, so each size check has to stand ahead of the reads it covers. EncodeBmp
// works out all sizes first, writes the header and palette in one piece, and then sends the rows
// from the bottom up in blocks.
uint32_t Le16(ByteView d, std::size_t at) {
    return static_cast<uint32_t>(d[at]) | static_cast<uint32_t>(d[at + 1]) << 8;
}

// Built from two little-endian halves, so the result does not depend on the byte order of the
// machine; needs four bytes from `at` on.
uint32_t Le32(ByteView d, std::size_t at) {
    return Le16(d, at) | Le16(d, at + 2) << 16;
}

constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6;

// One channel of a bit-field pixel, scaled to 8 bits.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    // The largest value the channel can hold, and zero when the channel is absent.
    uint32_t max = 0;

    // The mask 0x07E0 gives shift 5 and max 63. A zero mask must skip this: countr_zero would
    // return 32, and shifting a 32-bit value by 32 is undefined.
    explicit Channel(uint32_t m) : mask(m) {
        if (m != 0) {
            shift = std::countr_zero(m);
            max = m >> shift;
        }
    }
    // Scales by the channel's own maximum, so a full channel becomes 255: with 5 bits, 31 gives
    // 255 and 16 gives 16 * 255 / 31 = 131. `absent` is returned for a channel without a mask,
    // which also avoids dividing by zero.
    uint8_t operator()(uint32_t pixel, uint8_t absent) const {
        if (max == 0) {
            return absent;
        }
        return static_cast<uint8_t>(((pixel & mask) >> shift) * 255u / max);
    }
};

}  // namespace

Bitmap DecodeBmp(const InputFile& in, ByteView data, LoadContext& load) {
    const std::string& path = in.Path();
    // 14 bytes of file header and the 12 of the shortest info header: enough for the reads up to
    // the core header's bit count at 24.
    if (data.size() < 26) {
        ThrowRead(path, FileReason::fileTruncated);
    }
    const uint32_t pixelsAt = Le32(data, 10);
    const uint32_t headerSize = Le32(data, 14);
    int64_t width = 0, height = 0;
    uint32_t bits = 0, compression = kRgb, paletteCount = 0;
    bool topDown = false;
    if (headerSize == 12) {  // OS/2 core header
        width = Le16(data, 18);
        height = Le16(data, 20);
        bits = Le16(data, 24);
    } else {
        // 14 + 40 bytes, which cover the fixed fields read below, up to the palette count at 46.
        if (data.size() < 54) {
            ThrowRead(path, FileReason::fileTruncated);
        }
        width = static_cast<int32_t>(Le32(data, 18));
        const auto h = static_cast<int32_t>(Le32(data, 22));
        topDown = h < 0;
        // A negative height marks rows stored from the top. It is negated in 64 bits because the
        // lowest int32_t has no positive counterpart.
        height = topDown ? -static_cast<int64_t>(h) : h;
        bits = Le16(data, 28);
        compression = Le32(data, 30);
        paletteCount = Le32(data, 46);
    }
    // Checked while the sizes are still 64-bit, ahead of the casts to int32_t and of the pixel
    // allocation.
    load.CheckImageSize(path, width, height);
    if (headerSize != 12 && headerSize != 40 && headerSize != 52 && headerSize != 56 &&
        headerSize != 64 && headerSize != 108 && headerSize != 124) {
        ThrowRead(path, "the BMP header is damaged");
    }
    if (compression == kRle8 || compression == kRle4) {
        ThrowRead(path, "run-length compressed BMP files are not supported");
    }
    if (compression != kRgb && compression != kBitFields && compression != kAlphaBitFields) {
        ThrowRead(path, "BMP files with embedded JPEG or PNG data are not supported");
    }
    const bool fields = compression != kRgb;
    // Bit fields make sense only for whole 16- or 32-bit pixels. The depths let through here are
    // the ones the pixel loop can unpack.
    if (fields ? (bits != 16 && bits != 32)
               : (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)) {
        ThrowRead(path, "the BMP header gives " + std::to_string(bits) + " bits per pixel");
    }

    // Masks follow the 40-byte header (bit fields) or sit inside the longer ones.
    uint32_t masks[4] = {0x7C00, 0x03E0, 0x001F, 0};  // 16-bit default: 5-5-5
    // Plain 32-bit pixels are 8-8-8 with a fourth byte that is ignored: masks[3] stays 0, so they
    // come out opaque.
    if (bits == 32 && !fields) {
        masks[0] = 0xFF0000;
        masks[1] = 0xFF00;
        masks[2] = 0xFF;
    }
    if (fields) {
        // A fourth mask, for alpha, is read when the compression says so or the header is long
        // enough to hold it. The masks start at 54, so 66 or 70 bytes are needed.
        const int count = compression == kAlphaBitFields || headerSize >= 56 ? 4 : 3;
        if (data.size() < 54 + 4 * static_cast<std::size_t>(count)) {
            ThrowRead(path, FileReason::fileTruncated);
        }
        for (int i = 0; i < count; ++i) {
            masks[i] = Le32(data, 54 + 4 * static_cast<std::size_t>(i));
        }
    }
    const bool alpha = fields && masks[3] != 0;

    // The palette: 3-byte entries after the core header, 4-byte ones after the others.
    std::vector<uint32_t> palette;
    if (bits <= 8) {
        const std::size_t entry = headerSize == 12 ? 3 : 4;
        const std::size_t at = 14 + headerSize;
        // A count of zero means a full table, and one above what the depth can index is cut to it:
        // at 4 bits, both 0 and 300 give 16.
        std::size_t count =
            paletteCount == 0 || paletteCount > (1u << bits) ? (1u << bits) : paletteCount;
        // The core header has no count field, so the room between the header's end at 26 and the
        // pixels limits it: pixels at 32 leave (32 - 26) / 3 = 2 entries. The inner min keeps an
        // offset below 26 from wrapping round.
        if (headerSize == 12) {
            count = std::min<std::size_t>(count, (pixelsAt - std::min<uint32_t>(pixelsAt, 26)) / 3);
        }
        if (data.size() < at + count * entry) {
            ThrowRead(path, FileReason::fileTruncated);
        }
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t e = at + i * entry;
            palette.push_back(0xFF000000u | data[e + 2] << 16 | data[e + 1] << 8 | data[e]);
        }
        // With the table filled up to 2^bits, any index unpacked from a row is a valid subscript,
        // and the pixel loop needs no check.
        palette.resize(std::size_t{1} << bits, 0xFF000000u);  // an index past the table: black
    }

    const auto w = static_cast<int32_t>(width);
    const auto h = static_cast<int32_t>(height);
    // Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, and (120 + 31) / 32
    // * 4 gives 16 bytes.
    const std::size_t rowBytes = (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
    // The offset is compared first so that the subtraction cannot wrap; dividing by the row size
    // rather than multiplying by the height avoids an overflow. Once this holds, every row lies
    // inside the data.
    if (pixelsAt > data.size() || (data.size() - pixelsAt) / rowBytes < static_cast<uint64_t>(h)) {
        ThrowRead(path, FileReason::fileTruncated);
    }

    const bool grey = bits <= 8 && IsGreyPalette(palette);
    const PixelFormat format = grey    ? PixelFormat::Format8bppIndexed
                               : alpha ? PixelFormat::Format32bppArgb
                                       : PixelFormat::Format24bppRgb;
    Bitmap bmp = NewBitmap(path, w, h, format);
    const Channel red(masks[0]), green(masks[1]), blue(masks[2]), opacity(masks[3]);
    for (int32_t y = 0; y < h; ++y) {
        // Output rows run from the top, so in a bottom-up file of 10 rows, output row 0 is stored
        // row 9.
        const int32_t stored = topDown ? y : h - 1 - y;
        const uint8_t* row = data.data() + pixelsAt + static_cast<std::size_t>(stored) * rowBytes;
        uint8_t* out = bmp.Bits() + static_cast<std::size_t>(y) * bmp.Stride();
        for (int32_t x = 0; x < w; ++x) {
            uint32_t argb = 0;
            if (bits <= 8) {
                const std::size_t bit = static_cast<std::size_t>(x) * bits;
                // The leftmost pixel sits in the highest bits. At 4 bits, x = 3 starts at bit 12:
                // byte 1, shift 8 - 4 - 4 = 0, thus the low half of that byte.
                const uint32_t index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                argb = palette[index];
            } else if (bits == 24) {
                const uint8_t* p = row + 3 * static_cast<std::size_t>(x);
                argb = 0xFF000000u | p[2] << 16 | p[1] << 8 | p[0];
            } else {
                const uint32_t p = bits == 16 ? Le16(ByteView(row, rowBytes), 2 * x)
                                              : Le32(ByteView(row, rowBytes), 4 * x);
                // A missing alpha mask reads as opaque, while a missing colour mask reads as 0.
                argb = static_cast<uint32_t>(opacity(p, 255)) << 24 | red(p, 0) << 16 |
                       green(p, 0) << 8 | blue(p, 0);
            }
            if (grey) {
                // Stores the palette's level, not the file's index, since a grey palette need not
                // be a ramp: index 1 of a black and white table becomes 255.
                out[x] = static_cast<uint8_t>(argb);
            } else if (alpha) {
                std::memcpy(out + 4 * x, &argb, 4);  // blue, green, red, alpha in memory
            } else {
                out[3 * x] = static_cast<uint8_t>(argb);
                out[3 * x + 1] = static_cast<uint8_t>(argb >> 8);
                out[3 * x + 2] = static_cast<uint8_t>(argb >> 16);
            }
        }
    }
    AttachMetadata(bmp, {}, false);
    return bmp;
}

void EncodeBmp(OutputFile& out, const Bitmap& bmp) {
    const bool grey = IsGreyImage(bmp);
    const uint32_t bits = grey ? 8 : 24;
    const std::size_t rowBytes = (static_cast<std::size_t>(bmp.Width()) * bits + 31) / 32 * 4;
    const uint32_t paletteBytes = grey ? 256 * 4 : 0;
    const uint32_t pixelsAt = 14 + 40 + paletteBytes;
    // The size field of the file is 32-bit, so the sum is made in 64 bits and refused before
    // anything is written. The pixels start at 54 for colour and at 1078 for grey. The image size
    // written below is smaller than this total and so fits too.
    const uint64_t total = pixelsAt + rowBytes * static_cast<uint64_t>(bmp.Height());
    if (total > 0xFFFFFFFFu) {
        ThrowWrite(out.Path(), "the image is too large for a BMP file");
    }
    Bytes header;
    auto le16 = [&](uint32_t v) {
        header.push_back(static_cast<uint8_t>(v));
        header.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto le32 = [&](uint32_t v) {
        le16(v & 0xFFFF);
        le16(v >> 16);
    };
    header.push_back('B');
    header.push_back('M');
    le32(static_cast<uint32_t>(total));
    le32(0);
    le32(pixelsAt);
    le32(40);
    le32(static_cast<uint32_t>(bmp.Width()));
    le32(static_cast<uint32_t>(bmp.Height()));  // bottom-up, as every reader expects
    le16(1);
    le16(bits);
    le32(kRgb);
    le32(static_cast<uint32_t>(rowBytes * static_cast<uint64_t>(bmp.Height())));
    le32(2835);  // 72 dpi
    le32(2835);
    le32(grey ? 256 : 0);
    le32(0);
    // The palette is a plain ramp in which entry i is grey i, so the rows can hold levels instead
    // of the source image's own indices.
    for (uint32_t i = 0; grey && i < 256; ++i) {
        header.insert(header.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(i),
                                     static_cast<uint8_t>(i), 0});
    }
    out.Write(header.data(), header.size());

    const std::vector<uint8_t> levels = grey ? GreyLevels(bmp.Palette()) : std::vector<uint8_t>{};
    // Rows in blocks of about 1 MiB: few writes without a second copy of the image.
    const std::size_t rowsPerBlock = std::max<std::size_t>(1, (std::size_t{1} << 20) / rowBytes);
    // Starts zeroed so that the padding at the end of a row has a defined value.
    std::vector<uint8_t> block(rowsPerBlock * rowBytes, 0);
    std::size_t filled = 0;
    for (int32_t y = bmp.Height() - 1; y >= 0; --y) {
        uint8_t* row = block.data() + filled * rowBytes;
        if (grey) {
            RowToGrey(bmp, y, levels, row);
        } else {
            RowToBgrOnWhite(bmp, y, row);
        }
        // Row 0 is the last one stored, so it also flushes a block that is only partly filled.
        if (++filled == rowsPerBlock || y == 0) {
            out.Write(block.data(), filled * rowBytes);
            filled = 0;
        }
    }
}

// The entries of the format table.
Bitmap ReadBmp(const DecodeRequest& request) {
    return DecodeBmp(request.file, request.data, request.load);
}

void WriteBmp(const EncodeRequest& r) {
    EncodeBmp(r.out, r.pixels);
}

}  // namespace Tq::Image::Detail
