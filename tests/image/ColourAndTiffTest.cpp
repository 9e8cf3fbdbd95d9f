// Colours that stay right (a wide-gamut profile kept where the format holds it, converted to
// sRGB where it cannot), TIFF through libtiff (compressions, 16 bits, CMYK, silent on stderr,
// output that libtiff's own tools read), and a GIF's transparent pixel keeping its colour.

#include <gtest/gtest.h>
#include <lcms2.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "ImageTestSupport.h"
#include "libs/common/TqException.h"
#include "libs/image/Variety.h"

namespace Tq::Image::Test {

// Builds the profile from a white point, three primaries and a gamma of 563 / 256 = 2.19921875. It
// stands outside the unnamed namespace, so other test sources can link to it.
Bytes AdobeRgbProfile() {
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 563.0 / 256.0);
    // All three channels share one curve, so it is freed once, after the profile is closed.
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsUInt32Number size = 0;
    // With a null buffer the call just reports the size needed; the second call fills the buffer
    // of that size.
    cmsSaveProfileToMem(profile, nullptr, &size);
    Bytes bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    cmsFreeToneCurve(gamma);
    return bytes;
}

namespace {

using F = PixelFormat;
using T = ImageFileType;

Bytes SrgbProfile() {
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    Bytes bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// lcms2's own conversion of one 0xRRGGBB colour to sRGB (relative colorimetric).
uint32_t ToSrgb(const Bytes& icc, uint32_t rgb) {
    cmsHPROFILE from = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
    cmsHPROFILE to = cmsCreate_sRGBProfile();
    // The reference for the conversion tests: lcms2 is called directly, without the library under
    // test, on one pixel of three 8-bit channels in the order R, G, B.
    cmsHTRANSFORM t =
        cmsCreateTransform(from, TYPE_RGB_8, to, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    uint8_t in[3] = {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                     static_cast<uint8_t>(rgb)};
    uint8_t out[3] = {};
    cmsDoTransform(t, in, out, 1);
    cmsDeleteTransform(t);
    cmsCloseProfile(from);
    cmsCloseProfile(to);
    return 0xFF000000u | uint32_t{out[0]} << 16 | uint32_t{out[1]} << 8 | out[2];
}

// Four saturated patches: wide-gamut colours that sRGB shows differently.
const uint32_t kPatches[] = {0x20C030, 0xD02020, 0x2030C0, 0x808080};

// Makes four upright stripes, each 8 pixels wide and 8 high, and embeds the given profile without
// converting the samples to it. For example x = 17 falls in stripe 17 / 8 = 2, colour 0x2030C0.
Bytes WideGamutPng(const Bytes& icc) {
    PngFixture s;
    s.width = 32;
    s.height = 8;
    s.colourType = 2;
    s.samples = [](int32_t x, int32_t) {
        const uint32_t c = kPatches[x / 8];
        return std::vector<uint16_t>{static_cast<uint16_t>(c >> 16),
                                     static_cast<uint16_t>((c >> 8) & 0xFF),
                                     static_cast<uint16_t>(c & 0xFF)};
    };
    s.icc = icc;
    return MakePng(s);
}

class NoProfileFormatTest : public ::testing::TestWithParam<ImageFileType> {};

// Loads a PNG with a wide-gamut profile, saves it in a format that is to hold plain sRGB pixels,
// and compares the reloaded colours with lcms2's own conversion.
TEST_P(NoProfileFormatTest, WideGamutBecomesSrgbPixels) {
    const Bytes adobe = AdobeRgbProfile();
    ScratchDir dir;
    WriteBytes(dir / "in.png", WideGamutPng(adobe));
    const Bitmap loaded = Variety::LoadImageFile(dir / "in.png");
    // An assertion that ends the test, because the next line dereferences the pointer.
    ASSERT_NE(loaded.Metadata(), nullptr);
    ASSERT_EQ(loaded.Metadata()->icc, adobe);
    // The name has no extension: the type comes from the argument when saving, and loading has to
    // recognise it from the content.
    Variety::SaveAsImageFile(dir / "out", GetParam(), loaded);
    const Bitmap written = Variety::LoadImageFile(dir / "out");
    for (int patch = 0; patch < 4; ++patch) {
        const uint32_t expected = ToSrgb(adobe, kPatches[patch]);
        const Bitmap want =
            MakeImage(1, 1, F::Format24bppRgb, [&](int32_t, int32_t) { return expected; });
        // Takes the pixel at the stripe's centre, x = 20 and y = 4 for patch 2, as a 1 x 1 image
        // so that NearPixels can compare it. The tolerance of 1 leaves room for rounding.
        const Bitmap got = MakeImage(1, 1, F::Format24bppRgb, [&](int32_t, int32_t) {
            return Argb(written, patch * 8 + 4, 4);
        });
        EXPECT_TRUE(NearPixels(want, got, 1)) << "patch " << patch;
    }
    // The green patch is far outside sRGB: unconverted it would be another colour.
    EXPECT_NE(Argb(written, 4, 4), 0xFF000000u | kPatches[0]);
}

// Pixels already in sRGB must come back exactly. That is possible for GIF too, since the image has
// four colours and a GIF palette holds up to 256.
TEST_P(NoProfileFormatTest, SrgbProfileLeavesPixelsAlone) {
    ScratchDir dir;
    WriteBytes(dir / "in.png", WideGamutPng(SrgbProfile()));
    const Bitmap loaded = Variety::LoadImageFile(dir / "in.png");
    Variety::SaveAsImageFile(dir / "out", GetParam(), loaded);
    EXPECT_TRUE(SamePixels(loaded, Variety::LoadImageFile(dir / "out")));
}

INSTANTIATE_TEST_SUITE_P(Formats, NoProfileFormatTest, ::testing::Values(T::gif, T::bmp),
                         [](const auto& param) {
                             return std::string(ImageFileTypeName(param.param));
                         });

class ProfileFormatTest : public ::testing::TestWithParam<ImageFileType> {};

// The counterpart for formats that can embed a profile: the profile must return byte for byte, and
// the pixels are compared with the loaded ones, not with converted ones, so a conversion on saving
// would show.
TEST_P(ProfileFormatTest, WideGamutKeepsItsProfileAndPixels) {
    const Bytes adobe = AdobeRgbProfile();
    ScratchDir dir;
    WriteBytes(dir / "in.png", WideGamutPng(adobe));
    const Bitmap loaded = Variety::LoadImageFile(dir / "in.png");
    Variety::SaveAsImageFile(dir / "out", GetParam(), loaded, {95, true});
    const Bitmap written = Variety::LoadImageFile(dir / "out");
    ASSERT_NE(written.Metadata(), nullptr);
    EXPECT_EQ(written.Metadata()->icc, adobe);
    // JPEG blurs the patches' edges: their centres are compared.
    for (int patch = 0; patch < 4; ++patch) {
        const Bitmap want = MakeImage(1, 1, F::Format24bppRgb, [&](int32_t, int32_t) {
            return Argb(loaded, patch * 8 + 4, 4);
        });
        const Bitmap got = MakeImage(1, 1, F::Format24bppRgb, [&](int32_t, int32_t) {
            return Argb(written, patch * 8 + 4, 4);
        });
        // JPEG is lossy even at quality 95 and may differ by 6; the other formats must match
        // exactly at the centres.
        EXPECT_TRUE(NearPixels(want, got, GetParam() == T::jpg ? 6 : 0)) << "patch " << patch;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, ProfileFormatTest,
                         ::testing::Values(T::jpg, T::png, T::tif, T::webp, T::jxl),
                         [](const auto& param) {
                             return std::string(ImageFileTypeName(param.param));
                         });

// TIFF inputs written by libtiff itself.
struct TiffInput {
    const char* name;
    uint16_t compression;
    uint16_t bits;
    uint16_t samples;  // 1 grey, 3 RGB, 4 CMYK
    bool tiled;
    // The pixel format that loading must choose, checked apart from the colours.
    PixelFormat loaded;
    // The difference NearPixels may accept; 0 asks for exact colours.
    int tolerance;
};

// Both sides are multiples of 16, so the tiled file consists of 3 x 2 full tiles without padding;
// the striped one has 32 / 8 = 4 full strips.
constexpr int kTw = 48, kTh = 32;

// A pattern that differs by channel, so swapped channels would show. For x = 10, y = 4, s = 1 it
// gives 50 + 12 + 60 = 122, and in 16 bits 122 * 257 = 31354 = 0x7A7A. Both bytes equal the 8-bit
// value, so reducing to 8 bits gives 122 again without rounding.
uint16_t Sample(int x, int y, int s, uint16_t bits) {
    const int v = (x * 5 + y * 3 + s * 60) % 256;
    return bits == 16 ? static_cast<uint16_t>(v * 257) : static_cast<uint16_t>(v);
}

Bytes MakeTiff(const TiffInput& c, const std::string& path) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kTw);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kTh);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, c.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, c.samples);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                 c.samples == 1   ? PHOTOMETRIC_MINISBLACK
                 : c.samples == 4 ? PHOTOMETRIC_SEPARATED
                                  : PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, c.compression);
    // The predictor and the JPEG quality are tags of their codecs, which libtiff knows only once
    // the compression is set, so they must follow it.
    if (c.compression == COMPRESSION_ADOBE_DEFLATE || c.compression == COMPRESSION_LZW) {
        TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    }
    if (c.compression == COMPRESSION_JPEG) {
        TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 95);
    }
    const std::size_t pixel = c.samples * (c.bits / 8u);
    auto fill = [&](uint8_t* out, int x, int y) {
        for (int s = 0; s < c.samples; ++s) {
            const uint16_t v = Sample(x, y, s, c.bits);
            if (c.bits == 16) {
                // Copies the sample in the machine's own byte order, which is what libtiff expects
                // from its callers; memcpy also avoids a misaligned write into the byte buffer.
                std::memcpy(out + 2 * s, &v, 2);
            } else {
                out[s] = static_cast<uint8_t>(v);
            }
        }
    };
    if (c.tiled) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
        std::vector<uint8_t> tile(16 * 16 * pixel);
        for (int ty = 0; ty < kTh; ty += 16) {
            for (int tx = 0; tx < kTw; tx += 16) {
                for (int y = 0; y < 16; ++y) {
                    for (int x = 0; x < 16; ++x) {
                        // Maps a place inside the tile to one in the image: pixel (20, 18) belongs
                        // to the tile at (16, 16), place (4, 2), so with 3 bytes per pixel it
                        // starts at byte (2 * 16 + 4) * 3 = 108.
                        fill(tile.data() + (y * 16 + x) * pixel, tx + x, ty + y);
                    }
                }
                TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0);
            }
        }
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 8);
        std::vector<uint8_t> row(kTw * pixel);
        for (int y = 0; y < kTh; ++y) {
            for (int x = 0; x < kTw; ++x) {
                fill(row.data() + x * pixel, x, y);
            }
            TIFFWriteScanline(tif, row.data(), y, 0);
        }
    }
    // Closing writes what is still pending, including the directory, so the file must not be read
    // before this.
    TIFFClose(tif);
    return ReadBytes(path);
}

