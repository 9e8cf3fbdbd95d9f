// EXIF orientation: the pixels are turned upright on load (JPEG and PNG by our code, TIFF by Qt),
// and the EXIF carried with them then says "normal".

#include <gtest/gtest.h>

#include <png.h>
#include <ostream>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <string>

#include "ImageTestSupport.h"
#include "libs/image/Variety.h"
#include "libs/image/metadata/MetadataBlocks.h"
#include "libs/image/pixel/PixelOps.h"

namespace Tq::Image::Test {
namespace {

// Where stored pixel (c, r) of a w x h image shows, from the EXIF definition of each value:
// the visual side that row 0 and column 0 lie on.
struct Placement {
    // A position in the turned image, so for orientations 5 to 8 x runs to h - 1 and y to w - 1.
    int32_t x, y;
};

// Works from two table lookups alone and shares nothing with ApplyOrientation, so the tests have
// an independent answer to compare with. For orientation 6 with w = 20 and h = 12, row 0 lies on
// the right and column 0 on top, so stored (0, 0) shows at (11, 0) and stored (19, 0) at (11, 19).
Placement Shown(int orientation, int32_t c, int32_t r, int32_t w, int32_t h) {
    enum Side { top, bottom, left, right };
    // Indexed directly by the EXIF value; entry 0 repeats entry 1 only to fill the slot. There is
    // no bounds check, so the orientation must be 0 to 8.
    static constexpr Side kRow0[] = {top, top, top, bottom, bottom, left, right, right, left};
    static constexpr Side kColumn0[] = {left, left, right, right, left, top, top, bottom, bottom};
    const Side row0 = kRow0[orientation];
    const Side column0 = kColumn0[orientation];
    // Row 0 stays horizontal here: the axes are kept and at most mirrored.
    if (row0 == top || row0 == bottom) {
        return {column0 == left ? c : w - 1 - c, row0 == top ? r : h - 1 - r};
    }
    // Row 0 has become a vertical side, so the stored row gives x and the stored column gives y.
    return {row0 == left ? r : h - 1 - r, column0 == top ? c : w - 1 - c};
}

// 37 and 53 are odd, so red does not repeat within 256 columns nor green within 256 rows, and a
// misplaced pixel cannot pass for the right one. Pixel (1, 1) gives 0xFF303C01.
uint32_t Distinct(int32_t x, int32_t y) {
    return 0xFF000000u | static_cast<uint32_t>(x * 37 + 11) % 256 << 16 |
           static_cast<uint32_t>(y * 53 + 7) % 256 << 8 | static_cast<uint32_t>(x * y) % 256;
}

struct OrientCase {
    PixelFormat format;
    int32_t w, h;
    // GoogleTest finds this by argument-dependent lookup and prints the case readably when a test
    // fails.
    friend void PrintTo(const OrientCase& c, std::ostream* os) {
        *os << Tq::Test::FormatName(c.format) << " " << c.w << "x" << c.h;
    }
};

class ApplyOrientationTest : public ::testing::TestWithParam<OrientCase> {};

TEST_P(ApplyOrientationTest, EveryValueMatchesTheDefinition) {
    const auto [format, w, h] = GetParam();
    const Bitmap source = MakeImage(w, h, format, Distinct);
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE("orientation " + std::to_string(orientation));
        // ApplyOrientation changes its argument, so each orientation starts again from the
        // unturned source.
        Bitmap turned = source;
        Detail::ApplyOrientation(turned, orientation);
        const bool quarter = orientation >= 5;
        ASSERT_EQ(turned.Width(), quarter ? h : w);
        ASSERT_EQ(turned.Height(), quarter ? w : h);
        ASSERT_EQ(turned.Format(), format);
        EXPECT_EQ(turned.Palette(), source.Palette());
        // Ends both loops at the first wrong pixel, so a bad turn reports one position instead of
        // thousands.
        bool same = true;
        for (int32_t r = 0; r < h && same; ++r) {
            for (int32_t c = 0; c < w && same; ++c) {
                const Placement p = Shown(orientation, c, r, w, h);
                // Shown maps stored pixels one to one, so together with the size checks this
                // covers the whole turned image.
                same = Argb(turned, p.x, p.y) == Argb(source, c, r);
                EXPECT_TRUE(same) << "stored (" << c << ", " << r << ") should show at (" << p.x
                                  << ", " << p.y << ")";
            }
        }
    }
}

// Sizes that are not multiples of the 64-pixel tiles, odd heights for the in-place half turn.
INSTANTIATE_TEST_SUITE_P(Formats, ApplyOrientationTest,
                         ::testing::Values(OrientCase{PixelFormat::Format8bppIndexed, 3, 2},
                                           OrientCase{PixelFormat::Format24bppRgb, 5, 3},
                                           OrientCase{PixelFormat::Format32bppArgb, 4, 7},
                                           OrientCase{PixelFormat::Format24bppRgb, 131, 67},
                                           OrientCase{PixelFormat::Format8bppIndexed, 70, 129},
                                           OrientCase{PixelFormat::Format32bppRgb, 1, 1}));

// Four flat quadrants, so that lossy coding cannot blur which one went where.
constexpr uint32_t kQuadrants[2][2] = {{0xFFE02020, 0xFF20E020}, {0xFF2020E0, 0xFFE0E020}};

// Integer division picks the half: with w = 48, x = 23 gives 0 and x = 24 gives 1. x and y must
// lie inside the image, since x = w would index past the table.
uint32_t Quadrant(int32_t x, int32_t y, int32_t w, int32_t h) {
    return kQuadrants[y * 2 / h][x * 2 / w];
}

// Checks the middle of each quadrant of the upright image and the EXIF it carries.
void ExpectUpright(const Bitmap& loaded, int orientation, int32_t w, int32_t h, int tolerance) {
    const bool quarter = orientation >= 5;
    // A failed ASSERT leaves only this helper; the calling test carries on after it.
    ASSERT_EQ(loaded.Width(), quarter ? h : w);
    ASSERT_EQ(loaded.Height(), quarter ? w : h);
    for (int qr = 0; qr < 2; ++qr) {
        for (int qc = 0; qc < 2; ++qc) {
            // The quadrant's middle in the stored image, and where it shows.
            const int32_t c = qc * w / 2 + w / 4;
            const int32_t r = qr * h / 2 + h / 4;
            // With w = 48, h = 32 and orientation 6, the lower right quadrant's middle (36, 24)
            // shows at (7, 36).
            const Placement p = Shown(orientation, c, r, w, h);
            // One-pixel images let NearPixels apply its tolerance to a single sample, far from the
            // blurred quadrant borders.
            const Bitmap expected = MakeImage(1, 1, PixelFormat::Format24bppRgb,
                                              [&](int32_t, int32_t) { return kQuadrants[qr][qc]; });
            const Bitmap actual =
                MakeImage(1, 1, PixelFormat::Format24bppRgb,
                          [&](int32_t, int32_t) { return Argb(loaded, p.x, p.y); });
            EXPECT_TRUE(NearPixels(expected, actual, tolerance))
                << "quadrant (" << qc << ", " << qr << ")";
        }
    }
}

class JpegOrientationTest : public ::testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(JpegOrientationTest, TurnedUprightAndTagReset) {
    const auto [orientation, bigEndian] = GetParam();
    // The sides differ, so a missing quarter turn already fails the size check.
    constexpr int32_t w = 48, h = 32;
    JpegFixture s;
    s.width = w;
    s.height = h;
    // The mask drops the alpha byte, which JPEG cannot hold.
    s.colour = [](int32_t x, int32_t y) { return Quadrant(x, y, w, h) & 0xFFFFFF; };
    s.exif = MakeExif(orientation, bigEndian, w, h);
    ScratchDir dir;
    WriteBytes(dir / "photo.jpg", MakeJpeg(s));
    const Bitmap loaded = Variety::LoadImageFile(dir / "photo.jpg");
    ExpectUpright(loaded, orientation, w, h, 12);

