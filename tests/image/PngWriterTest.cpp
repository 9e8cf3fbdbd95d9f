// The PNG writer's image data: rows filtered as libpng filters them, compressed in pieces on
// several threads and joined into one zlib stream. Files are read back through libpng and checked
// by pngcheck where it is installed; the stream itself is inflated and unfiltered here.

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "ImageTestSupport.h"
#include "libs/image/Variety.h"
#include "libs/image/codecs/png/PngImageData.h"
#include "tests/support/PoolHeld.h"

namespace Tq::Image::Test {
namespace {

using Detail::DeflatePngRows;
using Detail::kPngPieceBytes;
using Detail::PngRows;

// Photo-like content: smooth ramps with a little noise, so that every filter wins somewhere.
uint32_t PhotoLike(int32_t x, int32_t y) {
    uint32_t h = static_cast<uint32_t>(x) * 0x9E3779B1u ^ static_cast<uint32_t>(y) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    const auto channel = [&](int32_t base, int shift) {
        return static_cast<uint32_t>((base + static_cast<int32_t>((h >> shift) & 7)) & 0xFF);
    };
    const uint32_t a = 128 + ((static_cast<uint32_t>(x + y) / 3) & 127);
    return a << 24 | channel(x / 2 + y / 5, 0) << 16 | channel(y / 2, 3) << 8 | channel(x + y, 6);
}

// Bytes of the zlib stream in the IDAT chunks of a PNG file.
Bytes IdatStream(const Bytes& file) {
    Bytes stream;
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::size_t length = std::size_t{file[at]} << 24 | std::size_t{file[at + 1]} << 16 |
                                   std::size_t{file[at + 2]} << 8 | file[at + 3];
        if (std::memcmp(&file[at + 4], "IDAT", 4) == 0) {
            stream.insert(stream.end(), file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                          file.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
        }
        at += 12 + length;
    }
    return stream;
}

// The inflated stream (zlib checks the Adler-32), or an empty one when it is not valid.
Bytes Inflate(const Bytes& stream, std::size_t expectedSize) {
    Bytes out(expectedSize + 1);
    uLongf size = out.size();
    if (uncompress(out.data(), &size, stream.data(), stream.size()) != Z_OK) {
        return {};
    }
    out.resize(size);
    return out;
}

// Undoes the PNG filters of `filtered` (rows of 1 + rowBytes bytes).
::testing::AssertionResult Unfilter(const Bytes& filtered, std::size_t rowBytes, std::size_t bpp,
                                    Bytes& raw) {
    const std::size_t stride = rowBytes + 1;
    if (filtered.size() % stride != 0) {
        return ::testing::AssertionFailure()
               << "stream of " << filtered.size() << " bytes is not whole rows of " << stride;
    }
    raw.assign(filtered.size() / stride * rowBytes, 0);
    const Bytes zeros(rowBytes, 0);
    for (std::size_t y = 0; y * stride < filtered.size(); ++y) {
        const uint8_t* in = &filtered[y * stride + 1];
        uint8_t* out = &raw[y * rowBytes];
        const uint8_t* up = y == 0 ? zeros.data() : out - rowBytes;
        for (std::size_t i = 0; i < rowBytes; ++i) {
            const int a = i >= bpp ? out[i - bpp] : 0;
            const int b = up[i];
            const int c = i >= bpp ? up[i - bpp] : 0;
            int predicted = 0;
            switch (filtered[y * stride]) {
                case 0:
                    break;
                case 1:
                    predicted = a;
                    break;
                case 2:
                    predicted = b;
                    break;
                case 3:
                    predicted = (a + b) / 2;
                    break;
                case 4: {
                    const int p = a + b - c;
                    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                    predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                    break;
                }
                default:
                    return ::testing::AssertionFailure()
                           << "row " << y << " has filter type " << int{filtered[y * stride]};
            }
            out[i] = static_cast<uint8_t>(in[i] + predicted);
        }
    }
    return ::testing::AssertionSuccess();
}

// Rows of `w` x `h` samples, `bpp` to a pixel, from a fixed pattern.
Bytes SampleRows(int32_t w, int32_t h, int bpp) {
    Bytes raw(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) *
              static_cast<std::size_t>(bpp));
    std::size_t i = 0;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t c = PhotoLike(x, y);
            for (int k = 0; k < bpp; ++k) {
                raw[i++] = static_cast<uint8_t>(c >> (8 * k));
            }
        }
    }
    return raw;
}

