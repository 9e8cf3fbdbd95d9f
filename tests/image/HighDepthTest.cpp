// 16-bit images through the codecs: PNG and TIFF files made by libpng and libtiff read at 16 bits
// when the load asks so (and at 8 bits otherwise, as always), 16-bit images written back at 16
// bits by PNG and TIFF and at 8 bits, rounded or dithered, by the other formats.

#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ImageTestSupport.h"
#include "libs/image/pixel/HighDepth.h"
#include "libs/image/Variety.h"

namespace Tq::Image::Test {
namespace {

Tq::Image::LoadOptions HighDepthLoad() {
    Tq::Image::LoadOptions options;
    options.highDepth = true;
    return options;
}

Tq::Image::SaveOptions Depth(Tq::Image::OutputDepth depth, bool dither = false) {
    Tq::Image::SaveOptions options;
    options.depth = depth;
    options.dither = dither;
    return options;
}

Tq::Image::SaveOptions Lossless() {
    Tq::Image::SaveOptions options;
    options.lossless = true;
    return options;
}

constexpr int32_t kW = 19;  // odd: padded rows in every format
constexpr int32_t kH = 7;

// A 16-bit sample that uses the low byte too, so that a reduction to 8 bits shows.
uint16_t Sample16(int32_t x, int32_t y, int channel) {
    return static_cast<uint16_t>((x * 3313 + y * 7919 + channel * 15013 + 101) % 65536);
}

const uint16_t* Row16(const Bitmap& bmp, int32_t y) {
    return reinterpret_cast<const uint16_t*>(bmp.Bits() +
                                             static_cast<std::size_t>(y) * bmp.Stride());
}

// A 16-bit image of `format` filled with Sample16 in blue, green, red(, alpha) order.
Bitmap MakeImage16(PixelFormat format) {
    Bitmap bmp(kW, kH, format);
    const int channels = Tq::Raster::BitsPerPixel(format) / 16;
    for (int32_t y = 0; y < kH; ++y) {
        auto* row =
            reinterpret_cast<uint16_t*>(bmp.Bits() + static_cast<std::size_t>(y) * bmp.Stride());
        for (int32_t x = 0; x < kW; ++x) {
            for (int c = 0; c < channels; ++c) {
                row[x * channels + c] = Sample16(x, y, c);
            }
        }
    }
    return bmp;
}

// The first differing sample of two 16-bit images of the same format.
::testing::AssertionResult SameSamples(const Bitmap& expected, const Bitmap& actual) {
    if (expected.Format() != actual.Format() || expected.Width() != actual.Width() ||
        expected.Height() != actual.Height()) {
        return ::testing::AssertionFailure()
               << "format " << static_cast<int>(actual.Format()) << " size " << actual.Width()
               << "x" << actual.Height() << ", expected format "
               << static_cast<int>(expected.Format());
    }
    const int channels = Tq::Raster::BitsPerPixel(expected.Format()) / 16;
    for (int32_t y = 0; y < expected.Height(); ++y) {
        for (int32_t i = 0; i < expected.Width() * channels; ++i) {
            if (Row16(expected, y)[i] != Row16(actual, y)[i]) {
                return ::testing::AssertionFailure()
                       << "sample " << i % channels << " of pixel (" << i / channels << ", " << y
                       << "): " << Row16(actual, y)[i] << ", expected " << Row16(expected, y)[i];
            }
        }
    }
    return ::testing::AssertionSuccess();
}

struct PngCase {
    const char* name;
    int colourType;
    int trnsGrey;
    PixelFormat loaded;
};

class HighDepthPngRead : public ::testing::TestWithParam<PngCase> {};

// Each kind of 16-bit PNG made by libpng comes in with every sample exact, in our channel order.
TEST_P(HighDepthPngRead, KeepsEverySample) {
    const PngCase& c = GetParam();
    ScratchDir dir;
    PngFixture fixture;
    fixture.width = kW;
    fixture.height = kH;
    fixture.colourType = c.colourType;
    fixture.bitDepth = 16;
    fixture.trnsGrey = c.trnsGrey;
    fixture.icc = MakeIcc(c.colourType & PNG_COLOR_MASK_COLOR ? "RGB " : "GRAY");
    fixture.samples = [&](int32_t x, int32_t y) {
        // PNG order: grey or R, G, B, then alpha; the grey of a grey file is its channel 0.
        switch (c.colourType) {
            case PNG_COLOR_TYPE_GRAY:
                return std::vector<uint16_t>{Sample16(x, y, 0)};
            case PNG_COLOR_TYPE_GRAY_ALPHA:
                return std::vector<uint16_t>{Sample16(x, y, 0), Sample16(x, y, 3)};
            case PNG_COLOR_TYPE_RGB:
                return std::vector<uint16_t>{Sample16(x, y, 2), Sample16(x, y, 1),
                                             Sample16(x, y, 0)};
            default:
                return std::vector<uint16_t>{Sample16(x, y, 2), Sample16(x, y, 1),
                                             Sample16(x, y, 0), Sample16(x, y, 3)};
        }
    };
    const std::string path = dir / "in.png";
    WriteBytes(path, MakePng(fixture));

    const Bitmap bmp = Variety::LoadImageFile(path, HighDepthLoad());
    ASSERT_EQ(bmp.Format(), c.loaded);
    const int channels = Tq::Raster::BitsPerPixel(c.loaded) / 16;
    for (int32_t y = 0; y < kH; ++y) {
        for (int32_t x = 0; x < kW; ++x) {
            const uint16_t* p = Row16(bmp, y) + x * channels;
            const bool grey = (c.colourType & PNG_COLOR_MASK_COLOR) == 0;
            for (int ch = 0; ch < std::min(channels, 3); ++ch) {
                ASSERT_EQ(p[ch], Sample16(x, y, grey ? 0 : ch)) << x << "," << y << " " << ch;
            }
            if (channels == 4) {
                const uint16_t alpha = c.colourType & PNG_COLOR_MASK_ALPHA
                                           ? Sample16(x, y, 3)
                                           : (Sample16(x, y, 0) == c.trnsGrey ? 0 : 65535);
                ASSERT_EQ(p[3], alpha) << x << "," << y;
            }
        }
    }
    // A grey profile describes the pixels only while they stay grey (alpha makes them colour).
    const bool iccFits =
        c.loaded == PixelFormat::Format16bppGrayScale || (c.colourType & PNG_COLOR_MASK_COLOR) != 0;
    EXPECT_EQ(bmp.Metadata() ? bmp.Metadata()->icc : Bytes(), iccFits ? fixture.icc : Bytes());

    // Without the request the same file is read at 8 bits, as always.
    const Bitmap eight = Variety::LoadImageFile(path);
    EXPECT_FALSE(Tq::Raster::IsHighDepth(eight.Format()));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, HighDepthPngRead,
    ::testing::Values(
        PngCase{"Grey", PNG_COLOR_TYPE_GRAY, -1, PixelFormat::Format16bppGrayScale},
        PngCase{"GreyAlpha", PNG_COLOR_TYPE_GRAY_ALPHA, -1, PixelFormat::Format64bppArgb},
        PngCase{"GreyTrns", PNG_COLOR_TYPE_GRAY, 101 + 3313, PixelFormat::Format64bppArgb},
        PngCase{"Rgb", PNG_COLOR_TYPE_RGB, -1, PixelFormat::Format48bppRgb},
        PngCase{"Rgba", PNG_COLOR_TYPE_RGB_ALPHA, -1, PixelFormat::Format64bppArgb}),
    [](const auto& param) { return std::string(param.param.name); });

struct TiffCase {
    const char* name;
    uint16_t samples;  // 1 grey, 3 RGB, 4 RGBA
    uint16_t extra;    // EXTRASAMPLE_* of the fourth sample
    PixelFormat loaded;
};

class HighDepthTiffRead : public ::testing::TestWithParam<TiffCase> {};

TEST_P(HighDepthTiffRead, KeepsEverySample) {
    const TiffCase& c = GetParam();
    ScratchDir dir;
    const std::string path = dir / "in.tif";
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kW);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kH);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, c.samples);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                 c.samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    if (c.samples == 4) {
        const uint16_t extra[] = {c.extra};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    std::vector<uint16_t> row(static_cast<std::size_t>(kW) * c.samples);
    for (int32_t y = 0; y < kH; ++y) {
        for (int32_t x = 0; x < kW; ++x) {
            for (int s = 0; s < c.samples; ++s) {
                // Stored red first: our channel 2 - s for the colours; alpha the largest.
                const int channel = c.samples == 1 ? 0 : s < 3 ? 2 - s : 3;
                uint16_t v = Sample16(x, y, channel);
                if (s == 3) {
                    v = 65535;  // opaque, so that premultiplied samples stay exact
                }
                row[static_cast<std::size_t>(x) * c.samples + s] = v;
            }
        }
        ASSERT_GE(TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0), 0);
    }
    TIFFClose(tif);

    const Bitmap bmp = Variety::LoadImageFile(path, HighDepthLoad());
    ASSERT_EQ(bmp.Format(), c.loaded);
    const int channels = Tq::Raster::BitsPerPixel(c.loaded) / 16;
    for (int32_t y = 0; y < kH; ++y) {
        for (int32_t x = 0; x < kW; ++x) {
            const uint16_t* p = Row16(bmp, y) + x * channels;
            for (int ch = 0; ch < std::min(channels, 3); ++ch) {
                ASSERT_EQ(p[ch], Sample16(x, y, ch)) << x << "," << y << " " << ch;
            }
            if (channels == 4) {
                ASSERT_EQ(p[3], 65535);
            }
        }
    }
    EXPECT_FALSE(Tq::Raster::IsHighDepth(Variety::LoadImageFile(path).Format()));
}

