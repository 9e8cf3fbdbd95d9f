// Files written by other encoders (libjpeg, libpng, giflib, Qt) come back in the pixel formats of
// the load policy: greyscale as 8-bit indexed with the grey ramp, colour palettes expanded,
// 16-bit reduced, alpha straight, CMYK converted to the colours it prints.

#include <gtest/gtest.h>
#include <png.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "ImageTestSupport.h"
#include "libs/image/Variety.h"

namespace Tq::Image::Test {
namespace {

// Loads image files made by several encoders and checks the pixel format and the colours that come
// back. A row pairs a function that builds the file with a function that gives the colour wanted
// at x, y; both use the same small formulas, so no reference pictures are stored. The
// parameterised test writes the bytes to a scratch directory, loads them through
// Variety::LoadImageFile and compares both sides as 32-bit ARGB. A second, smaller table does the
// same for CMYK JPEGs, sampling one pixel in the middle of each ink patch.
struct Decoded {
    const char* name;
    // Called inside the test body, so a fixture is encoded when its own row runs and a failing
    // encoder is reported against that row.
    std::function<Bytes()> file;
    PixelFormat format;
    // Alpha is straight, not premultiplied. Rows whose format has no alpha channel return FF in
    // the top byte.
    std::function<uint32_t(int32_t, int32_t)> expected;  // 0xAARRGGBB
    // Handed to NearPixels. It is 0 where the exact value is wanted; the two JPEG rows and the
    // 16-bit grey TIFF allow a small difference.
    int tolerance;
    // Test names and failure output show the row's name, not its bytes.
    friend void PrintTo(const Decoded& c, std::ostream* os) { *os << c.name; }
};

// Width and height differ so that swapped axes show up. The patterns rely on these limits: x * 8
// reaches 248 at x = 31, and a 33rd column would give 256, which no longer fits an 8-bit sample.
constexpr int32_t kW = 32;
constexpr int32_t kH = 24;

// Needs g in 0..255: a larger value would spill into the next channel. Grey(200) is 0xFFC8C8C8.
uint32_t Grey(uint32_t g) {
    return 0xFF000000u | g << 16 | g << 8 | g;
}

// Rounds to the nearest level instead of taking the high byte. 1000 * 255 / 65535 is 3.89 and
// gives 4, while 1000 >> 8 would give 3 and fail a row with tolerance 0.
uint8_t Scale16(uint16_t v) {
    return static_cast<uint8_t>(std::lround(v * 255.0 / 65535.0));
}

// A ramp whose low bytes vary too, so that rounding matters. One step in x adds about 8 levels
// after reduction and one in y about 5. The remainder keeps it in 16 bits: (31, 23) gives 93730,
// which wraps to 28194.
uint16_t Ramp16(int32_t x, int32_t y) {
    return static_cast<uint16_t>((x * 2039 + y * 1327) % 65536);
}

// The order is part of the fixtures: the GIF rows repeat the same four colours as 0xRRGGBB, and
// expected values look them up here by Index4.
const std::vector<uint32_t> kColourPalette = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00};
// Greys in no particular order: indices are not grey levels.
const std::vector<uint32_t> kGreyPalette = {Grey(200), Grey(10), Grey(128), Grey(255)};

// Diagonal bands of 4 x 4 blocks that use indices 0 to 3. Pixel (4, 0) gives 1, (8, 4) gives 3 and
// (12, 4) wraps back to 0.
uint32_t Index4(int32_t x, int32_t y) {
    return static_cast<uint32_t>((x / 4 + y / 4) % 4);
}

// Qt leaves the pixels of a new QImage uninitialised, so `fill` has to set all of them.
QImage QtImage(QImage::Format format, const std::function<void(QImage&)>& fill) {
    QImage image(kW, kH, format);
    fill(image);
    return image;
}

// Encodes in memory with Qt's own writer for `format`, so the file does not come from the library
// under test.
Bytes QtFile(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // ADD_FAILURE rather than ASSERT, which cannot be used in a function that returns a value. The
    // test goes on with whatever bytes were written, and the message tells that the fixture failed
    // first.
    if (!writer.write(image)) {
        ADD_FAILURE() << "Qt could not write the fixture: " << writer.errorString().toStdString();
    }
    return Bytes(bytes.begin(), bytes.end());
}

// A 4-colour indexed image (colour table `palette`, indexes Index4) written by Qt as `format`.
Bytes IndexedFile(const std::vector<uint32_t>& palette, const char* format) {
    return QtFile(QtImage(QImage::Format_Indexed8,
                          [&](QImage& image) {
                              // The table has to be set before the pixels: for an indexed image
                              // setPixel takes an index, and Qt rejects one that lies beyond the
                              // table.
                              image.setColorTable({palette.begin(), palette.end()});
                              for (int y = 0; y < kH; ++y) {
                                  for (int x = 0; x < kW; ++x) {
                                      image.setPixel(x, y, Index4(x, y));
                                  }
                              }
                          }),
                  format);
}

// Rows are independent of each other. When a pattern changes, change it in both functions of its
// row, since one writes the file and the other predicts the result.
const Decoded kCases[] = {
    {"png_palette_colour_4bit",
     [] {
         PngFixture s;
         s.colourType = PNG_COLOR_TYPE_PALETTE;
         s.bitDepth = 4;
         s.palette = kColourPalette;
         // Returns one value per channel of the colour type: here a palette index, further down
         // two values for grey with alpha, three for RGB and four for RGBA.
         s.samples = [](int32_t x, int32_t y) {
             return std::vector<uint16_t>{static_cast<uint16_t>(Index4(x, y))};
         };
         return MakePng(s);
     },
     PixelFormat::Format24bppRgb, [](int32_t x, int32_t y) { return kColourPalette[Index4(x, y)]; },
     0},
    {"png_palette_grey_2bit",
     [] {
         PngFixture s;
         s.colourType = PNG_COLOR_TYPE_PALETTE;
         s.bitDepth = 2;
         // All entries are grey, so the result is 8-bit indexed, yet the stored indices must not
         // be kept: index 0 has to come back as level 200, not as level 0.
         s.palette = kGreyPalette;
         s.samples = [](int32_t x, int32_t y) {
             return std::vector<uint16_t>{static_cast<uint16_t>(Index4(x, y))};
         };
         return MakePng(s);
     },
     PixelFormat::Format8bppIndexed,
     [](int32_t x, int32_t y) { return kGreyPalette[Index4(x, y)]; }, 0},
    {"png_palette_with_alpha",
     [] {
         PngFixture s;
         s.colourType = PNG_COLOR_TYPE_PALETTE;
         // Two of the four entries are not opaque, which is enough for the whole image to become
         // 32-bit ARGB. The expected function repeats this list, so the two have to stay equal.
         s.palette = {0xFFFF0000, 0x4000FF00, 0x00000000, Grey(9)};
         s.samples = [](int32_t x, int32_t y) {
             return std::vector<uint16_t>{static_cast<uint16_t>(Index4(x, y))};
         };
         return MakePng(s);
     },
     PixelFormat::Format32bppArgb,
     [](int32_t x, int32_t y) {
         const uint32_t palette[] = {0xFFFF0000, 0x4000FF00, 0x00000000, Grey(9)};
         return palette[Index4(x, y)];
     },
     0},
    {"png_grey_16bit",
     [] {
         PngFixture s;
         s.colourType = PNG_COLOR_TYPE_GRAY;
         s.bitDepth = 16;
         s.samples = [](int32_t x, int32_t y) { return std::vector<uint16_t>{Ramp16(x, y)}; };
         return MakePng(s);
     },
     PixelFormat::Format8bppIndexed,
     [](int32_t x, int32_t y) { return Grey(Scale16(Ramp16(x, y))); }, 0},
    {"png_grey_1bit",
     [] {
         PngFixture s;
         s.colourType = PNG_COLOR_TYPE_GRAY;
         s.bitDepth = 1;
         s.samples = [](int32_t x, int32_t y) {
             // One-bit samples span the full range when expanded: a sample of 1 has to come back
             // as 255, not as 1.
             return std::vector<uint16_t>{static_cast<uint16_t>((x + y) % 2)};
         };
         return MakePng(s);
     },
     PixelFormat::Format8bppIndexed,
     [](int32_t x, int32_t y) { return Grey((x + y) % 2 == 1 ? 255 : 0); }, 0},
    {"png_grey_with_transparent_level",
     [] {
         PngFixture s;
         s.colourType = PNG_COLOR_TYPE_GRAY;
         // Declares grey level 0 transparent. Samples are x * 8, so only column 0 matches and the
         // other columns stay opaque.
         s.trnsGrey = 0;
         s.samples = [](int32_t x, int32_t) {
             return std::vector<uint16_t>{static_cast<uint16_t>(x * 8)};
         };
         return MakePng(s);
     },
     PixelFormat::Format32bppArgb,
     [](int32_t x, int32_t) {
         const auto g = static_cast<uint32_t>(x * 8);
         return x == 0 ? (g << 16 | g << 8 | g) : Grey(g);
     },
     0},
    {"png_grey_alpha",
     [] {
         PngFixture s;
         s.colourType = PNG_COLOR_TYPE_GRAY_ALPHA;
         s.samples = [](int32_t x, int32_t y) {
             // The alpha, y * 10, runs from 0 to 230 independently of the grey. Premultiplied
             // output would darken the grey in the upper rows and fail at tolerance 0.
             return std::vector<uint16_t>{static_cast<uint16_t>(x * 8),
                                          static_cast<uint16_t>(y * 10)};
         };
         return MakePng(s);
     },
     PixelFormat::Format32bppArgb,
     [](int32_t x, int32_t y) {
         const auto g = static_cast<uint32_t>(x * 8);
         return static_cast<uint32_t>(y * 10) << 24 | g << 16 | g << 8 | g;
     },
     0},
    {"png_rgb_16bit",
     [] {
         PngFixture s;
         s.colourType = PNG_COLOR_TYPE_RGB;
         s.bitDepth = 16;
         s.samples = [](int32_t x, int32_t y) {
             // The three channels use different ramps, so a swapped channel order cannot pass
             // unnoticed.
             return std::vector<uint16_t>{Ramp16(x, y), Ramp16(y, x), Ramp16(x + 5, y + 3)};
         };
         return MakePng(s);
     },
     PixelFormat::Format24bppRgb,
     [](int32_t x, int32_t y) {
         return 0xFF000000u | uint32_t{Scale16(Ramp16(x, y))} << 16 |
                uint32_t{Scale16(Ramp16(y, x))} << 8 | Scale16(Ramp16(x + 5, y + 3));
     },
     0},
    {"png_rgba_16bit",
     [] {
         PngFixture s;
         s.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
         s.bitDepth = 16;
         s.samples = [](int32_t x, int32_t y) {
             // Alpha is y * 2800, at most 64400 in the last row, so the cast loses nothing. Row 1
             // has alpha 2800, which reduces to 11; the constant 1000 reduces to 4 and 65535 to
             // 255.
             return std::vector<uint16_t>{Ramp16(x, y), 1000, 65535,
                                          static_cast<uint16_t>(y * 2800)};
         };
         return MakePng(s);
     },
     PixelFormat::Format32bppArgb,
     [](int32_t x, int32_t y) {
         return uint32_t{Scale16(static_cast<uint16_t>(y * 2800))} << 24 |
                uint32_t{Scale16(Ramp16(x, y))} << 16 | uint32_t{Scale16(1000)} << 8 | 255u;
     },
     0},
    {"png_rgb_interlaced",
     [] {
         PngFixture s;
         s.colourType = PNG_COLOR_TYPE_RGB;
         // Adam7 spreads the pixels over seven passes. The colours depend on x and y, so a pixel
         // put back in the wrong place shows as a wrong colour.
         s.interlaced = true;
         s.samples = [](int32_t x, int32_t y) {
             return std::vector<uint16_t>{static_cast<uint16_t>(x * 7),
                                          static_cast<uint16_t>(y * 9),
                                          static_cast<uint16_t>((x * y) % 256)};
         };
         return MakePng(s);
     },
     PixelFormat::Format24bppRgb,
     [](int32_t x, int32_t y) {
         return 0xFF000000u | static_cast<uint32_t>(x * 7) << 16 |
                static_cast<uint32_t>(y * 9) << 8 | static_cast<uint32_t>((x * y) % 256);
     },
     0},
    {"gif_colour_palette",
     [] {
         // Indices run row by row from the top, kW * kH of them, in the same pattern the expected
         // function uses.
         std::vector<uint8_t> indices;
         for (int32_t y = 0; y < kH; ++y) {
             for (int32_t x = 0; x < kW; ++x) {
                 indices.push_back(static_cast<uint8_t>(Index4(x, y)));
             }
         }
         return MakeGif(kW, kH, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00}, indices);
     },
     PixelFormat::Format24bppRgb, [](int32_t x, int32_t y) { return kColourPalette[Index4(x, y)]; },
     0},
    {"gif_grey_palette",
     [] {
         std::vector<uint8_t> indices;
         for (int32_t y = 0; y < kH; ++y) {
             for (int32_t x = 0; x < kW; ++x) {
                 indices.push_back(static_cast<uint8_t>(Index4(x, y)));
             }
         }
         // The greys of kGreyPalette without alpha: C8 is 200, 0A is 10 and 80 is 128. The
         // expected function can therefore use kGreyPalette.
         return MakeGif(kW, kH, {0xC8C8C8, 0x0A0A0A, 0x808080, 0xFFFFFF}, indices);
     },
     PixelFormat::Format8bppIndexed,
     [](int32_t x, int32_t y) { return kGreyPalette[Index4(x, y)]; }, 0},
    {"gif_transparent_index",
     [] {
         std::vector<uint8_t> indices;
         for (int32_t y = 0; y < kH; ++y) {
             for (int32_t x = 0; x < kW; ++x) {
                 indices.push_back(static_cast<uint8_t>(Index4(x, y)));
             }
         }
         // The last argument makes index 2 transparent. Those blocks are expected as 0, so the
         // blue of entry 2 never appears in the result.
         return MakeGif(kW, kH, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00}, indices, 2);
     },
     PixelFormat::Format32bppArgb,
     [](int32_t x, int32_t y) { return Index4(x, y) == 2 ? 0u : kColourPalette[Index4(x, y)]; }, 0},
    {"jpeg_grey",
     [] {
         JpegFixture s;
         s.components = 1;
         // With one component the function returns a grey level, not 0xRRGGBB. The ramp is smooth
         // and stays between 60 and 184, so lossy coding moves it little and clips nothing.
         s.colour = [](int32_t x, int32_t) { return static_cast<uint32_t>(60 + x * 4); };
         return MakeJpeg(s);
     },
     PixelFormat::Format8bppIndexed,
     [](int32_t x, int32_t) { return Grey(static_cast<uint32_t>(60 + x * 4)); }, 3},
    {"jpeg_progressive",
     [] {
         JpegFixture s;
         s.progressive = true;
         s.colour = [](int32_t x, int32_t y) {
             // Red runs from 40 to 133, green from 50 to 119, and blue stays at 150: gentle slopes
             // that keep the JPEG error within the tolerance of 4.
             return static_cast<uint32_t>(40 + x * 3) << 16 |
                    static_cast<uint32_t>(50 + y * 3) << 8 | 150u;
         };
         return MakeJpeg(s);
     },
     PixelFormat::Format24bppRgb,
     [](int32_t x, int32_t y) {
         return 0xFF000000u | static_cast<uint32_t>(40 + x * 3) << 16 |
                static_cast<uint32_t>(50 + y * 3) << 8 | 150u;
     },
     4},
    {"tiff_rgba_16bit",
     [] {
         return QtFile(
             QtImage(QImage::Format_RGBA64,
                     [](QImage& image) {
                         for (int y = 0; y < kH; ++y) {
                             for (int x = 0; x < kW; ++x) {
                                 // The alpha is fully opaque everywhere, yet the row expects
                                 // 32-bit ARGB: for this file the alpha channel's presence
                                 // decides, not its values.
                                 image.setPixelColor(
                                     x, y, QColor::fromRgba64(Ramp16(x, y), 4000, 60000, 65535));
                             }
                         }
                     }),
             "tiff");
     },
     PixelFormat::Format32bppArgb,
     [](int32_t x, int32_t y) {
         // By Scale16, 4000 becomes 16 and 60000 becomes 233.
         return 0xFF000000u | uint32_t{Scale16(Ramp16(x, y))} << 16 | uint32_t{Scale16(4000)} << 8 |
                Scale16(60000);
     },
     0},
    {"tiff_grey_16bit",
     [] {
         return QtFile(QtImage(QImage::Format_Grayscale16,
                               [](QImage& image) {
                                   for (int y = 0; y < kH; ++y) {
                                       // Rows are written through scanLine because setPixel has no
                                       // 16-bit grey value to take. Going row by row also respects
                                       // the padding Qt may put at the end of a line.
                                       auto* row = reinterpret_cast<quint16*>(image.scanLine(y));
                                       for (int x = 0; x < kW; ++x) {
                                           row[x] = Ramp16(x, y);
                                       }
                                   }
                               }),
                       "tiff");
     },
     PixelFormat::Format8bppIndexed,
     [](int32_t x, int32_t y) { return Grey(Scale16(Ramp16(x, y))); }, 1},
    {"tiff_colour_palette", [] { return IndexedFile(kColourPalette, "tiff"); },
     PixelFormat::Format24bppRgb, [](int32_t x, int32_t y) { return kColourPalette[Index4(x, y)]; },
     0},
    {"tiff_mono",
     [] {
         return QtFile(QtImage(QImage::Format_Mono,
                               [](QImage& image) {
                                   // Fixes the meaning of the bits: 0 is black and 1 is white,
                                   // which the expected function relies on.
                                   image.setColorTable({0xFF000000, 0xFFFFFFFF});
                                   for (int y = 0; y < kH; ++y) {
                                       for (int x = 0; x < kW; ++x) {
                                           // Runs of three pixels that shift phase on each row.
                                           // Three does not divide eight, so the runs cross byte
                                           // borders and a wrong bit order shows.
                                           image.setPixel(x, y, static_cast<uint>((x / 3 + y) % 2));
                                       }
                                   }
                               }),
                       "tiff");
     },
     PixelFormat::Format8bppIndexed,
     [](int32_t x, int32_t y) { return Grey((x / 3 + y) % 2 == 1 ? 255 : 0); }, 0},
    {"bmp_colour_palette", [] { return IndexedFile(kColourPalette, "bmp"); },
     PixelFormat::Format24bppRgb, [](int32_t x, int32_t y) { return kColourPalette[Index4(x, y)]; },
     0},
    {"bmp_grey_palette", [] { return IndexedFile(kGreyPalette, "bmp"); },
     PixelFormat::Format8bppIndexed,
     [](int32_t x, int32_t y) { return kGreyPalette[Index4(x, y)]; }, 0},
};

