#include <gtest/gtest.h>

#include <ostream>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTest>
#include <algorithm>
#include <filesystem>

#include "ViewerTestSupport.h"
#include "app/ClippingOverlay.h"
#include "app/FolderBrowser.h"
#include "app/HistogramOverlay.h"
#include "app/PhotoFolders.h"
#include "libs/widgets/QtPrompts.h"
#include "libs/widgets/VarietyDialogs.h"

namespace Tq::Test {
namespace {

using Tq::Application::ClipCounts;
using Tq::Application::clipHighlightColour;
using Tq::Application::ClipMap;
using Tq::Application::clipShadowColour;
using Tq::Application::FolderBrowser;
using Tq::Application::PhotoFolders;

QByteArray Bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void Truncate(const QString& path) {
    const auto size = std::filesystem::file_size(path.toStdString());
    std::filesystem::resize_file(path.toStdString(), size / 2);
}

// A grey picture at 128 with a block of blown pixels (one channel at 255) at 2..5 x 2..5 and a
// block with one channel at 0 at 10..13 x 2..5; the rest is clipped nowhere.
Bitmap WithClippedBlocks() {
    Bitmap bmp = Constant(24, 16, 128);
    for (int y = 2; y < 6; ++y) {
        uint8_t* row = bmp.Bits() + y * bmp.Stride();
        for (int x = 2; x < 6; ++x) {
            row[3 * x + 2] = 255;  // red
        }
        for (int x = 10; x < 14; ++x) {
            row[3 * x] = 0;  // blue
        }
    }
    return bmp;
}

// ---- The clip map ----

struct ClipCase {
    const char* name;
    PixelFormat format;
    uint32_t pixel;  // 0xAARRGGBB, or the index for 8-bit
    bool atZero;     // a colour channel at 0
    bool atFull;     // a colour channel at 255
};

void PrintTo(const ClipCase& c, std::ostream* os) {
    *os << c.name;
}

class ClipOfPixel : public ::testing::TestWithParam<ClipCase> {};

// A pixel counts at 0 when any colour channel is at 0 and at 255 when any is at 255, in both
// when it has one of each; alpha never counts; an indexed pixel is judged by its palette entry.
// The map, the whole picture's counts and the overlay at 100 % say the same.
TEST_P(ClipOfPixel, CountsTheClippedEnds) {
    const ClipCase& c = GetParam();
    Bitmap bmp(3, 2, c.format);
    const int bytes = Tq::Raster::BitsPerPixel(c.format) / 8;
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            uint8_t* p = bmp.Bits() + y * bmp.Stride() + x * bytes;
            for (int i = 0; i < bytes; ++i) {
                p[i] = static_cast<uint8_t>(c.pixel >> (8 * i));
            }
        }
    }
    if (c.format == PixelFormat::Format8bppIndexed) {
        std::vector<uint32_t> palette(256, 0xFF808080u);
        palette[1] = 0xFFFF8080u;  // red at 255
        palette[2] = 0xFF80FF00u;  // green at 255, blue at 0
        palette[3] = 0xFF008080u;  // red at 0
        bmp.SetPalette(palette);
    }
    const ClipMap map = Tq::Application::MakeClipMap(bmp);
    ASSERT_EQ(map.width, 3);
    ASSERT_EQ(map.height, 2);
    for (std::size_t i = 0; i < map.atZero.size(); ++i) {
        EXPECT_EQ(map.atZero[i], c.atZero ? 1 : 0);
        EXPECT_EQ(map.atFull[i], c.atFull ? 1 : 0);
    }
    const ClipCounts counts = Tq::Application::CountClipped(bmp);
    EXPECT_EQ(counts.pixels, 6);
    EXPECT_EQ(counts.atZero, c.atZero ? 6 : 0);
    EXPECT_EQ(counts.atFull, c.atFull ? 6 : 0);
    // Shown, a pixel at 255 wins over a channel at 0 in the same pixel.
    const QImage overlay = Tq::Application::ClipOverlay(bmp, QRect(0, 0, 3, 2), QSize(3, 2));
    const QRgb expected = c.atFull   ? clipHighlightColour.rgba()
                          : c.atZero ? clipShadowColour.rgba()
                                     : 0u;
    EXPECT_EQ(overlay.pixel(1, 1), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ClipOfPixel,
    ::testing::Values(
        ClipCase{"rgb24Mid", PixelFormat::Format24bppRgb, 0x00807060u, false, false},
        ClipCase{"rgb24BlueAt255", PixelFormat::Format24bppRgb, 0x008070FFu, false, true},
        ClipCase{"rgb24RedAt0", PixelFormat::Format24bppRgb, 0x00007060u, true, false},
        ClipCase{"rgb24BothEnds", PixelFormat::Format24bppRgb, 0x00FF0060u, true, true},
        ClipCase{"rgb32UnusedByteIgnored", PixelFormat::Format32bppRgb, 0x00807060u, false, false},
        ClipCase{"argbOpaqueAlphaIgnored", PixelFormat::Format32bppArgb, 0xFF807060u, false, false},
        ClipCase{"argbTransparentAlphaIgnored", PixelFormat::Format32bppArgb, 0x00807060u, false,
                 false},
        ClipCase{"pargbGreenAt255", PixelFormat::Format32bppPArgb, 0xFF80FF60u, false, true},
        ClipCase{"indexedGrey", PixelFormat::Format8bppIndexed, 0, false, false},
        ClipCase{"indexedRed255", PixelFormat::Format8bppIndexed, 1, false, true},
        ClipCase{"indexedBothEnds", PixelFormat::Format8bppIndexed, 2, true, true},
        ClipCase{"indexedRed0", PixelFormat::Format8bppIndexed, 3, true, false}),
    [](const auto& p) { return std::string(p.param.name); });

// A counted fixture: 200 x 120 grey, with one pixel in a hundred blown (x and y multiples of 10,
// 240 pixels) and a solid block at 0 over 40..79 x 40..79 (1600 pixels).
constexpr int sparseStep = 10;
constexpr QRect darkBlock(40, 40, 40, 40);

Bitmap CountedFixture() {
    Bitmap bmp = Constant(200, 120, 128);
    for (int y = 0; y < bmp.Height(); ++y) {
        uint8_t* row = bmp.Bits() + y * bmp.Stride();
        for (int x = 0; x < bmp.Width(); ++x) {
            if (x % sparseStep == 0 && y % sparseStep == 0) {
                row[3 * x + 1] = 255;
            } else if (darkBlock.contains(x, y)) {
                row[3 * x + 2] = 0;
            }
        }
    }
    return bmp;
}

// The overlay's opacity at each of its pixels, by colour: how many are solid, how many faint.
struct OverlayTally {
    int solidHighlight = 0;
    int faintHighlight = 0;
    int solidShadow = 0;
    int faintShadow = 0;
};

OverlayTally Tally(const QImage& overlay) {
    OverlayTally t;
    for (int y = 0; y < overlay.height(); ++y) {
        for (int x = 0; x < overlay.width(); ++x) {
            const QRgb p = overlay.pixel(x, y);
            if (qAlpha(p) == 0) {
                continue;
            }
            const bool highlight = qRed(p) > qBlue(p);
            const bool solid = qAlpha(p) == 255;
            (highlight ? (solid ? t.solidHighlight : t.faintHighlight)
                       : (solid ? t.solidShadow : t.faintShadow))++;
        }
    }
    return t;
}

TEST(ClipOverlay, CountsTheFixturesPixels) {
    const ClipCounts counts = Tq::Application::CountClipped(CountedFixture());
    EXPECT_EQ(counts.pixels, 200 * 120);
    EXPECT_EQ(counts.atFull, 20 * 12);
    // The block holds 16 of the sparse pixels, which are blown, not dark.
    EXPECT_EQ(counts.atZero, 40 * 40 - 16);
}

// At 100 % exactly the clipped pixels are marked, solid. Reduced (fitted, or zoomed out from
// the pixels or from a map of blocks), a screen pixel over one sparse blown pixel among many is
// marked faintly, never solid and never lost, and one wholly inside the dark block solidly.
TEST(ClipOverlay, ShowsTheShareOfClippedPixelsAtEveryZoom) {
    const Bitmap bmp = CountedFixture();
    const QRect whole(0, 0, 200, 120);
    const OverlayTally actual = Tally(Tq::Application::ClipOverlay(bmp, whole, whole.size()));
    EXPECT_EQ(actual.solidHighlight, 240);
    EXPECT_EQ(actual.faintHighlight, 0);
    EXPECT_EQ(actual.solidShadow, 1600 - 16);
    EXPECT_EQ(actual.faintShadow, 0);

    // Blocks of 2, 4 and 8: the sparse blown pixels fall into 240 different blocks at each, 16
    // of them inside the dark square; the rest of the square is solid.
    for (const int shift : {1, 2, 3}) {
        const int block = 1 << shift;
        const QSize target(200 / block, 120 / block);
        const QImage fromPixels = Tq::Application::ClipOverlay(bmp, whole, target);
        const ClipMap map = Tq::Application::MakeClipMap(bmp, shift);
        const QImage fromMap =
            Tq::Application::ClipOverlay(map, QRect(0, 0, map.width, map.height), target);
        EXPECT_EQ(fromPixels, fromMap) << block;
        const OverlayTally t = Tally(fromPixels);
        EXPECT_EQ(t.solidHighlight, 0) << block;
        // The 224 outside the square are faint blown marks; the 16 inside are blends that lean
        // to whichever end holds more of the block.
        EXPECT_EQ(t.faintHighlight + t.faintShadow, 240) << block;
        EXPECT_GE(t.faintHighlight, 224) << block;
        EXPECT_EQ(t.solidShadow, (40 / block) * (40 / block) - 16) << block;
    }

    // Far out, one screen pixel over a 10 x 10 area with one blown pixel: faint but visible.
    const QImage far = Tq::Application::ClipOverlay(bmp, QRect(100, 0, 10, 10), QSize(1, 1));
    EXPECT_EQ(qAlpha(far.pixel(0, 0)), Tq::Application::ClipOpacity(1, 100));
    EXPECT_GT(Tq::Application::ClipOpacity(1, 100), 0);
    EXPECT_LT(Tq::Application::ClipOpacity(1, 100), 128);
    EXPECT_GT(Tq::Application::ClipOpacity(1, 1'000'000), 0);
    EXPECT_LT(Tq::Application::ClipOpacity(99, 100), 255);
    EXPECT_EQ(Tq::Application::ClipOpacity(100, 100), 255);
    EXPECT_EQ(Tq::Application::ClipOpacity(0, 100), 0);
    // More clipped pixels never show fainter.
    for (int n = 1; n < 100; ++n) {
        EXPECT_LE(Tq::Application::ClipOpacity(n, 100), Tq::Application::ClipOpacity(n + 1, 100));
    }
}

// ---- The clipping view ----

class ClippingView : public ViewerTest {
  protected:
    // The picture area as it is painted, and where the image's pixel (0, 0) lands in it.
    QImage Painted() {
        QApplication::processEvents();
        return Picture()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    QPoint Origin() const { return Picture()->ImageOrigin().toPoint(); }
};

TEST_F(ClippingView, PaintsClippedPixelsInTheirColoursOverTheShownPicture) {
    viewer->show();
    ASSERT_TRUE(viewer->LoadBitmap(Write(QStringLiteral("blocks.png"), WithClippedBlocks())));
    Find<QAction>("itmActualSize")->trigger();
    const QImage before = Painted();
    const QPoint o = Origin();
    EXPECT_EQ(before.pixel(o + QPoint(3, 3)), qRgb(255, 128, 128));

    QApplication::setActiveWindow(viewer.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(viewer.get()));
    QTest::keyClick(viewer.get(), Qt::Key_J);
    ASSERT_TRUE(Find<QAction>("itmShowClipping")->isChecked());
    const QImage clipped = Painted();
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 24; ++x) {
            const bool high = x >= 2 && x < 6 && y >= 2 && y < 6;
            const bool low = x >= 10 && x < 14 && y >= 2 && y < 6;
            const QRgb expected = high  ? clipHighlightColour.rgb()
                                  : low ? clipShadowColour.rgb()
                                        : before.pixel(o + QPoint(x, y));
            ASSERT_EQ(clipped.pixel(o + QPoint(x, y)), expected) << x << "," << y;
        }
    }

