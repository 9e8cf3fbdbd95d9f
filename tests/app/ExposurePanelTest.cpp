// The exposure panel: the loaded photo's camera, lens, exposure and date, read from the JPEG's
// own EXIF; a photo without them says so; the panel can be hidden from the View menu, stays
// hidden for the session, and keeps out of the histograms' way.

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>

#include "app/ExposurePanel.h"
#include "tests/app/ViewerTestSupport.h"
#include "tests/support/ExifWriter.h"

namespace Tq::Test {
namespace {

using Tq::Application::ExposurePanel;
using Tq::Image::Exposure;

class ExposurePanelTest : public ViewerTest {
  protected:
    void TearDown() override {
        ExposurePanel::WantedForSession() = true;
        ViewerTest::TearDown();
    }
    QLabel* Panel() const { return Find<QLabel>("exposurePanel"); }

    // A JPEG photo with `exif` (none when empty) in its APP1 segment.
    QString WriteJpeg(const QString& name, const std::vector<uint8_t>& exif) const {
        const QString path = dir.filePath(name);
        Tq::Image::Variety::SaveAsImageFile(path.toStdString(), Tq::Image::ImageFileType::jpg,
                                            ColourRamp(64, 48, 20, 230));
        if (!exif.empty()) {
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::ReadOnly));
            const QByteArray plain = file.readAll();
            file.close();
            const std::vector<uint8_t> bytes =
                WithExifSegment(std::vector<uint8_t>(plain.begin(), plain.end()), exif);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<qint64>(bytes.size()));
        }
        return path;
    }
    static std::vector<uint8_t> CameraExif() {
        return MakeExifBlock(
            {ExifTag::Ascii(0x010F, "Canon"), ExifTag::Ascii(0x0110, "Canon EOS R5")},
            {ExifTag::Rational(0x829A, 1, 250), ExifTag::Rational(0x829D, 8, 1),
             ExifTag::Short(0x8827, 100), ExifTag::Ascii(0x9003, "2024:05:17 14:03:22"),
             ExifTag::Ascii(0xA434, "RF24-105mm F4 L IS USM")});
    }
};

TEST_F(ExposurePanelTest, ShowsTheLoadedPhotosDataOrSaysItHasNone) {
    viewer->show();
    EXPECT_FALSE(Panel()->isVisible()) << "no photo, no panel";
    QDir(dir.path()).mkpath(QStringLiteral("shoot"));
    const QString tagged = WriteJpeg(QStringLiteral("shoot/a.jpg"), CameraExif());
    WriteJpeg(QStringLiteral("shoot/b.jpg"), {});

    ASSERT_TRUE(viewer->LoadBitmap(tagged));
    EXPECT_TRUE(Panel()->isVisible());
    EXPECT_EQ(Panel()->text(), QStringLiteral("Canon EOS R5\nRF24-105mm F4 L IS USM\n"
                                              "1/250 s   f/8   ISO 100\n2024-05-17 14:03:22"));

    // The next photo has no EXIF: the last photo's data must not stay on screen.
    Find<QAction>("itmNextPhoto")->trigger();
    EXPECT_EQ(Picture()->Status().left(6), QStringLiteral("2 of 2"));
    EXPECT_TRUE(Panel()->isVisible());
    EXPECT_EQ(Panel()->text(), QStringLiteral("No exposure data"));
}

TEST_F(ExposurePanelTest, HiddenFromTheViewMenuForTheRestOfTheSession) {
    viewer->show();
    const QString a = WriteJpeg(QStringLiteral("a.jpg"), CameraExif());
    ASSERT_TRUE(viewer->LoadBitmap(a));
    QAction* item = Find<QAction>("itmExposureData");
    EXPECT_TRUE(item->isChecked());
    EXPECT_EQ(item->shortcut(), QKeySequence(Qt::Key_I));
    item->trigger();
    EXPECT_FALSE(Panel()->isVisible());
    // Another photo keeps it hidden, and so does a window opened later.
    ASSERT_TRUE(viewer->LoadBitmap(WriteJpeg(QStringLiteral("b.jpg"), {})));
    EXPECT_FALSE(Panel()->isVisible());
    viewer = std::make_unique<LumoraViewer>(prompts);
    viewer->show();
    ASSERT_TRUE(viewer->LoadBitmap(a));
    EXPECT_FALSE(Find<QAction>("itmExposureData")->isChecked());
    EXPECT_FALSE(Panel()->isVisible());
    Find<QAction>("itmExposureData")->trigger();
    EXPECT_TRUE(Panel()->isVisible());
}

// In the top-right corner, clear of the caption's row and of both histogram panels, at the
// window's first size and a wider one.
TEST_F(ExposurePanelTest, KeepsClearOfTheHistogramsAndTheCaption) {
    viewer->show();
    ASSERT_TRUE(viewer->LoadBitmap(WriteJpeg(QStringLiteral("a.jpg"), CameraExif())));
    Find<QAction>("itmHistogram")->setChecked(true);
    for (const QSize size : {viewer->size(), viewer->size() + QSize(400, 200)}) {
        viewer->resize(size);
        QApplication::processEvents();
        const QRect panel = Panel()->geometry();
        const QSize area = Picture()->size();
        EXPECT_EQ(panel.right(), area.width() - 15);
        EXPECT_GE(panel.top(), 30) << "below the caption's chips";
        EXPECT_FALSE(panel.intersects(Picture()->Histogram().BrightnessPanel(area)));
        EXPECT_FALSE(panel.intersects(Picture()->Histogram().ChannelPanel(area)));
    }
}

TEST(ExposureText, TimesAndApertures) {
    const struct {
        Exposure::Ratio value;
        const char* text;
    } times[] = {
        {{1, 250}, "1/250 s"}, {{10, 2500}, "1/250 s"}, {{1, 4}, "1/4 s"}, {{1, 3}, "0.3 s"},
        {{8, 10}, "0.8 s"},    {{13, 10}, "1.3 s"},     {{30, 1}, "30 s"},
    };
    for (const auto& c : times) {
        EXPECT_EQ(ExposurePanel::ExposureTimeText(c.value), QString::fromLatin1(c.text))
            << c.value.numerator << "/" << c.value.denominator;
    }
    const struct {
        Exposure::Ratio value;
        const char* text;
    } apertures[] = {
        {{8, 1}, "f/8"},
        {{28, 10}, "f/2.8"},
        {{56, 10}, "f/5.6"},
        {{14142, 10000}, "f/1.4"},
    };
    for (const auto& c : apertures) {
        EXPECT_EQ(ExposurePanel::ApertureText(c.value), QString::fromLatin1(c.text))
            << c.value.numerator << "/" << c.value.denominator;
    }
}

}  // namespace
}  // namespace Tq::Test