    ASSERT_TRUE(loaded.Metadata() != nullptr);
    const Detail::Bytes& exif = loaded.Metadata()->exif;
    EXPECT_EQ(Detail::ExifOrientation(exif), 1);
    // The rest of the block travels on.
    EXPECT_NE(std::string(exif.begin(), exif.end()).find("LumoraTest"), std::string::npos);
    // Pixel dimensions follow the turn.
    const Detail::Bytes expected =
        Detail::UprightExif(s.exif, loaded.Width(), loaded.Height(), orientation != 1);
    // For orientation 6 the expected block is built with 32, 48 and true, for orientation 1 with
    // 48, 32 and false.
    EXPECT_EQ(exif, expected);

    // Written again, the file is upright with orientation 1 and reads back unturned.
    Variety::SaveAsImageFile(dir / "again.jpg", ImageFileType::jpg, loaded);
    const Bitmap again = Variety::LoadImageFile(dir / "again.jpg");
    // An orientation tag of 5 to 8 left in the saved file would swap the sides here; 2 to 4 keep
    // the size and show only in the samples below.
    ASSERT_EQ(again.Width(), loaded.Width());
    ASSERT_EQ(again.Height(), loaded.Height());
    // The quarter points fall in the middle of the four quadrants.
    for (const int32_t y : {loaded.Height() / 4, loaded.Height() * 3 / 4}) {
        for (const int32_t x : {loaded.Width() / 4, loaded.Width() * 3 / 4}) {
            const Bitmap before = MakeImage(1, 1, PixelFormat::Format24bppRgb,
                                            [&](int32_t, int32_t) { return Argb(loaded, x, y); });
            const Bitmap after = MakeImage(1, 1, PixelFormat::Format24bppRgb,
                                           [&](int32_t, int32_t) { return Argb(again, x, y); });
            // Compared with the first decoded image, not with kQuadrants, so the tolerance has to
            // cover only the second JPEG coding.
            EXPECT_TRUE(NearPixels(before, after, 12)) << "at (" << x << ", " << y << ")";
        }
    }
}

// Range leaves out its end, so this makes 8 orientations times 2 byte orders, 16 tests.
INSTANTIATE_TEST_SUITE_P(Values, JpegOrientationTest,
                         ::testing::Combine(::testing::Range(1, 9), ::testing::Bool()),
                         [](const auto& param) {
                             // GoogleTest needs unique names of letters, digits and underscores,
                             // such as orientation6_big_endian.
                             return "orientation" + std::to_string(std::get<0>(param.param)) +
                                    (std::get<1>(param.param) ? "_big_endian" : "_little_endian");
                         });

TEST(Orientation, PngExifChunkIsApplied) {
    constexpr int32_t w = 20, h = 12;
    PngFixture s;
    s.width = w;
    s.height = h;
    s.colourType = PNG_COLOR_TYPE_RGB;
    s.exif = MakeExif(6, false, w, h);
    s.samples = [](int32_t x, int32_t y) {
        const uint32_t c = Quadrant(x, y, w, h);
        // Samples go in red, green, blue order to match the colour type: 0xFFE02020 becomes 224,
        // 32, 32.
        return std::vector<uint16_t>{static_cast<uint16_t>((c >> 16) & 0xFF),
                                     static_cast<uint16_t>((c >> 8) & 0xFF),
                                     static_cast<uint16_t>(c & 0xFF)};
    };
    ScratchDir dir;
    WriteBytes(dir / "turned.png", MakePng(s));
    const Bitmap loaded = Variety::LoadImageFile(dir / "turned.png");
    // PNG is lossless, so the colours must match exactly.
    ExpectUpright(loaded, 6, w, h, 0);
    ASSERT_TRUE(loaded.Metadata() != nullptr);
    EXPECT_EQ(Detail::ExifOrientation(loaded.Metadata()->exif), 1);
}

TEST(Orientation, TiffOrientationTagIsApplied) {
    constexpr int32_t w = 20, h = 12;
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // QRgb has the same 0xAARRGGBB layout as Quadrant's result, so no conversion is
            // needed.
            image.setPixel(x, y, Quadrant(x, y, w, h));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A buffer has no file extension to tell the format by, so it is named here.
    QImageWriter writer(&buffer, "tiff");
    // Qt stores the turn as the TIFF Orientation tag (6: turn clockwise to show).
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    // Fails when Qt has no TIFF plugin to write with.
    ASSERT_TRUE(writer.write(image));
    ScratchDir dir;
    WriteBytes(dir / "turned.tif", Bytes(bytes.begin(), bytes.end()));
    const Bitmap loaded = Variety::LoadImageFile(dir / "turned.tif");
    // The size passed is the stored 20 x 12; the loaded image must be 12 x 20.
    ExpectUpright(loaded, 6, w, h, 0);
}

}  // namespace
}  // namespace Tq::Image::Test