class DecodePolicyTest : public ::testing::TestWithParam<Decoded> {};

TEST_P(DecodePolicyTest, GivesThePolicyFormat) {
    const Decoded& c = GetParam();
    ScratchDir dir;
    // The name's extension says nothing: the content decides.
    const std::string path = dir / "input.dat";
    WriteBytes(path, c.file());
    const Bitmap loaded = Variety::LoadImageFile(path);
    // Not fatal, so that a wrong format is still followed by the pixel comparison, which tells
    // more about what went wrong.
    EXPECT_EQ(loaded.Format(), c.format);
    if (loaded.Format() == PixelFormat::Format8bppIndexed) {
        // Only with the plain grey ramp is an index the same as a grey level, which is what
        // callers of the indexed format count on.
        EXPECT_EQ(loaded.Palette(), Bitmap::GreyRamp(PixelFormat::Format8bppIndexed));
    }
    // Both sides are rebuilt as 32-bit ARGB, so one comparison serves indexed, 24-bit and 32-bit
    // results alike.
    const Bitmap expected =
        MakeImage(kW, kH, PixelFormat::Format32bppArgb, [&](int32_t x, int32_t y) {
            const uint32_t v = c.expected(x, y);
            // Zero alpha is folded to 0 here and in `actual` alike. Row 0 of png_grey_alpha, for
            // example, has greys up to 248 under alpha 0 and compares as all zero.
            return (v >> 24) == 0 ? 0u : v;
        });
    const Bitmap actual =
        MakeImage(kW, kH, PixelFormat::Format32bppArgb, [&](int32_t x, int32_t y) {
            const uint32_t v = Argb(loaded, x, y);
            return (v >> 24) == 0 ? 0u : v;  // a transparent pixel's colour is not compared
        });
    EXPECT_TRUE(NearPixels(expected, actual, c.tolerance));
}