// Computes the colours from the formula in Sample, always in 8 bits, so 16-bit inputs are held to
// the same values as 8-bit ones.
uint32_t ExpectedTiff(const TiffInput& c, int x, int y) {
    auto v8 = [&](int s) { return static_cast<uint32_t>((x * 5 + y * 3 + s * 60) % 256); };
    if (c.samples == 1) {
        return 0xFF000000u | v8(0) * 0x010101u;
    }
    if (c.samples == 4) {  // inks: each colour is what is left of white
        const uint32_t k = v8(3);
        // At x = 0, y = 0 the inks are 0, 60, 120 and black 180, which leaves 255 * 75 / 255 = 75,
        // 195 * 75 / 255 = 57 and 135 * 75 / 255 = 39, rounded down.
        auto channel = [&](int s) { return (255 - v8(s)) * (255 - k) / 255; };
        return 0xFF000000u | channel(0) << 16 | channel(1) << 8 | channel(2);
    }
    return 0xFF000000u | v8(0) << 16 | v8(1) << 8 | v8(2);
}

// Lossless RGB and grey rows must match exactly; JPEG gets a tolerance of 10 for its loss, and
// CMYK 2 for rounding in the conversion. NothingReachesStderr picks its input by index 2, so the
// order of rows matters.
const TiffInput kTiffInputs[] = {
    {"rgb_none", COMPRESSION_NONE, 8, 3, false, F::Format24bppRgb, 0},
    {"rgb_lzw", COMPRESSION_LZW, 8, 3, false, F::Format24bppRgb, 0},
    {"rgb_deflate", COMPRESSION_ADOBE_DEFLATE, 8, 3, false, F::Format24bppRgb, 0},
    {"rgb_packbits", COMPRESSION_PACKBITS, 8, 3, false, F::Format24bppRgb, 0},
    {"rgb_jpeg", COMPRESSION_JPEG, 8, 3, false, F::Format24bppRgb, 10},
    {"rgb_tiled_lzw", COMPRESSION_LZW, 8, 3, true, F::Format24bppRgb, 0},
    {"rgb_16bit_deflate", COMPRESSION_ADOBE_DEFLATE, 16, 3, false, F::Format24bppRgb, 0},
    {"grey_16bit_lzw", COMPRESSION_LZW, 16, 1, false, F::Format8bppIndexed, 0},
    {"cmyk_lzw", COMPRESSION_LZW, 8, 4, false, F::Format24bppRgb, 2},
};