    // The enhanced picture has clipping of its own: a ramp of 40..200 under a gamma curve over
    // 60..180 ends at 0 on the left and 255 on the right, where the loaded ramp was clipped
    // nowhere.
    ASSERT_TRUE(viewer->LoadBitmap(Write(QStringLiteral("ramp.png"), GreyRamp(64, 48, 40, 200))));
    Find<QAction>("itmActualSize")->trigger();
    const QPoint r = Origin();
    const QImage loaded = Painted();
    EXPECT_NE(loaded.pixel(r + QPoint(63, 10)), clipHighlightColour.rgb());
    EXPECT_NE(loaded.pixel(r + QPoint(0, 10)), clipShadowColour.rgb());
    Choose(Radio("rdoGammaManual"));
    Spin("numGammaLowerLimit")->setValue(60);
    Spin("numGammaUpperLimit")->setValue(180);
    Button("btnGammaCorrection")->click();
    const QImage enhanced = Painted();
    EXPECT_EQ(enhanced.pixel(r + QPoint(63, 10)), clipHighlightColour.rgb());
    EXPECT_EQ(enhanced.pixel(r + QPoint(0, 10)), clipShadowColour.rgb());
    EXPECT_NE(enhanced.pixel(r + QPoint(32, 10)), clipHighlightColour.rgb());
    EXPECT_NE(enhanced.pixel(r + QPoint(32, 10)), clipShadowColour.rgb());