// Row names become test names, so they have to be unique and made of letters, digits and
// underscores only.
INSTANTIATE_TEST_SUITE_P(Files, DecodePolicyTest, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

// CMYK JPEG: patches of known inks come back as the colours they print, whether the inks are
// stored plainly, inverted with Adobe's marker, or as YCCK.
struct CmykCase {
    const char* name;
    bool adobe;
    bool ycck;
    // Test names and failure output show the row's name, not its bytes.
    friend void PrintTo(const CmykCase& c, std::ostream* os) { *os << c.name; }
};

class CmykJpegTest : public ::testing::TestWithParam<CmykCase> {};

TEST_P(CmykJpegTest, InksBecomeTheirColours) {
    // Inks 0xCCMMYYKK per 16 x 16 patch, and the colour each prints.
    const uint32_t inks[] = {0xFF000000, 0x00FFFF00, 0x00000080, 0x00000000};
    // Full cyan leaves green and blue; magenta with yellow leaves red; black ink 0x80 leaves 255 -
    // 128 = 127, or 7F; no ink is white paper.
    const uint32_t colours[] = {0xFF00FFFF, 0xFFFF0000, 0xFF7F7F7F, 0xFFFFFFFF};
    JpegFixture s;
    s.width = 64;
    s.height = 16;
    s.components = 4;
    s.adobe = GetParam().adobe;
    s.ycck = GetParam().ycck;
    // The profile is attached so that the last check has something to find if the loader keeps it.
    s.icc = MakeIcc("CMYK");
    // Patches are 16 pixels wide, a multiple of the JPEG block size, so no block mixes two inks.
    // Captures `inks` by reference, which is fine as MakeJpeg runs within this scope.
    s.colour = [&](int32_t x, int32_t) { return inks[x / 16]; };
    ScratchDir dir;
    WriteBytes(dir / "cmyk.jpg", MakeJpeg(s));
    const Bitmap loaded = Variety::LoadImageFile(dir / "cmyk.jpg");
    // Fatal, because the patch colours are only worth comparing once the ink channels have become
    // RGB.
    ASSERT_EQ(loaded.Format(), PixelFormat::Format24bppRgb);
    for (int patch = 0; patch < 4; ++patch) {
        const Bitmap expected = MakeImage(1, 1, PixelFormat::Format24bppRgb,
                                          [&](int32_t, int32_t) { return colours[patch]; });
        const Bitmap actual = MakeImage(1, 1, PixelFormat::Format24bppRgb, [&](int32_t, int32_t) {
            // Reads the centre of the patch, away from its edges: patch 1 is sampled at (24, 8).
            return Argb(loaded, patch * 16 + 8, 8);
        });
        EXPECT_TRUE(NearPixels(expected, actual, 6)) << "patch " << patch;
    }
    // The pixels are RGB now: the CMYK profile no longer describes them.
    EXPECT_TRUE(loaded.Metadata() == nullptr || loaded.Metadata()->icc.empty());
}

// YCCK appears only together with the marker, since the marker's transform flag is what tells a
// decoder that four components are YCCK and not CMYK.
INSTANTIATE_TEST_SUITE_P(Storage, CmykJpegTest,
                         ::testing::Values(CmykCase{"plain", false, false},
                                           CmykCase{"adobe_inverted", true, false},
                                           CmykCase{"adobe_ycck", true, true}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace Tq::Image::Test