INSTANTIATE_TEST_SUITE_P(Kinds, HighDepthTiffRead,
                         ::testing::Values(TiffCase{"Grey", 1, 0,
                                                    PixelFormat::Format16bppGrayScale},
                                           TiffCase{"Rgb", 3, 0, PixelFormat::Format48bppRgb},
                                           TiffCase{"RgbaStraight", 4, EXTRASAMPLE_UNASSALPHA,
                                                    PixelFormat::Format64bppArgb},
                                           TiffCase{"RgbaPremultiplied", 4, EXTRASAMPLE_ASSOCALPHA,
                                                    PixelFormat::Format64bppArgb}),
                         [](const auto& param) { return std::string(param.param.name); });

struct WriteCase {
    const char* name;
    PixelFormat format;
};

class HighDepthWrite : public ::testing::TestWithParam<WriteCase> {};

// PNG and TIFF keep all 16 bits and the metadata; asked for 8 bits, or in a format that holds
// only 8, the samples are those of the rounding reduction.
TEST_P(HighDepthWrite, SixteenBitsWhereTheFormatHoldsThem) {
    const WriteCase& c = GetParam();
    ScratchDir dir;
    Bitmap source = MakeImage16(c.format);
    auto metadata = std::make_shared<Tq::Raster::ImageMetadata>();
    metadata->icc = MakeIcc(c.format == PixelFormat::Format16bppGrayScale ? "GRAY" : "RGB ");
    metadata->xmp.assign(kXmpPacket.begin(), kXmpPacket.end());
    source.SetMetadata(metadata);
    const Bitmap reduced = ReduceToEightBits(source, false);
    for (const ImageFileType type : {ImageFileType::png, ImageFileType::tif}) {
        SCOPED_TRACE(ImageFileTypeName(type));
        const std::string path = dir / ("out." + std::string(ImageFileTypeName(type)));
        Variety::SaveAsImageFile(path, type, source);
        const Bitmap back = Variety::LoadImageFile(path, HighDepthLoad());
        EXPECT_TRUE(SameSamples(source, back));
        ASSERT_TRUE(back.Metadata());
        EXPECT_EQ(back.Metadata()->icc, metadata->icc);
        EXPECT_EQ(back.Metadata()->xmp, metadata->xmp);

        Variety::SaveAsImageFile(path, type, source, Depth(OutputDepth::eight));
        const Bitmap eight = Variety::LoadImageFile(path, HighDepthLoad());
        EXPECT_TRUE(SamePixels(reduced, eight));
    }
    // Lossless 8-bit formats hold exactly the rounded samples.
    const std::string bmpPath = dir / "out.bmp";
    if (!Tq::Raster::HasAlpha(c.format)) {
        Variety::SaveAsImageFile(bmpPath, ImageFileType::bmp, source);
        EXPECT_TRUE(SamePixels(reduced, Variety::LoadImageFile(bmpPath, HighDepthLoad())));
    }
    const std::string webpPath = dir / "out.webp";
    Variety::SaveAsImageFile(webpPath, ImageFileType::webp, source, Lossless());
    const Bitmap webp = Variety::LoadImageFile(webpPath, HighDepthLoad());
    EXPECT_FALSE(Tq::Raster::IsHighDepth(webp.Format()));
    const std::string jpgPath = dir / "out.jpg";
    Variety::SaveAsImageFile(jpgPath, ImageFileType::jpg, source);
    EXPECT_FALSE(Tq::Raster::IsHighDepth(Variety::LoadImageFile(jpgPath).Format()));
}

