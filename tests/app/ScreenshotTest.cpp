#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QPainter>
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

void Save(QWidget* w, const QString& name) {
    QDir().mkpath(QStringLiteral(LUMORA_SCREENSHOT_DIR));
    const QString path = QStringLiteral(LUMORA_SCREENSHOT_DIR "/") + name;
    ASSERT_TRUE(w->grab().save(path)) << path.toStdString();
    EXPECT_TRUE(QFileInfo::exists(path));
}

// Screenshots for a person to look at: the window at start, with a photo, and enhanced.
TEST_F(ViewerTest, ScreenshotsAtStartAfterLoadAndAfterExecution) {
    viewer->show();
    QApplication::processEvents();
    Save(viewer.get(), QStringLiteral("viewer-start.png"));

    ASSERT_TRUE(viewer->LoadBitmap(Write(QStringLiteral("landscape.png"), Landscape(900, 600))));
    QApplication::processEvents();
    Save(viewer.get(), QStringLiteral("viewer-loaded.png"));

    Choose(Radio("rdoOutputFullRange"));
    Button("btnLumora")->click();
    QApplication::processEvents();
    Save(viewer.get(), QStringLiteral("viewer-enhanced.png"));

    Choose(Radio("rdoGammaManual"));
    Gamma()->setValue(2.4);
    Button("btnGammaCorrection")->click();
    QApplication::processEvents();
    Save(viewer.get(), QStringLiteral("viewer-gamma.png"));
}

// The enhanced picture with the histogram overlay, then the same at 100 %.
TEST_F(ViewerTest, ScreenshotsWithTheHistogramAndAtActualSize) {
    viewer->show();
    ASSERT_TRUE(viewer->LoadBitmap(Write(QStringLiteral("landscape.png"), Landscape(1800, 1200))));
    Choose(Radio("rdoOutputFullRange"));
    Button("btnMixed")->click();
    viewer->findChild<QAction*>(QStringLiteral("itmHistogram"))->trigger();
    QApplication::processEvents();
    Save(viewer.get(), QStringLiteral("viewer-histogram.png"));

    viewer->findChild<QAction*>(QStringLiteral("itmHistogram"))->trigger();
    viewer->findChild<QAction*>(QStringLiteral("itmActualSize"))->trigger();
    QApplication::processEvents();
    Save(viewer.get(), QStringLiteral("viewer-actual-size.png"));
}

// Clipping shown on a result that blows its highlights, fitted and at 100 %, and the histogram
// with its legend for the result and the original.
TEST_F(ViewerTest, ScreenshotsOfClippingAndTheHistogramLegend) {
    viewer->show();
    ASSERT_TRUE(viewer->LoadBitmap(Write(QStringLiteral("landscape.png"), Landscape(1800, 1200))));
    Choose(Radio("rdoOutputFullRange"));
    Button("btnMixed")->click();
    viewer->findChild<QAction*>(QStringLiteral("itmShowClipping"))->trigger();
    QApplication::processEvents();
    Save(viewer.get(), QStringLiteral("viewer-clipping.png"));
    viewer->findChild<QAction*>(QStringLiteral("itmActualSize"))->trigger();
    QApplication::processEvents();
    Save(viewer.get(), QStringLiteral("viewer-clipping-actual-size.png"));

    viewer->findChild<QAction*>(QStringLiteral("itmShowClipping"))->trigger();
    viewer->findChild<QAction*>(QStringLiteral("itmFitToWindow"))->trigger();
    viewer->findChild<QAction*>(QStringLiteral("itmHistogram"))->trigger();
    QApplication::processEvents();
    Save(viewer.get(), QStringLiteral("viewer-histogram-legend.png"));
}

// The window icon at both sizes, enlarged eight times without smoothing.
TEST(Screenshots, WindowIcon) {
    const QIcon icon(QStringLiteral(":/Lumora.Lumora/ricnTitle"));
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
