#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QPainter>
#include <QSet>
#include <cmath>

#include "ViewerTestSupport.h"

namespace Tq::Test {
namespace {

// A dull, low-contrast landscape: sky, sun, hills and a lake, all squeezed into 60..170.
Bitmap Landscape(int width, int height) {
    Bitmap bmp(width, height, PixelFormat::Format24bppRgb);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = bmp.Bits() + y * bmp.Stride();
        for (int x = 0; x < width; ++x) {
            const double u = double(x) / width;
            const double v = double(y) / height;
            const double hill = 0.55 + 0.08 * std::sin(u * 9.0) + 0.05 * std::sin(u * 23.0);
            double r = 0;
            double g = 0;
            double b = 0;
            const double sun = std::hypot(u - 0.72, v - 0.22);
            if (v < hill) {
                r = 120 + 40 * v;
                g = 140 + 20 * v;
                b = 165;
                if (sun < 0.07) {
                    r = 170;
                    g = 165;
                    b = 120;
                }
            } else if (v < 0.8) {
                r = 70 + 30 * std::sin(x * 0.05) * std::sin(y * 0.07);
                g = 100 + 25 * std::cos(x * 0.03);
                b = 65;
            } else {
                r = 80;
                g = 105 + 20 * std::sin(x * 0.2 + y * 0.3);
                b = 130;
            }
            row[3 * x] = static_cast<uint8_t>(b);
            row[3 * x + 1] = static_cast<uint8_t>(g);
            row[3 * x + 2] = static_cast<uint8_t>(r);
        }
    }
    return bmp;
}

// Saves what `w` shows and returns it, so that each shot can be checked for what it names.
QImage Save(QWidget* w, const QString& name) {
    QDir().mkpath(QStringLiteral(LUMORA_SCREENSHOT_DIR));
    const QString path = QStringLiteral(LUMORA_SCREENSHOT_DIR "/") + name;
    const QImage shot = w->grab().toImage();
    EXPECT_TRUE(shot.save(path)) << path.toStdString();
    EXPECT_TRUE(QFileInfo::exists(path));
    return shot;
}

// How many distinct colours an image holds, counted up to `enough`.
int DistinctColours(const QImage& image, int enough) {
    QSet<QRgb> seen;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height() && seen.size() < enough; ++y) {
        for (int x = 0; x < argb.width() && seen.size() < enough; ++x) {
            seen.insert(argb.pixel(x, y));
        }
    }
    return static_cast<int>(seen.size());
}

// Screenshots for a person to look at: the window at start, with a photo, and enhanced. Each
// shot must show something the one before did not.
TEST_F(ViewerTest, ScreenshotsAtStartAfterLoadAndAfterExecution) {
    viewer->show();
    QApplication::processEvents();
    const QImage start = Save(viewer.get(), QStringLiteral("viewer-start.png"));

    ASSERT_TRUE(viewer->LoadBitmap(Write(QStringLiteral("landscape.png"), Landscape(900, 600))));
    QApplication::processEvents();
    const QImage loaded = Save(viewer.get(), QStringLiteral("viewer-loaded.png"));
    EXPECT_NE(loaded, start) << "the loaded photo is not in the shot";
    // The landscape's many shades, not an empty picture area.
    EXPECT_GE(DistinctColours(loaded, 200), 200);

    Choose(Radio("rdoOutputFullRange"));
    Button("btnLumora")->click();
    QApplication::processEvents();
    const QImage enhanced = Save(viewer.get(), QStringLiteral("viewer-enhanced.png"));
    EXPECT_NE(enhanced, loaded) << "the equalised photo is not in the shot";

    Choose(Radio("rdoGammaManual"));
    Gamma()->setValue(2.4);
    Button("btnGammaCorrection")->click();
    QApplication::processEvents();
    const QImage gamma = Save(viewer.get(), QStringLiteral("viewer-gamma.png"));
    EXPECT_NE(gamma, enhanced) << "the gamma result is not in the shot";
}