PngRows RowsOf(const Bytes& raw, int32_t w, int32_t h, int bpp, bool filtered = true) {
    PngRows rows;
    rows.width = w;
    rows.height = h;
    rows.bytesPerPixel = bpp;
    rows.filtered = filtered;
    const std::size_t rowBytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(bpp);
    rows.row = [&raw, rowBytes](int32_t y, uint8_t* out) {
        std::memcpy(out, &raw[static_cast<std::size_t>(y) * rowBytes], rowBytes);
    };
    return rows;
}

Bytes Deflate(const PngRows& rows, std::size_t pieceBytes, unsigned threads) {
    Bytes stream;
    DeflatePngRows(
        rows, 1,
        [&](Detail::ByteView part) { stream.insert(stream.end(), part.begin(), part.end()); },
        pieceBytes, threads);
    return stream;
}

struct PieceCase {
    const char* name;
    int32_t width;
    int32_t height;
    int bpp;
    std::size_t pieceBytes;
};

class PngPiecesTest : public ::testing::TestWithParam<PieceCase> {};

// The joined stream inflates (header and Adler-32 checked by zlib) to rows that unfilter to the
// input, and its bytes are the same whatever the number of threads, and whether or not the
// image pool has any thread free.
TEST_P(PngPiecesTest, JoinedStreamInflatesToTheRowsOnAnyNumberOfThreads) {
    const PieceCase& c = GetParam();
    const Bytes raw = SampleRows(c.width, c.height, c.bpp);
    const PngRows rows = RowsOf(raw, c.width, c.height, c.bpp);
    const Bytes one = Deflate(rows, c.pieceBytes, 1);
    const std::size_t rowBytes =
        static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.bpp);
    const Bytes filtered = Inflate(one, (rowBytes + 1) * static_cast<std::size_t>(c.height));
    ASSERT_FALSE(filtered.empty()) << "not a valid zlib stream";
    Bytes unfiltered;
    ASSERT_TRUE(Unfilter(filtered, rowBytes, static_cast<std::size_t>(c.bpp), unfiltered));
    EXPECT_EQ(unfiltered, raw);
    for (const unsigned threads : {2u, 3u, 8u}) {
        EXPECT_EQ(Deflate(rows, c.pieceBytes, threads), one) << threads << " threads";
    }
    // No pool thread free: the calling thread compresses every piece itself.
    const Tq::Test::PoolHeld held;
    EXPECT_EQ(Deflate(rows, c.pieceBytes, 4), one) << "the pool held elsewhere";
}

const PieceCase kPieceCases[] = {
    {"one_pixel", 1, 1, 3, kPngPieceBytes},
    {"one_pixel_row_per_piece", 1, 9, 1, 1},
    {"one_row", 37, 1, 4, kPngPieceBytes},
    {"one_column_many_pieces", 1, 300, 3, 10},
    {"row_per_piece", 31, 40, 3, 1},
    {"exactly_one_piece", 51, 20, 4, 20 * (51 * 4 + 1)},
    {"one_row_past_one_piece", 51, 21, 4, 20 * (51 * 4 + 1)},
    {"odd_width_many_pieces", 333, 257, 3, 4000},
    {"grey_many_pieces", 999, 130, 1, 3000},
    // Rows wider than the stored blocks and pieces much larger than one deflate block.
    {"wide_rows_large_pieces", 7001, 60, 4, 200000},
};

