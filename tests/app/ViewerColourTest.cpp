#include <gtest/gtest.h>
#include <lcms2.h>

#include <QAction>
#include <cstdlib>
#include <memory>
#include <vector>

#include "ViewerTestSupport.h"

namespace Tq::Test {
namespace {

// Adobe RGB (1998): its primaries, D65 white and a pure power curve of 563/256.
std::vector<uint8_t> AdobeRgbProfile() {
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 563.0 / 256.0);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// Saturated colours, where Adobe RGB and sRGB differ most, and greys, where they agree.
Bitmap Colours(int width, int height) {
    Bitmap bmp(width, height, PixelFormat::Format24bppRgb);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = bmp.Bits() + static_cast<std::ptrdiff_t>(y) * bmp.Stride();
        for (int x = 0; x < width; ++x) {
            const int v = 40 + 200 * x / (width - 1);
            const int band = y * 4 / height;
            row[3 * x] = static_cast<uint8_t>(band == 0 ? 30 : band == 1 ? v : v / 3);
            row[3 * x + 1] = static_cast<uint8_t>(band == 2 ? v : band == 3 ? v : 40);
            row[3 * x + 2] = static_cast<uint8_t>(band == 0 ? v : band == 3 ? v : 50);
        }
    }
    return bmp;
}

// The decoded bytes converted by lcms2 from `icc` to sRGB, as the reference.
Bitmap ToSrgbWithLcms(const Bitmap& decoded, const std::vector<uint8_t>& icc) {
    cmsHPROFILE source =
        cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform =
        cmsCreateTransform(source, TYPE_BGR_8, srgb, TYPE_BGR_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    Bitmap out(decoded.Width(), decoded.Height(), PixelFormat::Format24bppRgb);
    for (int y = 0; y < decoded.Height(); ++y) {
        cmsDoTransform(transform,
                       decoded.Bits() + static_cast<std::ptrdiff_t>(y) * decoded.Stride(),
                       out.Bits() + static_cast<std::ptrdiff_t>(y) * out.Stride(),
                       static_cast<cmsUInt32Number>(decoded.Width()));
    }
    cmsDeleteTransform(transform);
    cmsCloseProfile(srgb);
    cmsCloseProfile(source);
    return out;
}

int ChannelDistance(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b))});
}

// An Adobe RGB photo shows as lcms2 converts it to sRGB; the image itself stays as decoded.
TEST_F(ViewerTest, AdobeRgbJpegShowsInSrgbLikeLcms) {
    const std::vector<uint8_t> icc = AdobeRgbProfile();
    Bitmap photo = Colours(96, 64);
    auto metadata = std::make_shared<Tq::Raster::ImageMetadata>();
    metadata->icc = icc;
    photo.SetMetadata(metadata);
    const QString path = dir.filePath(QStringLiteral("adobe.jpg"));
    Tq::Image::Variety::SaveAsImageFile(path.toStdString(), Tq::Image::ImageFileType::jpg, photo);

    const Bitmap decoded = Tq::Image::Variety::LoadImageFile(path.toStdString());
    ASSERT_TRUE(decoded.Metadata() && decoded.Metadata()->icc == icc) << "profile not kept";
    const Bitmap expected = ToSrgbWithLcms(decoded, icc);

    viewer->resize(900, 650);
    viewer->show();
    ASSERT_TRUE(viewer->LoadBitmap(path));
    Find<QAction>("itmActualSize")->trigger();
    const QImage drawn = Picture()->grab().toImage();
    const QPoint origin = Picture()->ImageOrigin().toPoint();
    const QImage wanted = Tq::Application::WrapBitmap(expected);
    const QImage raw = Tq::Application::WrapBitmap(decoded);
    int worst = 0;
    int differsFromRaw = 0;
    for (int y = 0; y < decoded.Height(); ++y) {
        for (int x = 0; x < decoded.Width(); ++x) {
            const QRgb shown = drawn.pixel(origin + QPoint(x, y));
            worst = std::max(worst, ChannelDistance(shown, wanted.pixel(x, y)));
            differsFromRaw += ChannelDistance(shown, raw.pixel(x, y)) > 8 ? 1 : 0;
        }
    }
    EXPECT_LE(worst, 3);
    // The conversion really happened: saturated colours move well away from the raw bytes.
    EXPECT_GT(differsFromRaw, decoded.Width() * decoded.Height() / 4);

    // The fitted picture is converted too: the middle of an enlarged pixel of a colour band.
    Find<QAction>("itmFitToWindow")->trigger();
    const QImage fitted = Picture()->grab().toImage();
    const QPoint source(decoded.Width() / 2, decoded.Height() / 8);
    const QPointF at =
        Picture()->ImageOrigin() + (QPointF(source) + QPointF(0.5, 0.5)) * Picture()->Zoom();
    EXPECT_LE(ChannelDistance(fitted.pixel(at.toPoint()), wanted.pixel(source)), 6);
    EXPECT_GT(ChannelDistance(fitted.pixel(at.toPoint()), raw.pixel(source)), 8);

    // What the engine enhances and saves is the decoded image, untouched.
    EXPECT_TRUE(SamePixels(decoded, *Shown()));

    // The enhanced picture keeps the photo's profile and is shown converted the same way.
    Find<QPushButton>("btnGammaCorrection")->click();
    Find<QAction>("itmActualSize")->trigger();
    const QImage enhancedDrawn = Picture()->grab().toImage();
    const Bitmap enhancedExpected = ToSrgbWithLcms(*Shown(), icc);
    const QImage enhancedWanted = Tq::Application::WrapBitmap(enhancedExpected);
    const QPoint at100 = Picture()->ImageOrigin().toPoint();
    int enhancedWorst = 0;
    for (int y = 0; y < decoded.Height(); ++y) {
        for (int x = 0; x < decoded.Width(); ++x) {
            enhancedWorst =
                std::max(enhancedWorst, ChannelDistance(enhancedDrawn.pixel(at100 + QPoint(x, y)),
                                                        enhancedWanted.pixel(x, y)));
        }
    }
    EXPECT_LE(enhancedWorst, 3);
}

}  // namespace
}  // namespace Tq::Test