class ScreenshotTest : public ViewerTest {
  protected:
    // The window showing the landscape enhanced by Mixed into the full range, as a shot; a null
    // image when the landscape does not load.
    QImage ShowMixedLandscape() {
        viewer->show();
        if (!viewer->LoadBitmap(Write(QStringLiteral("landscape.png"), Landscape(1800, 1200)))) {
            ADD_FAILURE() << "the landscape did not load";
            return {};
        }
        Choose(Radio("rdoOutputFullRange"));
        Button("btnMixed")->click();
        QApplication::processEvents();
        return viewer->grab().toImage();
    }
};

// The enhanced picture with the histogram overlay, then the same at 100 %.
TEST_F(ScreenshotTest, ScreenshotsWithTheHistogramAndAtActualSize) {
    const QImage plain = ShowMixedLandscape();
    ASSERT_FALSE(plain.isNull());
    viewer->findChild<QAction*>(QStringLiteral("itmHistogram"))->trigger();
    QApplication::processEvents();
    const QImage histogram = Save(viewer.get(), QStringLiteral("viewer-histogram.png"));
    EXPECT_NE(histogram, plain) << "the histogram overlay is not in the shot";

    viewer->findChild<QAction*>(QStringLiteral("itmHistogram"))->trigger();
    viewer->findChild<QAction*>(QStringLiteral("itmActualSize"))->trigger();
    QApplication::processEvents();
    const QImage actual = Save(viewer.get(), QStringLiteral("viewer-actual-size.png"));
    EXPECT_NE(actual, plain) << "the picture at 100 % looks like the fitted one";
}

// Clipping shown on a result that blows its highlights, fitted and at 100 %, and the histogram
// with its legend for the result and the original.
TEST_F(ScreenshotTest, ScreenshotsOfClippingAndTheHistogramLegend) {
    const QImage plain = ShowMixedLandscape();
    ASSERT_FALSE(plain.isNull());
    viewer->findChild<QAction*>(QStringLiteral("itmShowClipping"))->trigger();
    QApplication::processEvents();
    const QImage clipping = Save(viewer.get(), QStringLiteral("viewer-clipping.png"));
    EXPECT_NE(clipping, plain) << "no clipped pixel is marked";
    viewer->findChild<QAction*>(QStringLiteral("itmActualSize"))->trigger();
    QApplication::processEvents();
    const QImage actual = Save(viewer.get(), QStringLiteral("viewer-clipping-actual-size.png"));
    EXPECT_NE(actual, clipping);

    viewer->findChild<QAction*>(QStringLiteral("itmShowClipping"))->trigger();
    viewer->findChild<QAction*>(QStringLiteral("itmFitToWindow"))->trigger();
    viewer->findChild<QAction*>(QStringLiteral("itmHistogram"))->trigger();
    QApplication::processEvents();
    const QImage legend = Save(viewer.get(), QStringLiteral("viewer-histogram-legend.png"));
    EXPECT_NE(legend, plain) << "the histogram is not in the shot";
}

// The window icon at both sizes, enlarged eight times without smoothing. The resource must
// hold a real picture at each size, not an empty or one-colour square.
TEST(Screenshots, WindowIcon) {
    const QIcon icon(QStringLiteral(":/Lumora.Lumora/ricnTitle"));
    ASSERT_FALSE(icon.isNull()) << "no icon in the resource";
    for (const int size : {16, 32}) {
        EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size))) << size;
        const QImage image = icon.pixmap(size, size).toImage();
        EXPECT_EQ(image.size(), QSize(size, size));
        EXPECT_GE(DistinctColours(image, 4), 4) << "the " << size << " px icon is nearly blank";
    }
    QImage sheet(8 * (32 + 16 + 8), 8 * 32, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    painter.drawImage(0, 0, icon.pixmap(32, 32).toImage().scaled(256, 256));
    painter.drawImage(8 * 40, 0, icon.pixmap(16, 16).toImage().scaled(128, 128));
    painter.end();
    QDir().mkpath(QStringLiteral(LUMORA_SCREENSHOT_DIR));
    EXPECT_TRUE(sheet.save(QStringLiteral(LUMORA_SCREENSHOT_DIR "/icon.png")));
}

}  // namespace
}  // namespace Tq::Test
