// Every output format with every pixel format that the writers take: written, read back, and
// compared with what the image-file policy promises (lossless formats exact, alpha flattened onto
// white where the format has none, greyscale kept as greyscale, GIF exact up to 256 colours).

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "ImageTestSupport.h"
#include "libs/common/TqException.h"
#include "libs/image/Variety.h"

namespace Tq::Image::Test {
namespace {

enum class Pattern { gradient, blocks };

struct RoundTrip {
    const char* name;
    ImageFileType type;
    PixelFormat source;
    Pattern pattern;
    PixelFormat loaded;  // the format read back
    int tolerance;       // per colour channel
    // Test names and failure output show the row's name, not its bytes.
    friend void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }
};

uint8_t OnWhite(uint32_t c, uint32_t a) {
    return static_cast<uint8_t>((c * a + 255 * (255 - a) + 127) / 255);
}

// The pixels that the file should give back, before any lossy coding.
Bitmap Expected(const Bitmap& source, ImageFileType type) {
    const bool flatten = type == ImageFileType::jpg || type == ImageFileType::bmp;
    const bool oneBitAlpha = type == ImageFileType::gif;
    return MakeImage(
        source.Width(), source.Height(), PixelFormat::Format32bppArgb, [&](int32_t x, int32_t y) {
            const uint32_t c = Argb(source, x, y);
            const uint32_t a = c >> 24;
            if (flatten) {
                return 0xFF000000u | uint32_t{OnWhite((c >> 16) & 0xFF, a)} << 16 |
                       uint32_t{OnWhite((c >> 8) & 0xFF, a)} << 8 | OnWhite(c & 0xFF, a);
            }
            if (oneBitAlpha) {
                return a < 128 ? 0u : (c | 0xFF000000u);
            }
            return c;
        });
}

// The mean difference over all colour channels of opaque pixels.
double MeanError(const Bitmap& expected, const Bitmap& actual) {
    double sum = 0;
    int count = 0;
    for (int32_t y = 0; y < expected.Height(); ++y) {
        for (int32_t x = 0; x < expected.Width(); ++x) {
            const uint32_t e = Argb(expected, x, y), a = Argb(actual, x, y);
            if ((e >> 24) == 0) {
                continue;
            }
            for (int shift = 0; shift < 24; shift += 8) {
                sum += std::abs(static_cast<int>((e >> shift) & 0xFF) -
                                static_cast<int>((a >> shift) & 0xFF));
                ++count;
            }
        }
    }
    return count == 0 ? 0 : sum / count;
}

// Transparent pixels compare by alpha alone: their colour is not kept by every format.
Bitmap ClearTransparent(const Bitmap& image) {
    return MakeImage(image.Width(), image.Height(), PixelFormat::Format32bppArgb,
                     [&](int32_t x, int32_t y) {
                         const uint32_t c = Argb(image, x, y);
                         return (c >> 24) == 0 ? 0u : c;
                     });
}

using F = PixelFormat;
using T = ImageFileType;

const RoundTrip kRoundTrips[] = {
    // JPEG: lossy, no alpha; greyscale stays one channel.
    {"jpg_24", T::jpg, F::Format24bppRgb, Pattern::gradient, F::Format24bppRgb, 6},
    {"jpg_32", T::jpg, F::Format32bppRgb, Pattern::gradient, F::Format24bppRgb, 6},
    {"jpg_argb_on_white", T::jpg, F::Format32bppArgb, Pattern::gradient, F::Format24bppRgb, 8},
    {"jpg_pargb_on_white", T::jpg, F::Format32bppPArgb, Pattern::gradient, F::Format24bppRgb, 8},
    {"jpg_grey", T::jpg, F::Format8bppIndexed, Pattern::gradient, F::Format8bppIndexed, 3},
    // PNG: lossless, alpha kept.
    {"png_24", T::png, F::Format24bppRgb, Pattern::gradient, F::Format24bppRgb, 0},
    {"png_32", T::png, F::Format32bppRgb, Pattern::gradient, F::Format24bppRgb, 0},
    {"png_argb", T::png, F::Format32bppArgb, Pattern::gradient, F::Format32bppArgb, 0},
    {"png_argb_blocks", T::png, F::Format32bppArgb, Pattern::blocks, F::Format32bppArgb, 0},
    {"png_pargb", T::png, F::Format32bppPArgb, Pattern::gradient, F::Format32bppArgb, 0},
    {"png_grey", T::png, F::Format8bppIndexed, Pattern::gradient, F::Format8bppIndexed, 0},
    // TIFF: lossless, alpha kept.
    {"tif_24", T::tif, F::Format24bppRgb, Pattern::gradient, F::Format24bppRgb, 0},
    {"tif_32", T::tif, F::Format32bppRgb, Pattern::gradient, F::Format24bppRgb, 0},
    {"tif_argb", T::tif, F::Format32bppArgb, Pattern::gradient, F::Format32bppArgb, 0},
    {"tif_argb_blocks", T::tif, F::Format32bppArgb, Pattern::blocks, F::Format32bppArgb, 0},
    {"tif_grey", T::tif, F::Format8bppIndexed, Pattern::gradient, F::Format8bppIndexed, 0},
    // BMP: lossless, alpha flattened onto white.
    {"bmp_24", T::bmp, F::Format24bppRgb, Pattern::gradient, F::Format24bppRgb, 0},
    {"bmp_32", T::bmp, F::Format32bppRgb, Pattern::gradient, F::Format24bppRgb, 0},
    {"bmp_argb_on_white", T::bmp, F::Format32bppArgb, Pattern::gradient, F::Format24bppRgb, 0},
    {"bmp_grey", T::bmp, F::Format8bppIndexed, Pattern::gradient, F::Format8bppIndexed, 0},
    // GIF: exact up to 256 colours, quantised beyond; 1-bit transparency.
    {"gif_blocks_exact", T::gif, F::Format24bppRgb, Pattern::blocks, F::Format24bppRgb, 0},
    {"gif_blocks_alpha", T::gif, F::Format32bppArgb, Pattern::blocks, F::Format32bppArgb, 0},
    {"gif_grey", T::gif, F::Format8bppIndexed, Pattern::gradient, F::Format8bppIndexed, 0},
    {"gif_quantised", T::gif, F::Format24bppRgb, Pattern::gradient, F::Format24bppRgb, 48},
    {"gif_quantised_alpha", T::gif, F::Format32bppArgb, Pattern::gradient, F::Format32bppArgb, 48},
};

class RoundTripTest : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(RoundTripTest, WritesAndReadsBack) {
    const RoundTrip& c = GetParam();
    ScratchDir dir;
    // Odd sizes exercise row padding; 61 x 37 has no dimension divisible by 4 or 8.
    const Bitmap source =
        c.pattern == Pattern::gradient ? Gradient(61, 37, c.source) : Blocks(61, 37, c.source);
    const std::string path = dir / (std::string("out.") + std::string(ImageFileTypeName(c.type)));
    Variety::SaveAsImageFile(path, c.type, source);
    const Bitmap loaded = Variety::LoadImageFile(path);
    EXPECT_EQ(loaded.Format(), c.loaded);
    if (loaded.Format() == PixelFormat::Format8bppIndexed) {
        EXPECT_EQ(loaded.Palette(), Bitmap::GreyRamp(PixelFormat::Format8bppIndexed));
    }
    Bitmap expected = Expected(source, c.type);
    if (c.type == T::tif && Tq::Raster::HasAlpha(c.loaded)) {
        // Qt's TIFF reader premultiplies on the way in: the file is exact, the colours of
        // nearly transparent pixels come back rounded.
        EXPECT_TRUE(
            NearPixels(ClearTransparent(expected), ClearTransparent(loaded), c.tolerance, true));
    } else if (Tq::Raster::HasAlpha(c.loaded)) {
        EXPECT_TRUE(NearPixels(ClearTransparent(expected), ClearTransparent(loaded), c.tolerance));
    } else {
        EXPECT_TRUE(NearPixels(expected, loaded, c.tolerance));
    }
    if (c.tolerance > 16) {
        // A quantiser may miss a pixel by much, but not the picture.
        EXPECT_LT(MeanError(expected, loaded), 8.0);
    }
    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(dir.List(),
              std::vector<std::string>{"out." + std::string(ImageFileTypeName(c.type))});
}

INSTANTIATE_TEST_SUITE_P(Formats, RoundTripTest, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& param) { return std::string(param.param.name); });