    // Fitted, the clipped edges still show.
    Find<QAction>("itmFitToWindow")->trigger();
    const QImage fitted = Painted();
    const QPoint f = Origin();
    const int right = Picture()->width() - f.x() - 1;
    EXPECT_EQ(fitted.pixel(right - 1, Picture()->height() / 2), clipHighlightColour.rgb());
    EXPECT_EQ(fitted.pixel(f.x() + 1, Picture()->height() / 2), clipShadowColour.rgb());

    // Off again: the picture as it was.
    QTest::keyClick(viewer.get(), Qt::Key_J);
    EXPECT_FALSE(Picture()->ClippingShown());
}

// The split view: the original left of the divider and the result right of it, in the same
// place; a drag moves the divider; S and the View menu turn it on and off.
TEST_F(ClippingView, SplitShowsTheOriginalLeftAndTheResultRightOfADraggableDivider) {
    viewer->show();
    ASSERT_TRUE(viewer->LoadBitmap(Write(QStringLiteral("ramp.png"), GreyRamp(400, 300, 40, 200))));
    Choose(Radio("rdoGammaManual"));
    Spin("numGammaLowerLimit")->setValue(60);
    Spin("numGammaUpperLimit")->setValue(180);
    Button("btnGammaCorrection")->click();
    const QImage result = Painted();
    Find<QAction>("itmShowOriginal")->trigger();
    const QImage original = Painted();
    Find<QAction>("itmShowOriginal")->trigger();
    ASSERT_NE(result, original);

    QAction* split = Find<QAction>("itmSplitView");
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(split->shortcut(), QKeySequence(Qt::Key_S));
    split->trigger();
    ASSERT_TRUE(Picture()->SplitShown());
    const QImage both = Painted();
    const int h = Picture()->height() / 2;
    const int x = Picture()->DividerX();
    for (const int at : {x / 2, x - 8}) {
        EXPECT_EQ(both.pixel(at, h), original.pixel(at, h)) << at;
    }
    for (const int at : {x + 8, x + (Picture()->width() - x) / 2}) {
        EXPECT_EQ(both.pixel(at, h), result.pixel(at, h)) << at;
    }

    // Dragged to a fifth of the width: what was the original's side now shows the result.
    const int target = Picture()->width() / 5;
    QTest::mousePress(Picture(), Qt::LeftButton, Qt::NoModifier, QPoint(x, h));
    QMouseEvent move(QEvent::MouseMove, QPointF(target, h),
                     Picture()->mapToGlobal(QPointF(target, h)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(Picture(), &move);
    QTest::mouseRelease(Picture(), Qt::LeftButton, Qt::NoModifier, QPoint(target, h));
    EXPECT_NEAR(Picture()->DividerX(), target, 1);
    const QImage moved = Painted();
    EXPECT_EQ(moved.pixel(x - 8, h), result.pixel(x - 8, h));
    EXPECT_EQ(moved.pixel(target / 2, h), original.pixel(target / 2, h));

    // Off again, and never over the original alone.
    split->trigger();
    EXPECT_FALSE(Picture()->SplitShown());
    split->trigger();
    Find<QAction>("itmShowOriginal")->trigger();
    EXPECT_FALSE(Picture()->SplitShown());
}

// The legend names the shown histogram and the one behind it, each with its shares at 0 and
// 255: the pixels with a colour channel at that end, the same pixels the clipping view marks,
// counted independently here.
TEST_F(ViewerTest, HistogramLegendNamesResultAndOriginalWithTheirClippedShares) {
    ASSERT_TRUE(viewer->LoadBitmap(Write(QStringLiteral("ramp.png"), GreyRamp(64, 48, 40, 200))));
    Find<QAction>("itmHistogram")->trigger();
    EXPECT_EQ(Picture()->HistogramLegend(),
              QStringList{QStringLiteral("Original  0: 0.00 %  255: 0.00 %")});
    Choose(Radio("rdoOutputFullRange"));
    Button("btnLumora")->click();
    const Bitmap* result = Shown();
    ASSERT_NE(result, nullptr);
    int zeros = 0;
    int blown = 0;
    for (int y = 0; y < result->Height(); ++y) {
        const uint8_t* row = result->Bits() + y * result->Stride();
        for (int x = 0; x < result->Width(); ++x) {
            const int darkest = std::min({row[3 * x], row[3 * x + 1], row[3 * x + 2]});
            const int brightest = std::max({row[3 * x], row[3 * x + 1], row[3 * x + 2]});
            zeros += darkest == 0 ? 1 : 0;
            blown += brightest == 255 ? 1 : 0;
        }
    }
    ASSERT_GT(blown, 0);
    const auto share = [](int n) { return QString::number(100.0 * n / (64 * 48), 'f', 2); };
    EXPECT_EQ(
        Picture()->HistogramLegend(),
        (QStringList{QStringLiteral("Result  0: %1 %  255: %2 %").arg(share(zeros), share(blown)),
                     QStringLiteral("Original  0: 0.00 %  255: 0.00 %")}));

    // Not only pure black and white: 1584 of the fixture's 24000 pixels have a channel at 0,
    // none of them black, and 240 one at 255.
    ASSERT_TRUE(viewer->LoadBitmap(Write(QStringLiteral("counted.png"), CountedFixture())));
    EXPECT_EQ(Picture()->HistogramLegend(),
              QStringList{QStringLiteral("Original  0: 6.60 %  255: 1.00 %")});
}

// The colour channels' histogram of the shown picture stands beside the brightness one, along
// the same bottom edge, and follows the picture shown.
TEST_F(ViewerTest, ChannelHistogramStandsBesideTheBrightnessOne) {
    viewer->show();
    Bitmap photo(40, 30, PixelFormat::Format24bppRgb);
    for (int y = 0; y < 30; ++y) {
        uint8_t* row = photo.Bits() + y * photo.Stride();
        for (int x = 0; x < 40; ++x) {
            const bool left = x < 20;
            row[3 * x] = left ? 10 : 200;      // blue
            row[3 * x + 1] = left ? 20 : 100;  // green
            row[3 * x + 2] = left ? 30 : 250;  // red
        }
    }
    ASSERT_TRUE(viewer->LoadBitmap(Write(QStringLiteral("two.png"), photo)));
    EXPECT_FALSE(Picture()->Histogram().ChannelsShown());
    Find<QAction>("itmHistogram")->trigger();
    const auto& overlay = Picture()->Histogram();
    ASSERT_TRUE(overlay.ChannelsShown());
    const auto& rgb = overlay.Channels();
    struct Count {
        std::size_t channel;
        std::size_t value;
    };
    for (const Count c :
         {Count{0, 30}, Count{0, 250}, Count{1, 20}, Count{1, 100}, Count{2, 10}, Count{2, 200}}) {
        EXPECT_EQ(rgb[c.channel][c.value], 600) << c.channel << " " << c.value;
    }
    const QSize area = Picture()->size();
    const QRect brightness = overlay.BrightnessPanel(area);
    const QRect channels = overlay.ChannelPanel(area);
    EXPECT_LT(channels.right(), brightness.left());
    EXPECT_EQ(channels.bottom(), brightness.bottom());
    EXPECT_TRUE(Picture()->rect().contains(channels));
    EXPECT_TRUE(Picture()->rect().contains(brightness));

    Choose(Radio("rdoOutputFullRange"));
    Button("btnLumora")->click();
    EXPECT_EQ(Picture()->Histogram().Channels(), Tq::Application::CountChannels(*Shown()));
    Find<QAction>("itmHistogram")->trigger();
    EXPECT_FALSE(Picture()->Histogram().ChannelsShown());
}

// The zoom is shown beside the caption.
TEST_F(ViewerTest, ZoomFactorIsShownBesideTheCaption) {
    EXPECT_TRUE(Picture()->ZoomText().isEmpty());
    viewer->show();
    ASSERT_TRUE(
        viewer->LoadBitmap(Write(QStringLiteral("big.png"), GreyRamp(2000, 1000, 10, 200))));
    QApplication::processEvents();
    const QString fitted = Picture()->ZoomText();
    EXPECT_TRUE(fitted.endsWith(QStringLiteral(" % (fit)"))) << fitted.toStdString();
    EXPECT_EQ(fitted,
              QString::number(Picture()->Zoom() * 100, 'f', 0) + QStringLiteral(" % (fit)"));
    Find<QAction>("itmActualSize")->trigger();
    EXPECT_EQ(Picture()->ZoomText(), QStringLiteral("100 %"));
    Picture()->SetZoom(1.0 / 64);
    EXPECT_EQ(Picture()->ZoomText(), QStringLiteral("1.6 %"));
}

// Stepping through a shoot: the picture's bottom line says where the photo stands and its size,
// and the next photo of the same size is shown at the zoom and place of the last one.
TEST_F(ViewerTest, NextPhotoOfTheSameSizeKeepsTheViewAndTheStatusSaysWhere) {
    viewer->show();
    QDir(dir.path()).mkpath(QStringLiteral("shoot"));
    const QString a = Write(QStringLiteral("shoot/a.png"), GreyRamp(640, 480, 10, 200));
    Write(QStringLiteral("shoot/b.png"), GreyRamp(640, 480, 30, 220));
    Write(QStringLiteral("shoot/c.png"), GreyRamp(320, 240, 30, 220));
    ASSERT_TRUE(viewer->LoadBitmap(a));
    EXPECT_EQ(Picture()->Status(), QStringLiteral("1 of 3   640 × 480 pixels"));
    Picture()->SetZoom(2.0);
    Picture()->SetZoom(2.0, QPointF(40, 30));
    const QPointF origin = Picture()->ImageOrigin();

    Find<QAction>("itmNextPhoto")->trigger();
    EXPECT_EQ(Picture()->Status(), QStringLiteral("2 of 3   640 × 480 pixels"));
    EXPECT_FALSE(Picture()->IsFitted());
    EXPECT_EQ(Picture()->Zoom(), 2.0);
    EXPECT_EQ(Picture()->ImageOrigin(), origin);

    // Another size: fitted.
    Find<QAction>("itmNextPhoto")->trigger();
    EXPECT_EQ(Picture()->Status(), QStringLiteral("3 of 3   320 × 240 pixels"));
    EXPECT_TRUE(Picture()->IsFitted());

    // A photo loaded another way starts fitted.
    Picture()->SetZoom(2.0);
    ASSERT_TRUE(viewer->LoadBitmap(a));
    EXPECT_TRUE(Picture()->IsFitted());
}

// ---- Folders of the dialogs ----

class DialogFolders : public ViewerTest {
  protected:
    QString Folder(const char* name) const {
        QDir(dir.path()).mkpath(QString::fromLatin1(name));
        return QFileInfo(dir.filePath(QString::fromLatin1(name))).absoluteFilePath();
    }
};

// Started from one folder with a photo of another, both dialogs start in the photo's folder.
TEST_F(DialogFolders, OpenAndSaveStartInThePhotosFolder) {
    ASSERT_NE(QDir::currentPath(), Folder("shoot"));
    Folder("out");
    prompts.openAnswers.push_back(QString());
    Button("btnLoadImageFile")->click();
    EXPECT_EQ(prompts.lastOpenFolder, PhotoFolders::PicturesFolder());

    // A file chosen that does not load still makes its folder the last one used.
    Folder("other");
    const QString damaged = Write(QStringLiteral("other/damaged.png"), GreyRamp(32, 8, 0, 255));
    Truncate(damaged);
    prompts.openAnswers.push_back(damaged);
    Button("btnLoadImageFile")->click();
    ASSERT_EQ(prompts.errors.size(), 1u);
    prompts.openAnswers.push_back(QString());
    Button("btnLoadImageFile")->click();
    EXPECT_EQ(prompts.lastOpenFolder, Folder("other"));

    const QString photo = Write(QStringLiteral("shoot/photo.png"), GreyRamp(32, 8, 20, 200));
    prompts.openAnswers.push_back(photo);
    Button("btnLoadImageFile")->click();
    ASSERT_EQ(Picture()->Caption(), QStringLiteral("Original"));
    prompts.openAnswers.push_back(QString());
    Button("btnLoadImageFile")->click();
    EXPECT_EQ(prompts.lastOpenFolder, Folder("shoot"));

    Button("btnGammaCorrection")->click();
    const QString out = QDir(Folder("out")).filePath(QStringLiteral("photo.png"));
    prompts.saveAnswers.push_back({out, 1});
    Button("btnSaveAsImageFile")->click();
    EXPECT_TRUE(QFileInfo::exists(out));
    EXPECT_EQ(prompts.lastSaveFolder, Folder("shoot"));
    EXPECT_EQ(prompts.lastProposedName, QStringLiteral("photo"));

    // The next save starts where the last one went, also for the next photo of the shoot.
    const QString next = Write(QStringLiteral("shoot/next.png"), GreyRamp(32, 8, 30, 190));
    ASSERT_TRUE(viewer->LoadBitmap(next));
    Button("btnGammaCorrection")->click();
    prompts.saveAnswers.push_back({QString(), 0});
    Button("btnSaveAsImageFile")->click();
    EXPECT_EQ(prompts.lastSaveFolder, Folder("out"));
}

// The save starts in the folder last saved to; with that gone, in the photo's folder.
TEST(PhotoFolders, FallBackToTheLastFoldersUsed) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir(dir.path()).mkpath(QStringLiteral("shoot"));
    QDir(dir.path()).mkpath(QStringLiteral("out"));
    const QString shoot = QDir(dir.path()).absoluteFilePath(QStringLiteral("shoot"));
    const QString out = QDir(dir.path()).absoluteFilePath(QStringLiteral("out"));
    PhotoFolders folders;
    EXPECT_EQ(folders.OpenFolder(), PhotoFolders::PicturesFolder());
    EXPECT_EQ(folders.SaveFolder(), PhotoFolders::PicturesFolder());
    folders.PhotoLoaded(shoot + QStringLiteral("/a.jpg"));
    folders.Saved(out + QStringLiteral("/a.jpg"));
    EXPECT_EQ(folders.OpenFolder(), shoot);
    EXPECT_EQ(folders.SaveFolder(), out);
    ASSERT_TRUE(QDir(out).removeRecursively());
    EXPECT_EQ(folders.SaveFolder(), shoot);
    EXPECT_EQ(folders.OpenFolder(), shoot);
    ASSERT_TRUE(QDir(shoot).removeRecursively());
    EXPECT_EQ(folders.SaveFolder(), PhotoFolders::PicturesFolder());
}

// ---- Replacing the loaded photo ----

TEST_F(ViewerTest, SavingOverTheLoadedPhotoAsksPlainlyAndNoKeepsIt) {
    QDir(dir.path()).mkpath(QStringLiteral("shoot"));
    const QString photo = Write(QStringLiteral("shoot/photo.png"), GreyRamp(32, 8, 20, 200));
    const QByteArray original = Bytes(photo);
    ASSERT_TRUE(viewer->LoadBitmap(photo));
    Button("btnLumora")->click();

    // Spelt another way, it is still the loaded photo.
    const QString spelt = dir.filePath(QStringLiteral("shoot/../shoot/photo.png"));
    prompts.saveAnswers.push_back({spelt, 1});
    prompts.yesNoAnswers.push_back(false);
    Button("btnSaveAsImageFile")->click();
    ASSERT_EQ(prompts.questions.size(), 1u);
    EXPECT_EQ(prompts.questions[0].text,
              QString::fromUtf8(Tq::Image::replaceOriginalText).arg(spelt));
    EXPECT_TRUE(prompts.questions[0].text.contains(QStringLiteral("original photo")));
    EXPECT_EQ(prompts.questions[0].caption, QStringLiteral("Lumora"));
    EXPECT_EQ(Bytes(photo), original);
    EXPECT_TRUE(viewer->HasUnsavedResult());

    // Another existing file gets the ordinary question.
    const QString other = Write(QStringLiteral("shoot/other.png"), GreyRamp(32, 8, 0, 100));
    prompts.saveAnswers.push_back({other, 1});
    prompts.yesNoAnswers.push_back(false);
    Button("btnSaveAsImageFile")->click();
    ASSERT_EQ(prompts.questions.size(), 2u);
    EXPECT_EQ(prompts.questions[1].text, QString::fromUtf8(Tq::Image::replaceText).arg(other));

    // Yes replaces it.
    prompts.saveAnswers.push_back({photo, 1});
    prompts.yesNoAnswers.push_back(true);
    Button("btnSaveAsImageFile")->click();
    EXPECT_NE(Bytes(photo), original);
    EXPECT_FALSE(viewer->HasUnsavedResult());
    EXPECT_TRUE(prompts.errors.empty());
}

// The real question box: warning icon, Yes and No, No the default and the escape.
TEST(QtPromptsQuestion, NoIsTheDefault) {
    Tq::Image::QtPrompts prompts;
    bool seen = false;
    const auto watch = WhenModalOpens([&seen](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        seen = true;
        EXPECT_EQ(box->text(), QStringLiteral("Replace?"));
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
        EXPECT_EQ(box->escapeButton(), box->button(QMessageBox::No));
        QTest::keyClick(box, Qt::Key_Return);
    });
    EXPECT_FALSE(prompts.AskYesNo(nullptr, QStringLiteral("Replace?"), QStringLiteral("Lumora")));
    EXPECT_TRUE(seen);
}

// ---- Next and previous photo ----

class FolderWalk : public ViewerTest {
  protected:
    void SetUp() override {
        ViewerTest::SetUp();
        a = Write(QStringLiteral("a.png"), GreyRamp(32, 8, 10, 100));
        Write(QStringLiteral("b.png.xmp"), GreyRamp(32, 8, 10, 100));  // image bytes, sidecar name
        c = Write(QStringLiteral("c.png"), GreyRamp(32, 8, 10, 100));
        Truncate(c);  // sniffs as PNG, cannot be decoded
        QDir(dir.path()).mkpath(QStringLiteral("d"));
        Write(QStringLiteral("d/e.png"), GreyRamp(32, 8, 10, 100));
        Write(QStringLiteral(".hidden.png"), GreyRamp(32, 8, 10, 100));
        QFile notes(dir.filePath(QStringLiteral("notes.txt")));
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        notes.write("not a photo");
        notes.close();
        f = Write(QStringLiteral("f.png"), GreyRamp(32, 8, 50, 250));
        viewer->show();
        QApplication::setActiveWindow(viewer.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(viewer.get()));
    }
    QString Title() const { return viewer->windowTitle(); }
    QString a, c, f;
};

TEST_F(FolderWalk, ListsThePhotosAsTheBatchDoes) {
    EXPECT_EQ(FolderBrowser::PhotosOf(dir.path()), (QStringList{a, c, f}));
    EXPECT_EQ(FolderBrowser::Step(a, true), c);
    EXPECT_EQ(FolderBrowser::Step(f, false), c);
    EXPECT_EQ(FolderBrowser::Step(f, true), QString());
    EXPECT_EQ(FolderBrowser::Step(a, false), QString());
    // From a name that is no photo (or no longer there), by name.
    EXPECT_EQ(FolderBrowser::Step(dir.filePath(QStringLiteral("b.png.xmp")), true), c);
    EXPECT_EQ(FolderBrowser::Step(dir.filePath(QStringLiteral("e.png")), false), c);
    EXPECT_EQ(FolderBrowser::Step(dir.filePath(QStringLiteral("e.png")), true), f);
}

TEST_F(FolderWalk, PageDownAndUpGoThroughTheFolderPastADamagedPhoto) {
    EXPECT_FALSE(Find<QAction>("itmNextPhoto")->isEnabled());
    ASSERT_TRUE(viewer->LoadBitmap(a));
    Button("btnLumora")->click();
    ASSERT_TRUE(viewer->HasUnsavedResult());

    QTest::keyClick(viewer.get(), Qt::Key_PageDown);  // c.png: the usual error
    ASSERT_EQ(prompts.errors.size(), 1u);
    EXPECT_EQ(Title(), QStringLiteral("Lumora - a.png[*]"));
    QTest::keyClick(viewer.get(), Qt::Key_PageDown);  // on past it
    EXPECT_EQ(Title(), QStringLiteral("Lumora - f.png[*]"));
    EXPECT_FALSE(viewer->HasUnsavedResult());  // the result of a.png dropped, as a load does
    EXPECT_EQ(viewer->ShownPicture(), LumoraViewer::Shown::Original);
    QTest::keyClick(viewer.get(), Qt::Key_PageDown);  // the last: nothing happens
    EXPECT_EQ(Title(), QStringLiteral("Lumora - f.png[*]"));
    EXPECT_EQ(prompts.errors.size(), 1u);

    QTest::keyClick(viewer.get(), Qt::Key_PageUp);
    EXPECT_EQ(prompts.errors.size(), 2u);
    QTest::keyClick(viewer.get(), Qt::Key_PageUp);
    EXPECT_EQ(Title(), QStringLiteral("Lumora - a.png[*]"));
}

// Right and Left step only while the picture has the focus; in a spin box PageUp and PageDown
// keep stepping its value.
TEST_F(FolderWalk, ArrowsOnThePictureAndPageKeysInASpinBox) {
    ASSERT_TRUE(viewer->LoadBitmap(f));
    Button("btnLoadImageFile")->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    EXPECT_EQ(Title(), QStringLiteral("Lumora - f.png[*]"));
    QTest::mouseClick(Picture(), Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), Picture());
    QTest::keyClick(Picture(), Qt::Key_Left);  // c.png fails
    QTest::keyClick(Picture(), Qt::Key_Left);
    EXPECT_EQ(Title(), QStringLiteral("Lumora - a.png[*]"));
    QTest::keyClick(Picture(), Qt::Key_Right);
    QTest::keyClick(Picture(), Qt::Key_Right);
    EXPECT_EQ(Title(), QStringLiteral("Lumora - f.png[*]"));

    Choose(Radio("rdoManualRange"));
    QSpinBox* lower = Spin("numLowerLimit");
    lower->setValue(20);
    lower->setFocus();
    QTest::keyClick(lower, Qt::Key_PageUp);
    EXPECT_EQ(lower->value(), 30);
    EXPECT_EQ(Title(), QStringLiteral("Lumora - f.png[*]"));
}

