// 16-bit images through the codecs: PNG and TIFF files made by libpng and libtiff read at 16 bits
// when the load asks so (and at 8 bits otherwise, as always), 16-bit images written back at 16
// bits by PNG and TIFF and at 8 bits, rounded or dithered, by the other formats.

#include <gtest/gtest.h>
#include <libheif/heif.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ImageTestSupport.h"
#include "libs/image/Variety.h"
#include "libs/image/pixel/HighDepth.h"
#include "tests/support/HeifWriter.h"
#include "tests/support/HighDepthSupport.h"

namespace Tq::Image::Test {
namespace {

using Tq::Test::Channels16;
using Tq::Test::Depth;
using Tq::Test::HighDepthLoad;
using Tq::Test::Lossless;
using Tq::Test::Row16;

constexpr int32_t kW = 19;  // odd: padded rows in every format
constexpr int32_t kH = 7;

// A 16-bit sample that uses the low byte too, so that a reduction to 8 bits shows.
uint16_t Sample16(int32_t x, int32_t y, int channel) {
    return static_cast<uint16_t>((x * 3313 + y * 7919 + channel * 15013 + 101) % 65536);
}

// A 16-bit image of `format` filled with Sample16 in blue, green, red(, alpha) order.
Bitmap MakeImage16(PixelFormat format) {
    Bitmap bmp(kW, kH, format);
    const int channels = Channels16(format);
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
    const int channels = Channels16(expected.Format());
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
    const int channels = Channels16(c.loaded);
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
    const int channels = Channels16(c.loaded);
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

// Each 16-bit layout, for every writer's table.
constexpr WriteCase kWriteCases[] = {{"Grey", PixelFormat::Format16bppGrayScale},
                                     {"Rgb", PixelFormat::Format48bppRgb},
                                     {"Rgba", PixelFormat::Format64bppArgb}};

std::string WriteCaseName(const ::testing::TestParamInfo<WriteCase>& info) {
    return info.param.name;
}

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

INSTANTIATE_TEST_SUITE_P(Formats, HighDepthWrite, ::testing::ValuesIn(kWriteCases), WriteCaseName);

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

namespace Tq::Image::Test {
namespace {

class HighDepthJxl : public ::testing::TestWithParam<WriteCase> {};

// JPEG XL keeps 16 bits both ways: a lossless 16-bit file comes back with every sample exact (and
// at 8 bits, rounded, without the request); lossy, it stays 16-bit and close; --depth 8 gives an
// 8-bit file of the rounded samples.
TEST_P(HighDepthJxl, KeepsSixteenBits) {
    const WriteCase& c = GetParam();
    ScratchDir dir;
    const Bitmap source = MakeImage16(c.format);
    const Bitmap reduced = ReduceToEightBits(source, false);
    const std::string path = dir / "out.jxl";

    Variety::SaveAsImageFile(path, ImageFileType::jxl, source, Lossless());
    EXPECT_TRUE(SameSamples(source, Variety::LoadImageFile(path, HighDepthLoad())));
    const Bitmap eight = Variety::LoadImageFile(path);
    ASSERT_FALSE(Tq::Raster::IsHighDepth(eight.Format()));
    // libjxl's own reduction, which may round the other way at a half.
    EXPECT_TRUE(Tq::Test::NearPixels(reduced, eight, 1));

    Variety::SaveAsImageFile(path, ImageFileType::jxl, source);
    EXPECT_EQ(Variety::LoadImageFile(path, HighDepthLoad()).Format(), c.format);

    Variety::SaveAsImageFile(path, ImageFileType::jxl, source, [] {
        SaveOptions options = Depth(OutputDepth::eight);
        options.lossless = true;
        return options;
    }());
    EXPECT_TRUE(SamePixels(reduced, Variety::LoadImageFile(path, HighDepthLoad())));
}

INSTANTIATE_TEST_SUITE_P(Formats, HighDepthJxl, ::testing::ValuesIn(kWriteCases), WriteCaseName);

}  // namespace
}  // namespace Tq::Image::Test

namespace Tq::Image::Test {
namespace {

// A flat `bits`-deep HEIF file made by libheif: grey (one sample) or red, green, blue. libheif
// 1.15 writes no 10-bit AVIF (its AV1 encoder fails on them): 10 bits go as HEVC.
Bytes MakeDeepHeif(int bits, const std::vector<uint16_t>& colour) {
    Tq::Test::HeifOptions o;
    o.width = kW;
    o.height = kH;
    o.compression = bits == 10 ? heif_compression_HEVC : heif_compression_AV1;
    o.bits = bits;
    o.grey = colour.size() == 1;
    o.quality = 100;
    std::array<uint16_t, 3> samples{};
    std::copy(colour.begin(), colour.end(), samples.begin());
    o.samples = [samples](int32_t, int32_t) { return samples; };
    Bytes bytes = Tq::Test::MakeHeif(o);
    EXPECT_FALSE(bytes.empty()) << "libheif made no " << bits << "-bit HEIF";
    return bytes;
}

// The luma bits of the primary image of a HEIF file.
int HeifLumaBits(const std::string& path) {
    heif_context* context = heif_context_alloc();
    int bits = -1;
    heif_image_handle* handle = nullptr;
    if (heif_context_read_from_file(context, path.c_str(), nullptr).code == heif_error_Ok &&
        heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok) {
        bits = heif_image_handle_get_luma_bits_per_pixel(handle);
        heif_image_handle_release(handle);
    }
    heif_context_free(context);
    return bits;
}

struct AvifCase {
    const char* name;
    int bits;
    std::vector<uint16_t> colour;  // grey, or red, green, blue, at `bits`
};

class HighDepthHeifRead : public ::testing::TestWithParam<AvifCase> {};

// 10-bit HEIC and 12-bit AVIF come in at 16 bits, each sample v as v * 65535 / (2^bits - 1); levels
// between two 8-bit ones stay between them.
TEST_P(HighDepthHeifRead, ScalesToSixteenBits) {
    const AvifCase& c = GetParam();
    ScratchDir dir;
    const std::string path = dir / (c.bits == 10 ? "in.heic" : "in.avif");
    WriteBytes(path, MakeDeepHeif(c.bits, c.colour));
    ASSERT_EQ(HeifLumaBits(path), c.bits);

    const Bitmap bmp = Variety::LoadImageFile(path, HighDepthLoad());
    const bool grey = c.colour.size() == 1;
    ASSERT_EQ(bmp.Format(), grey ? PixelFormat::Format16bppGrayScale : PixelFormat::Format48bppRgb);
    const uint32_t top = (1u << c.bits) - 1;
    // Lossy coding at quality 100 of a flat colour: within a level of its depth (a fifth of an
    // 8-bit level at 10 bits) for the grey, and a little more through YCbCr for colours.
    const double level = 65535.0 / top;
    const double tolerance = grey ? level : 3 * level;
    for (const auto& [x, y] :
         {std::pair{0, 0}, std::pair{kW / 2, kH / 2}, std::pair{kW - 1, kH - 1}}) {
        const uint16_t* p = Row16(bmp, y) + x * (grey ? 1 : 3);
        for (std::size_t s = 0; s < c.colour.size(); ++s) {
            // Ours is blue first.
            const uint16_t expected = static_cast<uint16_t>(
                (uint32_t{c.colour[grey ? 0 : 2 - s]} * 65535u + top / 2) / top);
            EXPECT_NEAR(p[s], expected, tolerance) << x << "," << y << " sample " << s;
        }
    }
    EXPECT_FALSE(Tq::Raster::IsHighDepth(Variety::LoadImageFile(path).Format()));
}

INSTANTIATE_TEST_SUITE_P(Kinds, HighDepthHeifRead,
                         ::testing::Values(AvifCase{"Grey10", 10, {513}},
                                           AvifCase{"Grey12", 12, {2051}},
                                           AvifCase{"Rgb10", 10, {700, 301, 902}},
                                           AvifCase{"Rgb12", 12, {2801, 1203, 3609}}),
                         [](const auto& param) { return std::string(param.param.name); });

class HighDepthAvifWrite : public ::testing::TestWithParam<WriteCase> {};

// A flat 16-bit image of `format`: every pixel the same samples, between 8-bit levels.
Bitmap FlatImage16(PixelFormat format) {
    Bitmap bmp(kW, kH, format);
    const int channels = Channels16(format);
    const uint16_t samples[] = {20000, 41234, 9876, 65535};
    for (int32_t y = 0; y < kH; ++y) {
        auto* row =
            reinterpret_cast<uint16_t*>(bmp.Bits() + static_cast<std::size_t>(y) * bmp.Stride());
        for (int32_t x = 0; x < kW; ++x) {
            std::copy(samples, samples + channels, row + x * channels);
        }
    }
    return bmp;
}

// A 16-bit image goes out as a 12-bit AVIF and comes back at 16 bits close to where it was;
// --depth 8 still gives an 8-bit one.
TEST_P(HighDepthAvifWrite, TwelveBits) {
    const WriteCase& c = GetParam();
    ScratchDir dir;
    const Bitmap source = FlatImage16(c.format);
    const std::string path = dir / "out.avif";
    SaveOptions best;
    best.jpegQuality = 100;
    Variety::SaveAsImageFile(path, ImageFileType::avif, source, best);
    EXPECT_EQ(HeifLumaBits(path), 12);
    const Bitmap back = Variety::LoadImageFile(path, HighDepthLoad());
    ASSERT_EQ(back.Format(), c.format);
    const int channels = Channels16(c.format);
    for (int s = 0; s < channels; ++s) {
        EXPECT_NEAR(Row16(back, kH / 2)[kW / 2 * channels + s], Row16(source, kH / 2)[s],
                    3 * 65535.0 / 4095)
            << "sample " << s;
    }
    best.depth = OutputDepth::eight;
    Variety::SaveAsImageFile(path, ImageFileType::avif, source, best);
    EXPECT_EQ(HeifLumaBits(path), 8);
}

INSTANTIATE_TEST_SUITE_P(Formats, HighDepthAvifWrite, ::testing::ValuesIn(kWriteCases),
                         WriteCaseName);

}  // namespace
}  // namespace Tq::Image::Test
