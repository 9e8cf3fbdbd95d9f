/*
 * Follows a bitmap on its way to the screen: its bytes are wrapped as a QImage, fitted to a size
 * with the proportions kept, and painted by a widget that holds on to its scaled results. The
 * wrapping tests compare addresses and strides as well as colours. The widget tests paint only
 * through grab(), so the scale and level counters they read have to be checked after a grab.
 * Two-coloured pictures made by Halves() show whether content ends up on the correct side.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <QApplication>
#include <memory>

#include "app/BitmapImage.h"
#include "app/PictureBox.h"
#include "libs/raster/Bitmap.h"

namespace {

using Tq::Application::FitImage;
using Tq::Application::FitSize;
using Tq::Application::PictureBox;
using Tq::Application::WrapBitmap;
using Tq::Raster::Bitmap;
using Tq::Raster::PixelFormat;

struct WrapCase {
    const char* name;
    PixelFormat format;
    QImage::Format qtFormat;
};

// Test names show the case name.
void PrintTo(const WrapCase& c, std::ostream* os) {
    *os << c.name;
}

// The 24-bit format pairs with BGR888 because its bytes lie blue first, as PutPixel writes them.
const WrapCase wrapCases[] = {
    {"bgr24", PixelFormat::Format24bppRgb, QImage::Format_BGR888},
    {"rgb32", PixelFormat::Format32bppRgb, QImage::Format_RGB32},
    {"argb32", PixelFormat::Format32bppArgb, QImage::Format_ARGB32},
    {"pargb32", PixelFormat::Format32bppPArgb, QImage::Format_ARGB32_Premultiplied},
    {"indexed8", PixelFormat::Format8bppIndexed, QImage::Format_Indexed8},
};

// Writes blue 10, green 20, red 30 (alpha 255) at (x, y); index 7 for the indexed format.
void PutPixel(Bitmap& bmp, int x, int y) {
    // The row start comes from the stride, since 5 pixels of 3 bytes fill 15 bytes and a padded
    // row is longer.
    uint8_t* row = bmp.Bits() + y * bmp.Stride();
    switch (bmp.Format()) {
        case PixelFormat::Format24bppRgb:
            row[3 * x] = 10;
            row[3 * x + 1] = 20;
            row[3 * x + 2] = 30;
            break;
        case PixelFormat::Format8bppIndexed:
            row[x] = 7;
            break;
        // One branch serves the 32-bit formats: at alpha 255 straight and premultiplied colours
        // have the same bytes.
        default:
            row[4 * x] = 10;
            row[4 * x + 1] = 20;
            row[4 * x + 2] = 30;
            row[4 * x + 3] = 255;
            break;
    }
}

class Wrap : public ::testing::TestWithParam<WrapCase> {};

TEST_P(Wrap, SharesThePixelBytes) {
    const WrapCase& c = GetParam();
    Bitmap bmp(5, 3, c.format);  // odd width: rows are padded
    if (c.format == PixelFormat::Format8bppIndexed) {
        std::vector<uint32_t> palette(256, 0xff000000u);
        // Entry 7 is alpha 255, red 30, green 20, blue 10, so index 7 gives the colour that the
        // other formats store directly.
        palette[7] = 0xff1e140au;
        bmp.SetPalette(palette);
    }
    // The last pixel of the last row: a wrong stride or row order would move it.
    PutPixel(bmp, 4, 2);
    const QImage image = WrapBitmap(bmp);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.format(), c.qtFormat);
    EXPECT_EQ(image.size(), QSize(5, 3));
    EXPECT_EQ(image.bytesPerLine(), bmp.Stride());
    // The same address means nothing was copied, so the bitmap must outlive the image. constBits()
    // is used because it never detaches.
    EXPECT_EQ(image.constBits(), bmp.Bits());
    EXPECT_EQ(image.pixel(4, 2), qRgb(30, 20, 10));
}

INSTANTIATE_TEST_SUITE_P(Formats, Wrap, ::testing::ValuesIn(wrapCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(WrapBitmap, NullAndUnshownFormatsGiveANullImage) {
    EXPECT_TRUE(WrapBitmap(Bitmap()).isNull());
    EXPECT_TRUE(WrapBitmap(Bitmap(4, 4, PixelFormat::Format16bppRgb565)).isNull());
}

TEST(WrapBitmap, ShortPaletteShowsBlackBeyondIt) {
    Bitmap bmp(2, 1, PixelFormat::Format8bppIndexed);
    // A palette of one entry, while the second pixel uses index 200. qRgb sets alpha to 255, so
    // that pixel has to come out as opaque black; a plain 0 would not be equal.
    bmp.SetPalette({0xffffffffu});
    bmp.Bits()[0] = 0;
    bmp.Bits()[1] = 200;
    const QImage image = WrapBitmap(bmp);
    EXPECT_EQ(image.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(1, 0), qRgb(0, 0, 0));
}

TEST(FitSize, KeepsProportions) {
    // The smaller ratio decides: 576 / 6000 = 0.096 against 583 / 4000 = 0.146, so the height
    // becomes 4000 * 0.096 = 384.
    EXPECT_EQ(FitSize(QSize(6000, 4000), QSize(576, 583)), QSize(576, 384));
    // Here the height decides: 100 * 583 / 400 = 145.75, rounded to 146.
    EXPECT_EQ(FitSize(QSize(100, 400), QSize(576, 583)), QSize(146, 583));
    EXPECT_EQ(FitSize(QSize(10, 10), QSize(576, 583)), QSize(576, 576));  // enlarged too
    // The exact height would be 0.02; it is held at 1 so that a very flat picture does not vanish.
    EXPECT_EQ(FitSize(QSize(5000, 1), QSize(100, 100)), QSize(100, 1));
    EXPECT_TRUE(FitSize(QSize(10, 10), QSize(0, 50)).isEmpty());
}

// A large image, left half red and right half blue.
Bitmap Halves(int width, int height) {
    Bitmap bmp(width, height, PixelFormat::Format24bppRgb);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = bmp.Bits() + y * bmp.Stride();
        for (int x = 0; x < width; ++x) {
            // Blue is byte 0 and red byte 2. Green is not written, and the colour checks count on
            // it being 0 in a new bitmap.
            row[3 * x] = x < width / 2 ? 0 : 255;
            row[3 * x + 2] = x < width / 2 ? 255 : 0;
        }
    }
    return bmp;
}

TEST(FitImage, LargeImageKeepsItsContent) {
    const Bitmap bmp = Halves(3000, 2000);
    const QImage fit = FitImage(WrapBitmap(bmp), QSize(300, 300));
    ASSERT_EQ(fit.size(), QSize(300, 200));
    // Both samples lie far from column 150, where smoothing may mix red and blue.
    EXPECT_EQ(fit.pixel(20, 100), qRgb(255, 0, 0));
    EXPECT_EQ(fit.pixel(280, 100), qRgb(0, 0, 255));
}

TEST(FitImage, AlphaStaysAlpha) {
    Bitmap bmp(400, 400, PixelFormat::Format32bppArgb);  // all transparent black
    const QImage fit = FitImage(WrapBitmap(bmp), QSize(100, 100));
    ASSERT_EQ(fit.size(), QSize(100, 100));
    EXPECT_TRUE(fit.hasAlphaChannel());
    EXPECT_EQ(qAlpha(fit.pixel(50, 50)), 0);
}

TEST(PictureBox, ScalesOncePerSizeAndImage) {
    PictureBox box;
    box.resize(300, 100);
    auto image = std::make_shared<const Bitmap>(Halves(3000, 1000));
    box.SetImage(image);
    box.grab();
    box.grab();
    EXPECT_EQ(box.ScaleCount(), 1);
    // The fitted picture is 300 x 100 before and after this resize, yet a new scaling is expected:
    // the count follows the widget's size, not the fitted size.
    box.resize(400, 100);
    box.grab();
    EXPECT_EQ(box.ScaleCount(), 2);
    // Switching to another picture of the photo and back (compare, Reset) reuses both.
    auto other = std::make_shared<const Bitmap>(Halves(3000, 1000));
    // With true as second argument the results for the earlier picture are kept, so going back to
    // it below adds no scaling.
    box.SetImage(other, true);
    box.grab();
    EXPECT_EQ(box.ScaleCount(), 3);
    box.SetImage(image, true);
    box.grab();
    EXPECT_EQ(box.ScaleCount(), 3);
    EXPECT_EQ(box.Image(), image);
    // A new photo keeps nothing of the old ones.
    box.SetImage(other);
    // No paint happens between these two calls, so only the last picture is scaled and the count
    // goes from 3 to 4.
    box.SetImage(image);
    box.grab();
    EXPECT_EQ(box.ScaleCount(), 4);
}

// Zoomed out, paints draw from halved levels made once: panning never rescales the photo.
TEST(PictureBox, ZoomedPaintsReuseTheHalvedLevels) {
    PictureBox box;
    box.resize(300, 200);
    auto image = std::make_shared<const Bitmap>(Halves(4000, 2000));
    box.SetImage(image);
    // Halving gives 0.5, then 0.25 of the full size; the next level, 0.125, would be too small for
    // a zoom of 0.2.
    box.SetZoom(0.2);  // drawn from the level halved twice (1000 x 500)
    box.grab();
    EXPECT_EQ(box.LevelBuilds(), 2);
    for (int i = 0; i < 5; ++i) {
        box.SetZoom(0.2, QPointF(10.0 * i, 50));
        box.grab();
    }
    box.SetZoom(0.4);  // the first level, made already
    box.grab();
    EXPECT_EQ(box.LevelBuilds(), 2);
    EXPECT_EQ(box.ScaleCount(), 0);  // nothing fitted

    // The left half of the photo is red, the right half blue: so is the zoomed picture.
    box.SetZoom(0.05);
    const QImage shot = box.grab().toImage();
    const QPointF origin = box.ImageOrigin();
    EXPECT_EQ(shot.pixel((origin + QPointF(40, 50)).toPoint()), qRgb(255, 0, 0));
    EXPECT_EQ(shot.pixel((origin + QPointF(160, 50)).toPoint()), qRgb(0, 0, 255));
}

TEST(PictureBox, CentresTheScaledImage) {
    PictureBox box;
    box.resize(300, 100);
    box.SetImage(std::make_shared<const Bitmap>(Halves(200, 200)));
    const QImage shot = box.grab().toImage();
    // 100 x 100 in the middle: columns 100..199.
    EXPECT_NE(shot.pixel(50, 50), qRgb(255, 0, 0));
    EXPECT_EQ(shot.pixel(110, 50), qRgb(255, 0, 0));
    EXPECT_EQ(shot.pixel(190, 50), qRgb(0, 0, 255));
    EXPECT_NE(shot.pixel(250, 50), qRgb(0, 0, 255));

    box.SetImage(nullptr);
    EXPECT_EQ(box.Image(), nullptr);
    const QImage empty = box.grab().toImage();
    EXPECT_NE(empty.pixel(150, 50), qRgb(255, 0, 0));
}

}  // namespace