INSTANTIATE_TEST_SUITE_P(Formats, HighDepthWrite,
                         ::testing::Values(WriteCase{"Grey", PixelFormat::Format16bppGrayScale},
                                           WriteCase{"Rgb", PixelFormat::Format48bppRgb},
                                           WriteCase{"Rgba", PixelFormat::Format64bppArgb}),
                         [](const auto& param) { return std::string(param.param.name); });

// --depth 16 widens an 8-bit image for PNG and TIFF: each byte v as v * 257, so that reading it
// back at 8 bits gives the image unchanged.
TEST(HighDepthWrite, SixteenWidensEightBitImages) {
    ScratchDir dir;
    for (const PixelFormat format : {PixelFormat::Format24bppRgb, PixelFormat::Format32bppArgb,
                                     PixelFormat::Format8bppIndexed}) {
        SCOPED_TRACE(static_cast<int>(format));
        const Bitmap source = Gradient(kW, kH, format);
        const std::string path = dir / "wide.png";
        Variety::SaveAsImageFile(path, ImageFileType::png, source, Depth(OutputDepth::sixteen));
        const Bitmap wide = Variety::LoadImageFile(path, HighDepthLoad());
        EXPECT_TRUE(Tq::Raster::IsHighDepth(wide.Format()));
        EXPECT_TRUE(SamePixels(source, ReduceToEightBits(wide, false)));
    }
}