// ---- Keys of the methods ----

struct MethodKeyCase {
    Qt::Key key;
    const char* caption;
};

void PrintTo(const MethodKeyCase& c, std::ostream* os) {
    *os << c.caption;
}

class MethodKey : public ViewerTest, public ::testing::WithParamInterface<MethodKeyCase> {};

// Alt+1, Alt+2, Alt+3 run the methods as their Exec. buttons do; Ctrl+Z then shows the loaded
// picture as Reset does, and Ctrl+R runs the same method again on the next photo.
TEST_P(MethodKey, RunsTheMethodAndCtrlZShowsTheOriginal) {
    const MethodKeyCase& c = GetParam();
    viewer->show();
    QApplication::setActiveWindow(viewer.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(viewer.get()));
    QTest::keyClick(viewer.get(), c.key, Qt::AltModifier);  // nothing loaded: nothing to run
    EXPECT_EQ(viewer->ShownPicture(), LumoraViewer::Shown::Nothing);
    ASSERT_TRUE(viewer->LoadBitmap(WriteRamp(QStringLiteral("a.png"), 40, 180)));
    QTest::keyClick(viewer.get(), c.key, Qt::AltModifier);
    EXPECT_EQ(viewer->ShownPicture(), LumoraViewer::Shown::Enhanced);
    EXPECT_EQ(Picture()->Caption(), QStringLiteral("Enhanced: ") + QString::fromLatin1(c.caption));
    EXPECT_TRUE(SaveEnabled());
    QTest::keyClick(viewer.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(viewer->ShownPicture(), LumoraViewer::Shown::Original);
    EXPECT_TRUE(SaveEnabled());

    ASSERT_TRUE(viewer->LoadBitmap(WriteRamp(QStringLiteral("b.png"), 60, 120)));
    QTest::keyClick(viewer.get(), Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(Picture()->Caption(), QStringLiteral("Enhanced: ") + QString::fromLatin1(c.caption));
    EXPECT_TRUE(prompts.errors.empty());
}

INSTANTIATE_TEST_SUITE_P(AltDigits, MethodKey,
                         ::testing::Values(MethodKeyCase{Qt::Key_1, "Lumora"},
                                           MethodKeyCase{Qt::Key_2, "Gamma Correction"},
                                           MethodKeyCase{Qt::Key_3, "Mixed"}),
                         [](const auto& p) { return std::to_string(p.index + 1); });

// Apply Again keeps values set by hand, which a load overwrites in the boxes.
TEST_F(ViewerTest, ApplyAgainUsesTheManualSettingsOfTheLastRun) {
    ASSERT_TRUE(viewer->LoadBitmap(WriteRamp(QStringLiteral("a.png"), 40, 180)));
    EXPECT_FALSE(Find<QAction>("itmApplyAgain")->isEnabled());
    Choose(Radio("rdoGammaManual"));
    Gamma()->setValue(2.5);
    Spin("numGammaLowerLimit")->setValue(10);
    Spin("numGammaUpperLimit")->setValue(240);
    Button("btnGammaCorrection")->click();
    const Bitmap first = *Shown();

    // The same photo again: the load puts its estimate in the boxes.
    ASSERT_TRUE(viewer->LoadBitmap(WriteRamp(QStringLiteral("a.png"), 40, 180)));
    EXPECT_NE(Gamma()->value(), 2.5);
    Find<QAction>("itmApplyAgain")->trigger();
    EXPECT_DOUBLE_EQ(Gamma()->value(), 2.5);
    EXPECT_EQ(Spin("numGammaLowerLimit")->value(), 10);
    EXPECT_EQ(Spin("numGammaUpperLimit")->value(), 240);
    EXPECT_TRUE(Radio("rdoGammaManual")->isChecked());
    EXPECT_TRUE(SamePixels(*Shown(), first));
}

// The three Exec. buttons no longer share Alt+E: it opens the Enhance menu.
TEST_F(ViewerTest, AltEBelongsToTheEnhanceMenuOnly) {
    for (const char* name : {"btnLumora", "btnGammaCorrection", "btnMixed"}) {
        EXPECT_EQ(Button(name)->text(), QStringLiteral("&Exec.")) << name;
        EXPECT_TRUE(Button(name)->shortcut().isEmpty()) << name;
    }
    EXPECT_EQ(QKeySequence::mnemonic(Find<QMenu>("itmEnhance")->title()),
              QKeySequence(Qt::ALT | Qt::Key_E));
}

TEST_F(ViewerTest, F11TogglesFullScreen) {
    viewer->show();
    QApplication::setActiveWindow(viewer.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(viewer.get()));
    QTest::keyClick(viewer.get(), Qt::Key_F11);
    EXPECT_TRUE(viewer->isFullScreen());
    QTest::keyClick(viewer.get(), Qt::Key_F11);
    EXPECT_FALSE(viewer->isFullScreen());
}

// ---- Help with a viewer that fails ----

// The real prompts with a chosen viewer command, recording the error boxes instead of showing
// them.
class CommandPrompts : public Tq::Image::QtPrompts {
  public:
    using QtPrompts::QtPrompts;
    void ShowError(QWidget*, const QString& text, const QString& caption) override {
        errors.push_back({text, caption});
    }
    std::vector<RecordingPrompts::Error> errors;
};

struct ViewerCommandCase {
    const char* name;
    QStringList command;
    const char* reason;  // empty: no box
};

void PrintTo(const ViewerCommandCase& c, std::ostream* os) {
    *os << c.name;
}

class HelpViewerCommand : public ::testing::TestWithParam<ViewerCommandCase> {};

TEST_P(HelpViewerCommand, ABoxTellsWhenNoViewerOpensTheManual) {
    const ViewerCommandCase& c = GetParam();
    CommandPrompts prompts(c.command);
    LumoraViewer viewer(prompts);
    viewer.findChild<QAction*>(QStringLiteral("itmViewHelp"))->trigger();
    if (QString::fromLatin1(c.reason).isEmpty()) {
        EXPECT_TRUE(prompts.errors.empty());
        return;
    }
    ASSERT_EQ(prompts.errors.size(), 1u);
    EXPECT_TRUE(
        prompts.errors[0].text.startsWith(QStringLiteral("1017:Failed to open the help file:")))
        << prompts.errors[0].text.toStdString();
    EXPECT_TRUE(prompts.errors[0].text.contains(QString::fromLatin1(c.reason)))
        << prompts.errors[0].text.toStdString();
    EXPECT_EQ(prompts.errors[0].caption, QStringLiteral("Lumora"));
}

INSTANTIATE_TEST_SUITE_P(Commands, HelpViewerCommand,
                         ::testing::Values(
                             // xdg-open's status when it finds no application for the document.
                             ViewerCommandCase{"NoApplication",
                                               {QStringLiteral("sh"), QStringLiteral("-c"),
                                                QStringLiteral("exit 3"), QStringLiteral("sh")},
                                               "No application could open the document"},
                             ViewerCommandCase{"CannotBeStarted",
                                               {QStringLiteral("/nonexistent/lumora-test-viewer")},
                                               "could not be started"},
                             ViewerCommandCase{"Opens", {QStringLiteral("true")}, ""}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace Tq::Test