class TiffInputTest : public ::testing::TestWithParam<TiffInput> {};

TEST_P(TiffInputTest, ReadsAsThePolicySays) {
    const TiffInput& c = GetParam();
    ScratchDir dir;
    MakeTiff(c, dir / "in.tif");
    const Bitmap loaded = Variety::LoadImageFile(dir / "in.tif");
    EXPECT_EQ(loaded.Format(), c.loaded);
    const Bitmap expected = MakeImage(kTw, kTh, F::Format24bppRgb,
                                      [&](int32_t x, int32_t y) { return ExpectedTiff(c, x, y); });
    EXPECT_TRUE(NearPixels(expected, loaded, c.tolerance));
}

INSTANTIATE_TEST_SUITE_P(Files, TiffInputTest, ::testing::ValuesIn(kTiffInputs),
                         [](const auto& param) { return std::string(param.param.name); });

// Collects the output until the command closes it; lines longer than the buffer arrive in pieces
// and are joined again. The status is the wait status from pclose, so 0 means a normal exit with
// code 0, and -1 also stands for a pipe that could not be opened.
std::string RunCommand(const std::string& command, int& status) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    char buffer[4096];
    while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        out += buffer;
    }
    status = pipe != nullptr ? ::pclose(pipe) : -1;
    return out;
}

