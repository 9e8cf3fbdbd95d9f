// WebP, AVIF/HEIC and JPEG XL: round trips of every pixel format of the load policy, exact
// lossless outputs, metadata carried, HEIF's own rotation applied once, and hostile files
// refused.

#include <gtest/gtest.h>
#include <jxl/encode.h>
#include <libheif/heif.h>
#include <sys/stat.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ImageTestSupport.h"
#include "libs/common/TqException.h"
#include "libs/image/Variety.h"
#include "tests/support/HeifWriter.h"

// Leaks inside the system's codec libraries, not ours: libheif 1.15's x265 encoder, which makes
// the HEIC fixture, leaks one parameter block per process, and dav1d keeps 40 bytes when an AV1
// stream it is handed is malformed (tests/fuzz_regressions/fuzz_heif). The sanitizer build
// reads this hook, the others ignore it; it covers every test of this binary.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libx265.so\nleak:libdav1d.so\n";
}

namespace Tq::Image::Test {
namespace {

using F = PixelFormat;
using T = ImageFileType;

struct RoundTrip {
    const char* name;
    ImageFileType type;
    bool lossless;
    PixelFormat written;
    PixelFormat loaded;
    int tolerance;
};

// Lossy tolerances are those of smooth gradients at quality 92.
const RoundTrip kRoundTrips[] = {
    {"webp_colour", T::webp, false, F::Format24bppRgb, F::Format24bppRgb, 12},
    {"webp_alpha", T::webp, false, F::Format32bppArgb, F::Format32bppArgb, 12},
    {"webp_lossless_colour", T::webp, true, F::Format24bppRgb, F::Format24bppRgb, 0},
    {"webp_lossless_alpha", T::webp, true, F::Format32bppArgb, F::Format32bppArgb, 0},
    {"webp_lossless_grey", T::webp, true, F::Format8bppIndexed, F::Format8bppIndexed, 0},
    {"avif_colour", T::avif, false, F::Format24bppRgb, F::Format24bppRgb, 12},
    {"avif_alpha", T::avif, false, F::Format32bppArgb, F::Format32bppArgb, 12},
    {"avif_grey", T::avif, false, F::Format8bppIndexed, F::Format8bppIndexed, 8},
    {"jxl_colour", T::jxl, false, F::Format24bppRgb, F::Format24bppRgb, 12},
    {"jxl_alpha", T::jxl, false, F::Format32bppArgb, F::Format32bppArgb, 12},
    {"jxl_grey", T::jxl, false, F::Format8bppIndexed, F::Format8bppIndexed, 8},
    {"jxl_lossless_colour", T::jxl, true, F::Format24bppRgb, F::Format24bppRgb, 0},
    {"jxl_lossless_alpha", T::jxl, true, F::Format32bppArgb, F::Format32bppArgb, 0},
    {"jxl_lossless_grey", T::jxl, true, F::Format8bppIndexed, F::Format8bppIndexed, 0},
    // The formats the engine hands over without a file of their own.
    {"webp_32_rgb", T::webp, true, F::Format32bppRgb, F::Format24bppRgb, 0},
    {"jxl_premultiplied", T::jxl, true, F::Format32bppPArgb, F::Format32bppArgb, 0},
};

// Lossy coding of alpha images: what shows (colour weighted by alpha) and alpha itself within
// `tolerance`; the colour of a nearly transparent pixel is not the encoder's concern.
::testing::AssertionResult NearAsShown(const Bitmap& expected, const Bitmap& actual,
                                       int tolerance) {
    for (int32_t y = 0; y < expected.Height(); ++y) {
        for (int32_t x = 0; x < expected.Width(); ++x) {
            const uint32_t e = Argb(expected, x, y), a = Argb(actual, x, y);
            const int ea = static_cast<int>(e >> 24), aa = static_cast<int>(a >> 24);
            bool near = std::abs(ea - aa) <= tolerance;
            for (int shift = 0; shift < 24 && near; shift += 8) {
                const int ec = static_cast<int>((e >> shift) & 0xFF) * ea / 255;
                const int ac = static_cast<int>((a >> shift) & 0xFF) * aa / 255;
                near = std::abs(ec - ac) <= tolerance;
            }
            if (!near) {
                return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is "
                                                     << std::hex << a << ", expected " << e;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

class ModernRoundTripTest : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(ModernRoundTripTest, ComesBackInThePolicyFormat) {
    const RoundTrip& c = GetParam();
    ScratchDir dir;
    const Bitmap image = Gradient(48, 40, c.written);
    SaveOptions options;
    options.lossless = c.lossless;
    // No extension: the content decides how it is read.
    Variety::SaveAsImageFile(dir / "out", c.type, image, options);
    const Bitmap loaded = Variety::LoadImageFile(dir / "out");
    EXPECT_EQ(loaded.Format(), c.loaded);
    if (c.written == F::Format32bppPArgb) {
        EXPECT_TRUE(NearPixels(image, loaded, 0, true));
    } else if (c.tolerance == 0) {
        EXPECT_TRUE(SamePixels(image, loaded));
    } else if (c.loaded == F::Format32bppArgb) {
        EXPECT_TRUE(NearAsShown(image, loaded, c.tolerance));
    } else {
        EXPECT_TRUE(NearPixels(image, loaded, c.tolerance));
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, ModernRoundTripTest, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& param) { return std::string(param.param.name); });

// Lossless means every byte the engine produced, the colour under a transparent pixel included.
TEST(ModernFormats, LosslessKeepsEveryByteUnderTransparency) {
    const Bitmap image = MakeImage(33, 17, F::Format32bppArgb, [](int32_t x, int32_t y) {
        const auto alpha = static_cast<uint32_t>((x * 37 + y * 11) % 4 == 0 ? 0 : (x * 7) % 256);
        return alpha << 24 | static_cast<uint32_t>((x * 13 + y * 29) % 256) << 16 |
               static_cast<uint32_t>((x * y) % 256) << 8 | static_cast<uint32_t>(255 - x);
    });
    for (const ImageFileType type : {T::webp, T::jxl}) {
        ScratchDir dir;
        Variety::SaveAsImageFile(dir / "out", type, image, {92, true});
        const Bitmap loaded = Variety::LoadImageFile(dir / "out");
        ASSERT_EQ(loaded.Format(), F::Format32bppArgb) << ImageFileTypeName(type);
        for (int32_t y = 0; y < image.Height(); ++y) {
            ASSERT_EQ(std::memcmp(image.Bits() + y * image.Stride(),
                                  loaded.Bits() + y * loaded.Stride(), image.Width() * 4u),
                      0)
                << ImageFileTypeName(type) << " row " << y;
        }
    }
}

// EXIF (orientation reset), XMP and the ICC profile of a JPEG go into each new format and come
// back unchanged.
class ModernMetadataTest : public ::testing::TestWithParam<ImageFileType> {};

TEST_P(ModernMetadataTest, ExifXmpAndIccSurvive) {
    JpegFixture s;
    s.width = 40;
    s.height = 30;
    s.colour = [](int32_t x, int32_t y) {
        return static_cast<uint32_t>(x * 5 << 16 | y * 7 << 8 | 90);
    };
    s.exif = MakeExif(6, false);
    // A profile that colour engines can use: JPEG XL keeps only those.
    s.icc = AdobeRgbProfile();
    s.xmp = kXmpPacket;
    ScratchDir dir;
    WriteBytes(dir / "in.jpg", MakeJpeg(s));
    const Bitmap loaded = Variety::LoadImageFile(dir / "in.jpg");
    ASSERT_EQ(loaded.Width(), 30);  // turned by the JPEG's orientation
    ASSERT_NE(loaded.Metadata(), nullptr);

    Variety::SaveAsImageFile(dir / "out", GetParam(), loaded, {92, true});
    const Bitmap again = Variety::LoadImageFile(dir / "out");
    EXPECT_EQ(again.Width(), 30) << "turned a second time";
    EXPECT_EQ(again.Height(), 40);
    ASSERT_NE(again.Metadata(), nullptr);
    EXPECT_EQ(again.Metadata()->exif, loaded.Metadata()->exif);
    EXPECT_EQ(again.Metadata()->xmp, loaded.Metadata()->xmp);
    EXPECT_EQ(again.Metadata()->icc, s.icc);
}

INSTANTIATE_TEST_SUITE_P(Formats, ModernMetadataTest, ::testing::Values(T::webp, T::avif, T::jxl),
                         [](const auto& param) {
                             return std::string(ImageFileTypeName(param.param));
                         });

// A HEIC stored sideways with HEIF's rotation and the matching EXIF orientation (as phones
// write it) is turned once: by the rotation, never again by the EXIF.
TEST(ModernFormats, RotatedHeicComesOutUprightOnce) {
    constexpr int kW = 64, kH = 32;
    Tq::Test::HeifOptions heic;
    heic.width = kW;
    heic.height = kH;
    heic.quality = 95;
    // Stored: left half red, right half blue.
    heic.samples = [](int32_t x, int32_t) {
        return x < kW / 2 ? std::array<uint16_t, 3>{220, 20, 20}
                          : std::array<uint16_t, 3>{20, 20, 220};
    };
    heic.orientation = heif_orientation_rotate_90_cw;
    heic.exif = MakeExif(6, true);
    const Bytes file = Tq::Test::MakeHeif(heic);
    ASSERT_FALSE(file.empty()) << "libheif made no HEIC";
    ScratchDir dir;
    WriteBytes(dir / "turned.heic", file);

    const Bitmap loaded = Variety::LoadImageFile(dir / "turned.heic");
    ASSERT_EQ(loaded.Width(), kH);
    ASSERT_EQ(loaded.Height(), kW);
    // A quarter turn clockwise puts the stored left half (red) on top.
    const uint32_t top = Argb(loaded, kH / 2, kW / 4);
    const uint32_t bottom = Argb(loaded, kH / 2, kW * 3 / 4);
    EXPECT_GT((top >> 16) & 0xFF, 150u) << std::hex << top;
    EXPECT_GT(bottom & 0xFF, 150u) << std::hex << bottom;
    ASSERT_NE(loaded.Metadata(), nullptr);
    ASSERT_FALSE(loaded.Metadata()->exif.empty());
    // Saved again, the EXIF says upright, so that no reader turns it a second time.
    Variety::SaveAsImageFile(dir / "again.jpg", T::jpg, loaded);
    const Bitmap again = Variety::LoadImageFile(dir / "again.jpg");
    EXPECT_EQ(again.Width(), kH);
}

// JPEG XL's own orientation is applied by libjxl; the EXIF one is not applied again.
TEST(ModernFormats, OrientedJxlComesOutUprightOnce) {
    constexpr uint32_t kW = 16, kH = 8;
    JxlFixture fixture;
    fixture.width = kW;
    fixture.height = kH;
    fixture.orientation = JXL_ORIENT_ROTATE_90_CW;
    fixture.exif = MakeExif(6, false);
    // Stored: left half red, right half blue.
    fixture.pixels.assign(kW * kH * 3, 0);
    for (uint32_t i = 0; i < kW * kH; ++i) {
        const bool left = i % kW < kW / 2;
        fixture.pixels[3 * i] = left ? 255 : 0;
        fixture.pixels[3 * i + 2] = left ? 0 : 255;
    }
    const Bytes file = MakeJxl(fixture);
    ScratchDir dir;
    WriteBytes(dir / "turned.jxl", file);

    const Bitmap loaded = Variety::LoadImageFile(dir / "turned.jxl");
    ASSERT_EQ(loaded.Width(), static_cast<int32_t>(kH));
    ASSERT_EQ(loaded.Height(), static_cast<int32_t>(kW));
    EXPECT_EQ(Argb(loaded, 2, 2), 0xFFFF0000u);  // the stored left half is on top
    EXPECT_EQ(Argb(loaded, 2, 13), 0xFF0000FFu);
    ASSERT_NE(loaded.Metadata(), nullptr);
    EXPECT_FALSE(loaded.Metadata()->exif.empty());
}

// An animated WebP gives its first frame.
TEST(ModernFormats, AnimatedWebpGivesItsFirstFrame) {
    WebPAnimEncoderOptions options;
    ASSERT_TRUE(WebPAnimEncoderOptionsInit(&options));
    WebPAnimEncoder* encoder = WebPAnimEncoderNew(16, 8, &options);
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = 1;
    for (int frame = 0; frame < 2; ++frame) {
        WebPPicture picture;
        WebPPictureInit(&picture);
        picture.width = 16;
        picture.height = 8;
        picture.use_argb = 1;
        WebPPictureAlloc(&picture);
        std::fill(picture.argb, picture.argb + 16 * 8, frame == 0 ? 0xFF20C040u : 0xFFC02040u);
        ASSERT_TRUE(WebPAnimEncoderAdd(encoder, &picture, frame * 100, &config));
        WebPPictureFree(&picture);
    }
    WebPAnimEncoderAdd(encoder, nullptr, 200, &config);
    WebPData data;
    WebPDataInit(&data);
    ASSERT_TRUE(WebPAnimEncoderAssemble(encoder, &data));
    ScratchDir dir;
    WriteBytes(dir / "anim.webp", Bytes(data.bytes, data.bytes + data.size));
    WebPDataClear(&data);
    WebPAnimEncoderDelete(encoder);

    const Bitmap loaded = Variety::LoadImageFile(dir / "anim.webp");
    EXPECT_EQ(loaded.Width(), 16);
    EXPECT_EQ(Argb(loaded, 8, 4), 0xFF20C040u);
}

// Damaged files of the new formats: refused with the file named, no crash, no hang.
struct Hostile {
    const char* name;
    ImageFileType type;
    // Turns a valid file into the hostile one.
    std::function<Bytes(Bytes)> spoil;
    const char* reason;
};

Bytes Cut(Bytes b) {
    b.resize(b.size() / 2);
    return b;
}

Bytes Noise(Bytes b) {
    for (std::size_t i = 16; i < b.size(); ++i) {
        b[i] = static_cast<uint8_t>(i * 7919 >> 3);
    }
    return b;
}

// Every 4-byte run equal to the image's width or height, as stored big-endian in HEIF's ispe
// box, set to 100000.
Bytes LyingHeifSize(Bytes b) {
    const uint8_t ispe[] = {'i', 's', 'p', 'e'};
    const auto at = std::search(b.begin(), b.end(), std::begin(ispe), std::end(ispe));
    EXPECT_NE(at, b.end());
    // Box type, then version and flags, then width and height.
    const std::size_t sizes = static_cast<std::size_t>(at - b.begin()) + 8;
    for (std::size_t i = 0; i < 8; i += 4) {
        b[sizes + i] = 0;
        b[sizes + i + 1] = 0x01;
        b[sizes + i + 2] = 0x86;
        b[sizes + i + 3] = 0xA0;
    }
    return b;
}

// The VP8X canvas of an extended WebP claims 100000 x 100000.
Bytes LyingWebpCanvas(Bytes b) {
    EXPECT_EQ(std::string(b.begin() + 12, b.begin() + 16), "VP8X");
    const uint32_t side = 100000 - 1;  // stored minus one, 24 bits little-endian
    for (std::size_t at : {std::size_t{24}, std::size_t{27}}) {
        b[at] = static_cast<uint8_t>(side);
        b[at + 1] = static_cast<uint8_t>(side >> 8);
        b[at + 2] = static_cast<uint8_t>(side >> 16);
    }
    return b;
}

const Hostile kHostile[] = {
    {"webp_cut", T::webp, Cut, "Cannot read"},
    {"webp_noise", T::webp, Noise, "Cannot read"},
    {"webp_lying_canvas", T::webp, LyingWebpCanvas, "the image is too large"},
    {"avif_cut", T::avif, Cut, "HEIF"},
    {"avif_noise", T::avif, Noise, "HEIF"},
    {"avif_lying_size", T::avif, LyingHeifSize, "HEIF"},
    {"jxl_cut", T::jxl, Cut, "Cannot read"},
    {"jxl_noise", T::jxl, Noise, "JPEG XL"},
};

class ModernHostileTest : public ::testing::TestWithParam<Hostile> {};

TEST_P(ModernHostileTest, RefusedWithTheFileNamed) {
    const Hostile& c = GetParam();
    ScratchDir dir;
    // With alpha and metadata, so that the extended layouts are there to spoil.
    Bitmap image = Gradient(64, 48, F::Format32bppArgb);
    auto metadata = std::make_shared<Tq::Raster::ImageMetadata>();
    metadata->exif = MakeExif(1, false);
    image.SetMetadata(metadata);
    Variety::SaveAsImageFile(dir / "good", c.type, image);
    const std::string path = dir / "bad.img";
    WriteBytes(path, c.spoil(ReadBytes(dir / "good")));
    try {
        Variety::LoadImageFile(path);
        FAIL() << "accepted";
    } catch (const Tq::Common::TqException& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("\"" + path + "\""), std::string::npos) << message;
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, ModernHostileTest, ::testing::ValuesIn(kHostile),
                         [](const auto& param) { return std::string(param.param.name); });

// Bad quality for the new lossy formats: refused before anything is written.
TEST(ModernFormats, QualityOutsideItsBoundsWritesNothing) {
    for (const ImageFileType type : {T::webp, T::avif, T::jxl}) {
        ScratchDir dir;
        EXPECT_THROW(Variety::SaveAsImageFile(dir / "out", type, Gradient(8, 8, F::Format24bppRgb),
                                              {0, false}),
                     Tq::Common::TqException);
        EXPECT_TRUE(dir.List().empty());
    }
}

}  // namespace
}  // namespace Tq::Image::Test