INSTANTIATE_TEST_SUITE_P(Pieces, PngPiecesTest, ::testing::ValuesIn(kPieceCases),
                         [](const auto& param) { return std::string(param.param.name); });

// Filter choice as libpng's writer makes it by default: the same filtered rows as libpng gives,
// and a compressed size within 5 % of zlib's level 3, the level this writer used before.
TEST(PngFilterTest, FiltersEveryRowAsLibpngDoes) {
    for (const int colourType : {0, 2, 6}) {
        const int bpp = colourType == 0 ? 1 : colourType == 2 ? 3 : 4;
        PngFixture fixture;
        fixture.width = 203;
        fixture.height = 150;
        fixture.colourType = colourType;
        const Bytes raw = SampleRows(fixture.width, fixture.height, bpp);
        fixture.samples = [&](int32_t x, int32_t y) {
            std::vector<uint16_t> s;
            const std::size_t at =
                (static_cast<std::size_t>(y) * 203 + static_cast<std::size_t>(x)) *
                static_cast<std::size_t>(bpp);
            for (int k = 0; k < bpp; ++k) {
                s.push_back(raw[at + static_cast<std::size_t>(k)]);
            }
            return s;
        };
        const std::size_t filteredSize = (203u * static_cast<std::size_t>(bpp) + 1) * 150;
        const Bytes byLibpng = Inflate(IdatStream(MakePng(fixture)), filteredSize);
        ASSERT_FALSE(byLibpng.empty());

        const Bytes ours = Deflate(RowsOf(raw, 203, 150, bpp), 5000, 2);
        EXPECT_EQ(Inflate(ours, filteredSize), byLibpng) << "colour type " << colourType;

        Bytes zlib3(compressBound(byLibpng.size()));
        uLongf zlib3Size = zlib3.size();
        ASSERT_EQ(compress2(zlib3.data(), &zlib3Size, byLibpng.data(), byLibpng.size(), 3), Z_OK);
        EXPECT_LE(static_cast<double>(ours.size()), 1.05 * static_cast<double>(zlib3Size))
            << "colour type " << colourType;
    }
}

// Noise does not compress: libdeflate stores it, and a stored last block ends on a byte
// boundary, the one case where the joining flush needs a byte of its own.
TEST(PngPiecesNoiseTest, IncompressibleRowsJoinAndInflate) {
    Bytes raw(777 * 3 * 400);
    uint32_t state = 12345;
    for (uint8_t& b : raw) {
        state = state * 1103515245u + 12345u;
        b = static_cast<uint8_t>(state >> 23);
    }
    for (const std::size_t pieceBytes : {std::size_t{3000}, std::size_t{100000}}) {
        const Bytes stream = Deflate(RowsOf(raw, 777, 400, 3), pieceBytes, 3);
        const Bytes filtered = Inflate(stream, (777 * 3 + 1) * 400);
        ASSERT_FALSE(filtered.empty()) << pieceBytes;
        Bytes unfiltered;
        ASSERT_TRUE(Unfilter(filtered, 777 * 3, 3, unfiltered));
        EXPECT_EQ(unfiltered, raw) << pieceBytes;
    }
}

TEST(PngFilterTest, PaletteRowsStayUnfiltered) {
    const Bytes raw = SampleRows(64, 33, 1);
    const Bytes filtered = Inflate(Deflate(RowsOf(raw, 64, 33, 1, false), 700, 2), 65 * 33);
    ASSERT_EQ(filtered.size(), 65u * 33);
    for (std::size_t y = 0; y < 33; ++y) {
        ASSERT_EQ(filtered[y * 65], 0) << "row " << y;
    }
}

