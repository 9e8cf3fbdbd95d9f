// A 16-bit photo in the window: shown through its 8-bit copy, enhanced there, and saved at 16 bits
// by PNG (the curve of the method read at 16 bits), at 8 bits by JPEG.

#include <gtest/gtest.h>

#include <QPushButton>
#include <cstdint>
#include <cstdlib>

#include "ViewerTestSupport.h"
#include "libs/image/pixel/HighDepth.h"

namespace Tq::Test {
namespace {

Bitmap Ramp48(int32_t width, int32_t height) {
    Bitmap bmp(width, height, PixelFormat::Format48bppRgb);
    for (int32_t y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(bmp.Bits() + y * bmp.Stride());
        for (int32_t x = 0; x < width; ++x) {
            // Whole 8-bit levels (v * 257), so that the window's 8-bit copy is exact and its
            // result comparable within the last rounding.
            const int v = 35 + x + y;
            row[3 * x] = static_cast<uint16_t>(v / 2 * 257);
            row[3 * x + 1] = static_cast<uint16_t>(v * 3 / 4 * 257);
            row[3 * x + 2] = static_cast<uint16_t>(v * 257);
        }
    }
    return bmp;
}

TEST_F(ViewerTest, SixteenBitPhotoIsSavedAtSixteenBitsWhereTheFormatHoldsThem) {
    const QString photo = Write(QStringLiteral("wide.png"), Ramp48(64, 24));
    ASSERT_TRUE(viewer->LoadBitmap(photo));
    ASSERT_NE(Shown(), nullptr);
    EXPECT_EQ(Shown()->Format(), PixelFormat::Format24bppRgb);
    Choose(Radio("rdoOutputFullRange"));
    Button("btnLumora")->click();
    ASSERT_TRUE(SaveEnabled());
    const Bitmap shown = *Shown();

    const QString png = dir.filePath(QStringLiteral("out.png"));
    prompts.saveAnswers.push_back({png, 1});
    Button("btnSaveAsImageFile")->click();
    Tq::Image::LoadOptions wide;
    wide.highDepth = true;
    const Bitmap saved = Tq::Image::Variety::LoadImageFile(png.toStdString(), wide);
    ASSERT_EQ(saved.Format(), PixelFormat::Format48bppRgb);
    // The 16-bit result, rounded, is the window's 8-bit result within one level.
    const Bitmap reduced = Tq::Image::ReduceToEightBits(saved, false);
    // Read between the curve's levels, the result has samples between the 8-bit levels.
    bool between = false;
    for (int32_t y = 0; y < shown.Height(); ++y) {
        for (int32_t i = 0; i < shown.Width() * 3; ++i) {
            ASSERT_LE(std::abs(reduced.Bits()[y * reduced.Stride() + i] -
                               shown.Bits()[y * shown.Stride() + i]),
                      1)
                << i << "," << y;
            const uint16_t sample =
                reinterpret_cast<const uint16_t*>(saved.Bits() + y * saved.Stride())[i];
            between = between || sample % 257 != 0;
        }
    }
    EXPECT_TRUE(between);

    const QString jpg = dir.filePath(QStringLiteral("out.jpg"));
    prompts.saveAnswers.push_back({jpg, 0});
    Button("btnSaveAsImageFile")->click();
    EXPECT_FALSE(Tq::Raster::IsHighDepth(
        Tq::Image::Variety::LoadImageFile(jpg.toStdString(), wide).Format()));
    EXPECT_TRUE(prompts.errors.empty());
}

}  // namespace
}  // namespace Tq::Test