// The dither keeps each 8x8 block's mean level where the 16-bit value lies, and leaves a value
// that is exactly a level alone; plain rounding makes the whole block one level.
TEST(HighDepthDither, OrderedPatternKeepsTheMean) {
    std::vector<int> thresholds;
    for (int32_t y = 0; y < 8; ++y) {
        for (int32_t x = 0; x < 8; ++x) {
            thresholds.push_back(OrderedThreshold(x, y));
            EXPECT_EQ(OrderedThreshold(x, y), OrderedThreshold(x + 8, y + 16));
        }
    }
    std::sort(thresholds.begin(), thresholds.end());
    for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(thresholds[static_cast<std::size_t>(i)], 2 * i + 1);
    }
    for (const uint16_t value : {uint16_t{0}, uint16_t{257 * 40}, uint16_t{257 * 40 + 64},
                                 uint16_t{257 * 40 + 128}, uint16_t{65535}}) {
        SCOPED_TRACE(value);
        Bitmap flat(16, 8, PixelFormat::Format16bppGrayScale);
        for (int32_t y = 0; y < 8; ++y) {
            auto* row = reinterpret_cast<uint16_t*>(flat.Bits() + y * flat.Stride());
            std::fill(row, row + 16, value);
        }
        const Bitmap dithered = ReduceToEightBits(flat, true);
        const Bitmap rounded = ReduceToEightBits(flat, false);
        double sum = 0;
        for (int32_t y = 0; y < 8; ++y) {
            for (int32_t x = 0; x < 8; ++x) {
                sum += dithered.Bits()[y * dithered.Stride() + x];
                EXPECT_EQ(rounded.Bits()[y * rounded.Stride() + x], EightBitsOf(value));
            }
        }
        EXPECT_NEAR(sum / 64, value * 255.0 / 65535.0, 1.0 / 64);
    }
}

}  // namespace
}  // namespace Tq::Image::Test