// An indexed image with a colour palette is written by its colours, never as grey indices.
TEST(RoundTrip, ColourPaletteImageIsWrittenInColour) {
    Bitmap source = MakeImage(48, 16, PixelFormat::Format8bppIndexed,
                              [](int32_t x, int32_t) { return static_cast<uint32_t>(x / 16); });
    source.SetPalette({0xFFFF0000, 0xFF00FF00, 0x800000FF});
    for (const ImageFileType type : {T::png, T::tif, T::gif, T::bmp, T::jpg}) {
        SCOPED_TRACE(std::string(ImageFileTypeName(type)));
        ScratchDir dir;
        const std::string path = dir / "palette";
        Variety::SaveAsImageFile(path, type, source);
        const Bitmap loaded = Variety::LoadImageFile(path);
        EXPECT_NE(loaded.Format(), PixelFormat::Format8bppIndexed);
        const Bitmap expected = ClearTransparent(Expected(source, type));
        if (type == T::jpg) {
            // Chroma is blurred across the stripes' edges: their middles must hold.
            for (const int32_t x : {8, 24, 40}) {
                const Bitmap one =
                    MakeImage(1, 1, PixelFormat::Format24bppRgb,
                              [&](int32_t, int32_t) { return Argb(expected, x, 8); });
                const Bitmap got = MakeImage(1, 1, PixelFormat::Format24bppRgb,
                                             [&](int32_t, int32_t) { return Argb(loaded, x, 8); });
                EXPECT_TRUE(NearPixels(one, got, 12)) << "stripe at x = " << x;
            }
        } else if (type == T::tif) {
            EXPECT_TRUE(NearPixels(expected, ClearTransparent(loaded), 0, true));
        } else {
            EXPECT_TRUE(SamePixels(expected, ClearTransparent(loaded)));
        }
    }
}

