// TIFF as scanners, editors and converters write it: tiles (partial at the edges), a plane per
// sample, every compression, either byte order, 8 and 16 bits, with and without alpha. Each file
// must give what the same pixels give in a plain one-strip TIFF, and at 16 bits the samples
// themselves.

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "ImageTestSupport.h"
#include "TiffWriter.h"
#include "libs/common/TqException.h"
#include "libs/image/Variety.h"

namespace Tq::Image::Test {
namespace {

constexpr uint32_t kWidth = 37;  // 16x16 tiles: the last column and row of tiles are partial
constexpr uint32_t kHeight = 45;

struct Kind {
    const char* name;
    uint16_t colours;
    uint16_t extra;
};

const Kind kKinds[] = {
    {"grey", 1, 0},
    {"grey_alpha", 1, EXTRASAMPLE_UNASSALPHA},
    {"rgb", 3, 0},
    {"rgba", 3, EXTRASAMPLE_UNASSALPHA},
    {"rgba_premultiplied", 3, EXTRASAMPLE_ASSOCALPHA},
};

struct Storage {
    const char* name;
    bool tiled;
    bool separate;
    uint32_t rowsPerStrip;
};

const Storage kStorages[] = {
    {"strips", false, false, 7},
    {"strips_planar", false, true, 7},
    {"tiles", true, false, 0},
    {"tiles_planar", true, true, 0},
};

struct Compression {
    const char* name;
    uint16_t scheme;
    bool predictor;
};

const Compression kCompressions[] = {
    {"none", COMPRESSION_NONE, false},
    {"deflate", COMPRESSION_ADOBE_DEFLATE, false},
    {"deflate_predictor", COMPRESSION_ADOBE_DEFLATE, true},
    {"lzw", COMPRESSION_LZW, false},
    {"lzw_predictor", COMPRESSION_LZW, true},
    {"packbits", COMPRESSION_PACKBITS, false},
};

struct Case {
    Kind kind;
    uint16_t bits;
    friend void PrintTo(const Case& c, std::ostream* os) { *os << c.kind.name << c.bits; }
};

std::vector<Case> AllCases() {
    std::vector<Case> cases;
    for (const uint16_t bits : {uint16_t{8}, uint16_t{16}}) {
        for (const Kind& kind : kKinds) {
            cases.push_back({kind, bits});
        }
    }
    return cases;
}

// Sample s of pixel (x, y): every level of the depth is reached somewhere, alpha runs through
// transparent, faint and opaque, and a premultiplied colour never exceeds its alpha.
uint32_t Stored(const Case& c, uint32_t x, uint32_t y, int s) {
    const uint32_t max = c.bits == 8 ? 255 : 65535;
    const uint32_t alphas[] = {0, 1, max / 3, max / 2 + 1, max - 1, max};
    const uint32_t alpha = alphas[(x + 2 * y) % 6];
    if (c.kind.extra != 0 && s == c.kind.colours) {
        return alpha;
    }
    const uint32_t v =
        (x * 9001u + y * 4099u * (c.bits == 8 ? 1u : 31u) + static_cast<uint32_t>(s) * 12345u) &
        max;
    return c.kind.extra == EXTRASAMPLE_ASSOCALPHA ? v % (alpha + 1) : v;
}

TiffWriteLayout LayoutOf(const Case& c) {
    TiffWriteLayout layout;
    layout.bits = c.bits;
    layout.colours = c.kind.colours;
    layout.extra = c.kind.extra;
    return layout;
}

Bitmap Load(const std::string& path, bool highDepth) {
    LoadOptions options;
    options.highDepth = highDepth;
    return Variety::LoadImageFile(path, options);
}

// Load, with a refusal reported as a failure of the case at hand rather than of the whole table.
Bitmap LoadOrFail(const std::string& path, bool highDepth) {
    try {
        return Load(path, highDepth);
    } catch (const Tq::Common::TqException& e) {
        ADD_FAILURE() << e.what();
        return Bitmap();
    }
}

// The same format, size and bytes of every pixel (row padding aside).
::testing::AssertionResult SameImage(const Bitmap& expected, const Bitmap& actual) {
    if (expected.Format() != actual.Format() || expected.Width() != actual.Width() ||
        expected.Height() != actual.Height()) {
        return ::testing::AssertionFailure()
               << "format " << static_cast<int>(actual.Format()) << " " << actual.Width() << "x"
               << actual.Height() << ", expected " << static_cast<int>(expected.Format()) << " "
               << expected.Width() << "x" << expected.Height();
    }
    const std::size_t pixel = Tq::Raster::BitsPerPixel(actual.Format()) / 8u;
    for (int32_t y = 0; y < actual.Height(); ++y) {
        const uint8_t* e = expected.Bits() + static_cast<std::size_t>(y) * expected.Stride();
        const uint8_t* a = actual.Bits() + static_cast<std::size_t>(y) * actual.Stride();
        for (int32_t x = 0; x < actual.Width(); ++x) {
            if (std::memcmp(e + x * pixel, a + x * pixel, pixel) != 0) {
                std::ostringstream text;
                text << "pixel " << x << "," << y << ":";
                for (std::size_t i = 0; i < pixel; ++i) {
                    text << " " << int{a[x * pixel + i]} << "/" << int{e[x * pixel + i]};
                }
                return ::testing::AssertionFailure() << text.str() << " (got/expected bytes)";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// A colour made straight again, rounded, at most `max`; 0 under a transparent pixel.
uint32_t Straight(uint32_t c, uint32_t a, uint32_t max) {
    return a == 0 ? 0 : std::min(max, (c * max + a / 2) / a);
}

// The 16-bit image that the samples make: grey, or blue, green, red (and straight alpha).
::testing::AssertionResult HoldsTheSamples(const Case& c, const Bitmap& bmp) {
    const bool alpha = c.kind.extra != 0;
    const int channels = c.kind.colours == 1 && !alpha ? 1 : alpha ? 4 : 3;
    if (Tq::Raster::BitsPerPixel(bmp.Format()) != channels * 16) {
        return ::testing::AssertionFailure()
               << Tq::Raster::BitsPerPixel(bmp.Format()) << " bits per pixel";
    }
    for (uint32_t y = 0; y < kHeight; ++y) {
        const uint8_t* row = bmp.Bits() + std::size_t{y} * bmp.Stride();
        for (uint32_t x = 0; x < kWidth; ++x) {
            const uint32_t a = alpha ? Stored(c, x, y, c.kind.colours) : 65535;
            for (int ch = 0; ch < channels; ++ch) {
                uint32_t expected = a;
                if (ch < 3) {
                    expected = Stored(c, x, y, c.kind.colours == 1 ? 0 : 2 - ch);
                    if (c.kind.extra == EXTRASAMPLE_ASSOCALPHA) {
                        expected = Straight(expected, a, 65535);
                    }
                }
                uint16_t got = 0;
                std::memcpy(&got, row + 2 * (x * channels + ch), 2);
                if (got != expected) {
                    return ::testing::AssertionFailure()
                           << "pixel " << x << "," << y << " channel " << ch << ": " << got
                           << ", expected " << expected;
                }
            }
        }
    }
    return ::testing::AssertionSuccess();
}

class TiffLayouts : public ::testing::TestWithParam<Case> {};

// Every storage, compression and byte order gives the plain file's image, at 8 bits and (from
// 16-bit samples) at 16.
TEST_P(TiffLayouts, GiveThePlainStripImage) {
    const Case& c = GetParam();
    ScratchDir dir;
    const auto sample = [&c](uint32_t x, uint32_t y, int s) { return Stored(c, x, y, s); };
    const std::string plainPath = dir / "plain.tif";
    ASSERT_TRUE(WriteTiffLayout(plainPath, LayoutOf(c), kWidth, kHeight, sample));
    const Bitmap plain8 = Load(plainPath, false);
    const Bitmap plain16 = Load(plainPath, true);
    if (c.bits == 16) {
        ASSERT_TRUE(HoldsTheSamples(c, plain16));
    }
    for (const Storage& storage : kStorages) {
        for (const Compression& compression : kCompressions) {
            for (const bool bigEndian : {false, true}) {
                SCOPED_TRACE(std::string(storage.name) + " " + compression.name +
                             (bigEndian ? " big-endian" : " little-endian"));
                TiffWriteLayout layout = LayoutOf(c);
                layout.tiled = storage.tiled;
                layout.separate = storage.separate;
                layout.rowsPerStrip = storage.rowsPerStrip;
                layout.compression = compression.scheme;
                layout.predictor = compression.predictor;
                layout.bigEndian = bigEndian;
                const std::string path = dir / "layout.tif";
                ASSERT_TRUE(WriteTiffLayout(path, layout, kWidth, kHeight, sample));
                EXPECT_TRUE(SameImage(plain8, LoadOrFail(path, false)));
                const Bitmap wide = LoadOrFail(path, true);
                EXPECT_TRUE(SameImage(plain16, wide));
                if (c.bits == 16 && !wide.IsNull()) {
                    EXPECT_TRUE(HoldsTheSamples(c, wide));
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, TiffLayouts, ::testing::ValuesIn(AllCases()),
                         [](const auto& param) {
                             return std::string(param.param.kind.name) +
                                    std::to_string(param.param.bits);
                         });

// libtiff's own reader of the same file, as straight 8-bit blue, green, red.
std::vector<uint8_t> LibtiffPixels(const std::string& path) {
    std::vector<uint32_t> raster(std::size_t{kWidth} * kHeight);
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    EXPECT_NE(tif, nullptr);
    if (tif == nullptr) {
        return {};
    }
    EXPECT_EQ(
        TIFFReadRGBAImageOriented(tif, kWidth, kHeight, raster.data(), ORIENTATION_TOPLEFT, 1), 1);
    TIFFClose(tif);
    std::vector<uint8_t> bgr;
    for (const uint32_t px : raster) {
        bgr.push_back(static_cast<uint8_t>(TIFFGetB(px)));
        bgr.push_back(static_cast<uint8_t>(TIFFGetG(px)));
        bgr.push_back(static_cast<uint8_t>(TIFFGetR(px)));
    }
    return bgr;
}

// JPEG in TIFF (YCbCr, subsampled) in strips and in tiles, partial ones included: libtiff's
// colours, and near the pixels that went in.
TEST(TiffJpegLayouts, GiveLibtiffsColours) {
    if (TIFFIsCODECConfigured(COMPRESSION_JPEG) == 0) {
        GTEST_SKIP() << "libtiff has no JPEG codec";
    }
    ScratchDir dir;
    // Smooth, so that JPEG keeps it within a few levels.
    const auto sample = [](uint32_t x, uint32_t y, int s) {
        return x * 2 + y * 2 + static_cast<uint32_t>(s) * 30 + 10;
    };
    for (const bool tiled : {false, true}) {
        SCOPED_TRACE(tiled ? "tiles" : "strips");
        TiffWriteLayout layout;
        layout.colours = 3;
        layout.tiled = tiled;
        layout.rowsPerStrip = 16;
        layout.compression = COMPRESSION_JPEG;
        const std::string path = dir / "jpeg.tif";
        ASSERT_TRUE(WriteTiffLayout(path, layout, kWidth, kHeight, sample));
        const Bitmap bmp = Load(path, true);
        ASSERT_EQ(bmp.Format(), PixelFormat::Format24bppRgb);
        const std::vector<uint8_t> expected = LibtiffPixels(path);
        ASSERT_EQ(expected.size(), std::size_t{kWidth} * kHeight * 3);
        for (uint32_t y = 0; y < kHeight; ++y) {
            const uint8_t* row = bmp.Bits() + std::size_t{y} * bmp.Stride();
            for (uint32_t x = 0; x < kWidth * 3; ++x) {
                ASSERT_EQ(row[x], expected[y * kWidth * 3 + x]) << "pixel " << x / 3 << "," << y;
                ASSERT_NEAR(row[x], sample(x / 3, y, 2 - static_cast<int>(x % 3)), 12)
                    << "pixel " << x / 3 << "," << y;
            }
        }
    }
}

// What no reader here can take is refused by its name, never read as something else.
TEST(TiffLayoutsRefused, ByName) {
    ScratchDir dir;
    struct Refused {
        const char* name;
        uint32_t tileSize;
        uint16_t bits;
        const char* reason;
    };
    // A 16384x16384 tile of 16-bit RGBA would take 2 GiB for a 37x45 image; 32-bit samples
    // are beyond the RGBA reader.
    for (const Refused& r : {Refused{"huge tiles", 16384, 16, "tiles are too large"},
                             Refused{"32-bit", 0, 32, "not supported"}}) {
        SCOPED_TRACE(r.name);
        TIFF* tif = TIFFOpen((dir / "odd.tif").c_str(), "w");
        ASSERT_NE(tif, nullptr);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, r.bits);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
        std::vector<uint8_t> pixels(std::size_t{kWidth} * kHeight * 4 * (r.bits / 8u), 77);
        if (r.tileSize != 0) {
            TIFFSetField(tif, TIFFTAG_TILEWIDTH, r.tileSize);
            TIFFSetField(tif, TIFFTAG_TILELENGTH, r.tileSize);
            // Only the bytes given are stored: the reader must refuse before it needs the rest.
            TIFFWriteRawTile(tif, 0, pixels.data(), static_cast<tmsize_t>(pixels.size()));
        } else {
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kHeight);
            TIFFWriteEncodedStrip(tif, 0, pixels.data(), static_cast<tmsize_t>(pixels.size()));
        }
        TIFFClose(tif);
        try {
            Load(dir / "odd.tif", true);
            ADD_FAILURE() << "read";
        } catch (const Tq::Common::TqException& e) {
            EXPECT_NE(std::string(e.what()).find(r.reason), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace Tq::Image::Test