TEST(PngPiecesFailureTest, SinkFailureStopsTheWorkersAndIsRethrown) {
    const Bytes raw = SampleRows(300, 200, 3);
    const PngRows rows = RowsOf(raw, 300, 200, 3);
    int parts = 0;
    const auto failing = [&](Detail::ByteView) {
        if (++parts == 3) {
            throw std::runtime_error("disk full");
        }
    };
    EXPECT_THROW(DeflatePngRows(rows, 1, failing, 1000, 4), std::runtime_error);
    EXPECT_EQ(parts, 3);
}

TEST(PngPiecesFailureTest, RowFailureOnAWorkerIsRethrown) {
    const Bytes raw = SampleRows(300, 200, 3);
    PngRows rows = RowsOf(raw, 300, 200, 3);
    const auto good = rows.row;
    rows.row = [good](int32_t y, uint8_t* out) {
        if (y == 150) {
            throw std::runtime_error("row failed");
        }
        good(y, out);
    };
    EXPECT_THROW(Deflate(rows, 1000, 3), std::runtime_error);
}

// Images through the writer with the real piece size, read back by libpng.
struct FileCase {
    const char* name;
    PixelFormat format;
    bool colourPalette;  // Format8bppIndexed: colours with transparency instead of the grey ramp
    int32_t width;
    int32_t height;
};

class PngFileTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(PngFileTest, WritesAFileThatReadsBackExactly) {
    const FileCase& c = GetParam();
    Bitmap source = MakeImage(c.width, c.height, c.format, [&](int32_t x, int32_t y) {
        const uint32_t p = PhotoLike(x, y);
        return c.format == PixelFormat::Format32bppArgb || c.format == PixelFormat::Format32bppPArgb
                   ? p
                   : p | 0xFF000000u;
    });
    if (c.colourPalette) {
        std::vector<uint32_t> palette(256);
        for (uint32_t i = 0; i < 256; ++i) {
            palette[i] = (i % 5 == 0 ? 0x40000000u : 0xFF000000u) | (i * 0x010307u & 0xFFFFFFu);
        }
        source.SetPalette(palette);
    }
    ScratchDir dir;
    const std::string path = dir / "out.png";
    Variety::SaveAsImageFile(path, ImageFileType::png, source);
    const Bitmap loaded = Variety::LoadImageFile(path);
    ASSERT_EQ(loaded.Width(), c.width);
    ASSERT_EQ(loaded.Height(), c.height);
    EXPECT_TRUE(SamePixels(source, loaded));

    if (std::system("command -v pngcheck >/dev/null 2>&1") == 0) {
        EXPECT_EQ(std::system(("pngcheck -q '" + path + "' >/dev/null 2>&1").c_str()), 0)
            << "pngcheck rejects the file";
    }
}

using F = PixelFormat;
// 24-bit rows of 1365 pixels filter to 4096 bytes: 256 of them fill one piece exactly.
const FileCase kFileCases[] = {
    {"grey_1x1", F::Format8bppIndexed, false, 1, 1},
    {"grey_odd", F::Format8bppIndexed, false, 1027, 1100},
    {"palette_odd", F::Format8bppIndexed, true, 613, 1901},
    {"rgb24_1x1", F::Format24bppRgb, false, 1, 1},
    {"rgb24_one_piece", F::Format24bppRgb, false, 1365, 256},
    {"rgb24_one_row_past_a_piece", F::Format24bppRgb, false, 1365, 257},
    {"rgb24_many_pieces_odd_width", F::Format24bppRgb, false, 1001, 1203},
    {"rgb32_many_pieces", F::Format32bppRgb, false, 999, 1001},
    {"argb_many_pieces", F::Format32bppArgb, false, 1003, 777},
    {"pargb_many_pieces", F::Format32bppPArgb, false, 777, 1003},
    {"argb_one_column", F::Format32bppArgb, false, 1, 300000},
};

INSTANTIATE_TEST_SUITE_P(Formats, PngFileTest, ::testing::ValuesIn(kFileCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace Tq::Image::Test