// A grey palette in another order is written as the greys it shows.
TEST(RoundTrip, PermutedGreyPaletteKeepsItsGreys) {
    Bitmap source = MakeImage(16, 16, PixelFormat::Format8bppIndexed, [](int32_t x, int32_t y) {
        return static_cast<uint32_t>(x + 16 * y);
    });
    std::vector<uint32_t> palette(256);
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t g = 255 - i;
        palette[i] = 0xFF000000u | g << 16 | g << 8 | g;
    }
    source.SetPalette(palette);
    for (const ImageFileType type : {T::png, T::tif, T::gif, T::bmp}) {
        SCOPED_TRACE(std::string(ImageFileTypeName(type)));
        ScratchDir dir;
        Variety::SaveAsImageFile(dir / "grey", type, source);
        const Bitmap loaded = Variety::LoadImageFile(dir / "grey");
        EXPECT_EQ(loaded.Format(), PixelFormat::Format8bppIndexed);
        EXPECT_TRUE(SamePixels(source, loaded));
    }
}

TEST(RoundTrip, JpegQualityChangesTheFile) {
    ScratchDir dir;
    const Bitmap source = Gradient(64, 64, PixelFormat::Format24bppRgb);
    Variety::SaveAsImageFile(dir / "low.jpg", T::jpg, source, SaveOptions{10});
    Variety::SaveAsImageFile(dir / "high.jpg", T::jpg, source, SaveOptions{100});
    EXPECT_LT(ReadBytes(dir / "low.jpg").size(), ReadBytes(dir / "high.jpg").size());
    EXPECT_TRUE(NearPixels(source, Variety::LoadImageFile(dir / "high.jpg"), 5));
}