TEST(Tiff, OutputIsDeflatedWithThePredictorAndReadByTiffinfo) {
    ScratchDir dir;
    Variety::SaveAsImageFile(dir / "out.tif", T::tif, Gradient(64, 48, F::Format32bppArgb));
    int status = -1;
    // Needs tiffinfo on the search path; without it the shell returns a nonzero status and the
    // test fails. Its error output is merged in so that a failure shows it.
    const std::string info = RunCommand("tiffinfo '" + (dir / "out.tif") + "' 2>&1", status);
    EXPECT_EQ(status, 0) << info;
    EXPECT_NE(info.find("Compression Scheme: AdobeDeflate"), std::string::npos) << info;
    EXPECT_NE(info.find("Predictor: horizontal differencing"), std::string::npos) << info;
    EXPECT_NE(info.find("Extra Samples: 1<unassoc-alpha>"), std::string::npos) << info;
}

// libtiff complains about damaged files; the complaint goes into the error, never to stderr.
TEST(Tiff, NothingReachesStderr) {
    ScratchDir dir;
    MakeTiff(kTiffInputs[2], dir / "good.tif");
    Bytes cut = ReadBytes(dir / "good.tif");
    cut.resize(cut.size() * 2 / 3);
    WriteBytes(dir / "cut.tif", cut);
    Bytes noise = ReadBytes(dir / "good.tif");
    // Spares the first 8 bytes, the TIFF header, so the file is still recognised as TIFF while
    // every third byte after it is damaged.
    for (std::size_t i = 8; i < noise.size(); i += 3) {
        noise[i] ^= 0x5A;
    }
    WriteBytes(dir / "noise.tif", noise);

    // Flushed before the switch, so that older buffered text goes to the real stderr and is not
    // counted as a complaint.
    std::fflush(stderr);
    // Keeps the real stderr for restoring. The switch is made on the descriptor, so it catches
    // output written through stdio as well as direct writes to descriptor 2.
    const int saved = ::dup(2);
    const std::string captured = dir / "stderr.txt";
    FILE* sink = std::fopen(captured.c_str(), "w");
    ::dup2(::fileno(sink), 2);
    std::string messages;
    for (const char* name : {"cut.tif", "noise.tif"}) {
        try {
            Variety::LoadImageFile(dir / name);
            messages += std::string(name) + " accepted\n";
        } catch (const Tq::Common::TqException& e) {
            messages += std::string(e.what()) + "\n";
        }
    }
    // Text still buffered must reach the captured file before the descriptor is put back, or the
    // check would miss it.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::fclose(sink);
    EXPECT_EQ(ReadBytes(captured).size(), 0u);
    const std::string cutPath = dir / "cut.tif";
    // The full path can come only from an exception, since the "accepted" text holds the bare
    // name; the cut file must therefore have been refused. Whether noise.tif loads is left open.
    EXPECT_NE(messages.find(cutPath), std::string::npos) << messages;
    EXPECT_NE(messages.find("TIFF"), std::string::npos) << messages;
}

TEST(Gif, TransparentPixelKeepsItsPaletteColour) {
    ScratchDir dir;
    WriteBytes(dir / "t.gif", MakeGif(4, 1, {0x123456, 0xFF8000}, {0, 1, 0, 1}, 0));
    const Bitmap loaded = Variety::LoadImageFile(dir / "t.gif");
    ASSERT_EQ(loaded.Format(), F::Format32bppArgb);
    // Index 0 is the transparent one: alpha is 0, yet the palette's 0x123456 stays in the colour
    // bits instead of becoming black.
    EXPECT_EQ(Argb(loaded, 0, 0), 0x00123456u);
    EXPECT_EQ(Argb(loaded, 1, 0), 0xFFFF8000u);
}

}  // namespace
}  // namespace Tq::Image::Test