// The batch runs loads and saves on several workers at once: files written in parallel are the
// same bytes as files written one after another.
TEST(RoundTrip, ParallelWorkersWriteTheSameBytes) {
    ScratchDir dir;
    JpegFixture fixture;
    fixture.exif = MakeExif(6, false);
    fixture.xmp = kXmpPacket;
    fixture.icc = MakeIcc("RGB ");
    fixture.colour = [](int32_t x, int32_t y) {
        return static_cast<uint32_t>(x * 3) << 16 | static_cast<uint32_t>(y * 5) << 8 | 77u;
    };
    WriteBytes(dir / "in.jpg", MakeJpeg(fixture));
    const ImageFileType types[] = {T::jpg, T::png, T::gif, T::tif, T::bmp};
    auto run = [&](const std::string& tag, int copy) {
        const Bitmap image = Variety::LoadImageFile(dir / "in.jpg");
        for (const ImageFileType type : types) {
            const std::string path =
                dir / (tag + std::to_string(copy) + "." + std::string(ImageFileTypeName(type)));
            Variety::SaveAsImageFile(path, type, image);
            (void)Variety::LoadImageFile(path);
        }
    };
    run("sequential", 0);
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i) {
        workers.emplace_back([&, i] {
            for (int round = 0; round < 3; ++round) {
                run("parallel", i * 3 + round);
            }
        });
    }
    for (auto& w : workers) {
        w.join();
    }
    for (const ImageFileType type : types) {
        std::string ext(".");
        ext += ImageFileTypeName(type);
        const Bytes expected = ReadBytes(dir / ("sequential0" + ext));
        ASSERT_FALSE(expected.empty());
        for (int copy = 0; copy < 12; ++copy) {
            EXPECT_EQ(ReadBytes(dir / ("parallel" + std::to_string(copy) + ext)), expected)
                << ext << " copy " << copy;
        }
    }
}

TEST(ImageFileType, NamesBothWays) {
    const std::pair<ImageFileType, const char*> kNames[] = {
        {T::jpg, "jpg"}, {T::png, "png"},   {T::gif, "gif"},   {T::tif, "tif"},
        {T::bmp, "bmp"}, {T::webp, "webp"}, {T::avif, "avif"}, {T::jxl, "jxl"}};
    for (const auto& [type, name] : kNames) {
        EXPECT_EQ(ImageFileTypeName(type), name);
        EXPECT_EQ(ImageFileTypeFromName(name), type);
    }
    EXPECT_EQ(ImageFileTypeFromName("JPG"), std::nullopt);
    EXPECT_EQ(ImageFileTypeFromName("jpeg"), std::nullopt);
    EXPECT_EQ(ImageFileTypeFromName(""), std::nullopt);
    EXPECT_EQ(ImageFileTypeName(static_cast<ImageFileType>(8)), "");
}

TEST(ImageFileType, AliasesInAnyLetterCase) {
    const std::pair<const char*, std::optional<ImageFileType>> kAliases[] = {
        {"jpg", T::jpg},    {"JPG", T::jpg},        {"jpeg", T::jpg},       {"Jpeg", T::jpg},
        {"jpe", T::jpg},    {"JPE", T::jpg},        {"tiff", T::tif},       {"TIF", T::tif},
        {"WebP", T::webp},  {"JXL", T::jxl},        {"heic", std::nullopt}, {"jp", std::nullopt},
        {"", std::nullopt}, {"jpeg ", std::nullopt}};
    for (const auto& [alias, type] : kAliases) {
        EXPECT_EQ(ImageFileTypeFromAlias(alias), type) << alias;
    }
}

}  // namespace
}  // namespace Tq::Image::Test
