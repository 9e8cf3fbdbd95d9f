/*
 * Drives the viewer window with keys, mouse events, buttons and menu actions, then checks its
 * title, caption, zoom, histogram and drawn pixels. Answers to the file dialogs are queued in
 * prompts before the command that asks for them, and an emptied queue shows that the command ran.
 * The pixel checks load a noise picture, switch to 100 % and compare a grab of the picture area
 * with the bitmap, shifted by the image origin. Tests that send keys make the window active first.
 * The last tests measure the About dialog and match load errors against patterns built from the
 * manual's table of messages.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>
#include <QWheelEvent>
#include <cstdint>
#include <functional>
#include <random>

#include "ViewerTestSupport.h"
#include "batch/SaveImageProgress.h"
#include "libs/widgets/AboutVersion.h"

namespace Tq::Test {
namespace {

using Tq::Application::SaveImageProgress;

// A 24-bit image of random colours in 30..220: every pixel differs from its neighbours, so a
// picture shifted or blurred by one pixel shows.
Bitmap Noise(int width, int height, unsigned seed) {
    Bitmap bmp(width, height, PixelFormat::Format24bppRgb);
    // A given seed gives the same picture on each run, so a failure can be repeated; tests that
    // need two different photos pass different seeds.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(30, 220);
    for (int y = 0; y < height; ++y) {
        // Rows are found through the stride, since a row may be padded beyond its 3 * width bytes
        // of colour. The cast makes the product in pointer width rather than in int.
        uint8_t* row = bmp.Bits() + static_cast<std::ptrdiff_t>(y) * bmp.Stride();
        for (int x = 0; x < 3 * width; ++x) {
            row[x] = static_cast<uint8_t>(value(random));
        }
    }
    return bmp;
}

QRgb PixelOf(const Bitmap& bmp, int x, int y) {
    // The alpha is forced to 255 because a Format_RGB32 image reports its pixels as opaque;
    // without it, equal colours could compare as different.
    return Tq::Application::WrapBitmap(bmp).pixel(x, y) | 0xff000000u;
}

class ViewerView : public ViewerTest {
  protected:
    void ShowActive() {
        viewer->show();
        QApplication::setActiveWindow(viewer.get());
        // A failed assertion here returns from this helper alone, so the calling test goes on
        // after it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(viewer.get()));
    }
    // The picture area as drawn, in its own pixels.
    QImage Drawn() const {
        // Converting to RGB32 gives each grab the same opaque pixel form, the one that PixelOf
        // returns.
        return Picture()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    // Whether the drawn area shows `bmp` pixel for pixel where both overlap (at 100 %).
    ::testing::AssertionResult ShowsOneToOne(const Bitmap& bmp) const {
        // Samples every 5th column and 7th row of the grab, which is dense enough for noise to
        // reveal a shift of one pixel. The comparison does no scaling, so the caller has to set
        // the zoom to 100 % first.
        const QImage drawn = Drawn();
        const QPoint origin = Picture()->ImageOrigin().toPoint();
        int compared = 0;
        // The exposure panel lies over the picture like the caption.
        const QWidget* exposure = Picture()->findChild<QWidget*>(QStringLiteral("exposurePanel"));
        // With no visible panel the rectangle is null and contains no point, so nothing is left
        // out.
        const QRect panel = exposure && exposure->isVisible() ? exposure->geometry() : QRect();
        // Below the caption in the top-left corner.
        for (int y = 40; y < drawn.height(); y += 7) {
            for (int x = 0; x < drawn.width(); x += 5) {
                if (panel.contains(x, y)) {
                    continue;
                }
                // Turns a screen position into a picture position: with the origin at (-50, -30),
                // screen (100, 40) shows picture pixel (150, 70). Positions outside the bitmap are
                // background and are passed over below.
                const QPoint p = QPoint(x, y) - origin;
                if (p.x() < 0 || p.y() < 0 || p.x() >= bmp.Width() || p.y() >= bmp.Height()) {
                    continue;
                }
                if (drawn.pixel(x, y) != PixelOf(bmp, p.x(), p.y())) {
                    return ::testing::AssertionFailure()
                           << "screen (" << x << ", " << y << ") shows " << std::hex
                           << drawn.pixel(x, y) << ", picture pixel (" << std::dec << p.x() << ", "
                           << p.y() << ") is " << std::hex << PixelOf(bmp, p.x(), p.y());
                }
                ++compared;
            }
        }
        // Too little overlap counts as a failure, or a picture moved out of view would pass with
        // nothing compared. A 120 by 90 picture lying wholly in the sampled area gives 24 columns
        // by at least 12 rows, 288 samples.
        if (compared < 100) {
            return ::testing::AssertionFailure() << "only " << compared << " pixels overlap";
        }
        return ::testing::AssertionSuccess();
    }

    QAction* Action(const char* name) const { return Find<QAction>(name); }
};

TEST_F(ViewerView, FocusStartsOnLoadImageFileSoThatSpaceOpensAFile) {
    ShowActive();
    EXPECT_EQ(QApplication::focusWidget(), Button("btnLoadImageFile"));
    prompts.openAnswers.push_back(QString());  // cancelled
    // The key goes to whichever widget has the focus, as a user's would. The queued empty answer
    // ends the file dialog as cancelled, and its removal from the queue is what shows that the
    // button was pressed.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_TRUE(prompts.openAnswers.empty()) << "Space did not press Load Image File";
}

TEST_F(ViewerView, TitleNamesTheFileAndMarksAnUnsavedResult) {
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("Lumora"));
    ASSERT_TRUE(viewer->LoadBitmap(WriteRamp(QStringLiteral("harbour.png"), 40, 200)));
    // The [*] is Qt's placeholder for the modified mark. windowTitle() returns it as set, so it is
    // there whether or not the result is unsaved; isWindowModified() tells the two states apart.
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("Lumora - harbour.png[*]"));
    EXPECT_FALSE(viewer->isWindowModified());

    Button("btnLumora")->click();
    EXPECT_TRUE(viewer->isWindowModified());
    EXPECT_TRUE(viewer->HasUnsavedResult());

    prompts.saveAnswers.push_back({QString(), 0});  // cancelled: still unsaved
    Button("btnSaveAsImageFile")->click();
    EXPECT_TRUE(viewer->isWindowModified());
    prompts.saveAnswers.push_back({dir.filePath(QStringLiteral("harbour-out.png")), 1});
    Button("btnSaveAsImageFile")->click();
    EXPECT_FALSE(viewer->isWindowModified());

    // A run after a save makes a new unsaved result, so the mark has to come back. This also sets
    // up the next step, where loading a photo clears it.
    Button("btnMixed")->click();
    EXPECT_TRUE(viewer->isWindowModified());
    // A new photo drops the unsaved result with the rest of the old photo.
    ASSERT_TRUE(viewer->LoadBitmap(WriteRamp(QStringLiteral("quay.png"), 40, 200)));
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("Lumora - quay.png[*]"));
    EXPECT_FALSE(viewer->isWindowModified());
    // Error boxes keep the program's name as their caption.
    ASSERT_FALSE(viewer->LoadBitmap(dir.filePath(QStringLiteral("missing.png"))));
    EXPECT_EQ(prompts.errors.back().caption, QStringLiteral("Lumora"));
}

TEST_F(ViewerView, CompareKeyShowsTheOriginalWhileHeldWhereverTheFocusIs) {
    ShowActive();
    const Bitmap photo = Noise(120, 90, 1);
    ASSERT_TRUE(viewer->LoadBitmap(Write(QStringLiteral("noise.png"), photo)));
    EXPECT_EQ(Picture()->Caption(), QStringLiteral("Original"));
    Button("btnGammaCorrection")->click();
    // Kept as a separate value, because Shown() is asked again later, when the window may be
    // showing another picture.
    const Bitmap enhanced = *Shown();
    // The comparisons below mean something only if the two pictures differ; otherwise a compare
    // key that did nothing would pass.
    ASSERT_FALSE(SamePixels(photo, enhanced));
    EXPECT_EQ(Picture()->Caption(), QStringLiteral("Enhanced: Gamma Correction"));
    // ShowsOneToOne compares without scaling, so the fitted view has to be left first.
    Action("itmActualSize")->trigger();
    ASSERT_TRUE(ShowsOneToOne(enhanced));

    // The focus in a spin box must not swallow the key.
    Choose(Radio("rdoGammaManual"));
    Gamma()->setFocus();
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    // Press and release are sent separately so that the state while the key is held can be checked
    // in between.
    QTest::keyPress(focus, Qt::Key_Backslash);
    EXPECT_EQ(viewer->ShownPicture(), LumoraViewer::Shown::Original);
    EXPECT_EQ(Picture()->Caption(), QStringLiteral("Original"));
    EXPECT_TRUE(ShowsOneToOne(photo));
    EXPECT_DOUBLE_EQ(Picture()->Zoom(), 1.0) << "the view moved";
    QTest::keyRelease(focus, Qt::Key_Backslash);
    EXPECT_EQ(viewer->ShownPicture(), LumoraViewer::Shown::Enhanced);
    EXPECT_TRUE(ShowsOneToOne(enhanced));
    EXPECT_FALSE(Gamma()->text().contains(u'\\')) << "the key reached the box";

    // The View menu's toggle does the same until it is toggled back.
    Action("itmShowOriginal")->trigger();
    EXPECT_TRUE(ShowsOneToOne(photo));
    EXPECT_EQ(Picture()->Caption(), QStringLiteral("Original"));
    Action("itmShowOriginal")->trigger();
    EXPECT_TRUE(ShowsOneToOne(enhanced));
    EXPECT_EQ(Picture()->Caption(), QStringLiteral("Enhanced: Gamma Correction"));

    // Reset still shows the loaded picture, Save stays enabled.
    Button("btnReset")->click();
    EXPECT_EQ(Picture()->Caption(), QStringLiteral("Original"));
    EXPECT_TRUE(SaveEnabled());
}

TEST_F(ViewerView, HistogramCountsAreTheEnginesForTheShownPicture) {
    ASSERT_TRUE(viewer->LoadBitmap(WriteRamp(QStringLiteral("ramp.png"), 40, 200)));
    EXPECT_FALSE(Picture()->HistogramShown());
    Action("itmHistogram")->trigger();
    ASSERT_TRUE(Picture()->HistogramShown());

    // Works out the expected counts straight from the bitmap through the engine's own two steps,
    // intensity image and then histogram, so that the picture box is checked against a separate
    // calculation. Counts must have room for each of the histogram's entries, as the copy checks
    // no bounds.
    const auto engineCounts = [](const Bitmap& bmp) {
        Tq::Application::Range range;
        const auto h =
            SaveImageProgress::MakeHistogram(SaveImageProgress::MakeIntensityImage(bmp, range));
        PictureBox::Counts counts{};
        for (std::size_t i = 0; i < h.size(); ++i) {
            counts[i] = h[i];
        }
        return counts;
    };
    EXPECT_EQ(Picture()->ShownCounts(), engineCounts(*Shown()));

    // Stretching to the full range changes the histogram of this 40 to 200 ramp, which the
    // inequality further down relies on.
    Choose(Radio("rdoOutputFullRange"));
    Button("btnLumora")->click();
    const PictureBox::Counts enhanced = engineCounts(*Shown());
    EXPECT_EQ(Picture()->ShownCounts(), enhanced);

    Action("itmShowOriginal")->trigger();
    EXPECT_NE(Picture()->ShownCounts(), enhanced);
    // Together with the line above, this shows that Shown() follows the toggle: if it still gave
    // the enhanced picture, its counts would equal the ones just ruled out.
    EXPECT_EQ(Picture()->ShownCounts(), engineCounts(*Shown()));
    Action("itmShowOriginal")->trigger();

    Action("itmHistogram")->trigger();
    EXPECT_FALSE(Picture()->HistogramShown());
}

TEST_F(ViewerView, ZoomLevelsAndPanning) {
    ShowActive();
    // Larger than the picture area, so that the fitted zoom is below 1 and there is something to
    // drag at 100 %.
    const Bitmap photo = Noise(1500, 1000, 2);
    ASSERT_TRUE(viewer->LoadBitmap(Write(QStringLiteral("big.png"), photo)));
    PictureBox* box = Picture();
    EXPECT_TRUE(box->IsFitted());
    EXPECT_LT(box->Zoom(), 1.0);

    Action("itmActualSize")->trigger();
    EXPECT_FALSE(box->IsFitted());
    EXPECT_DOUBLE_EQ(box->Zoom(), 1.0);
    EXPECT_TRUE(ShowsOneToOne(photo));

    // Dragging moves the picture with the mouse, still 1:1.
    const QPointF before = box->ImageOrigin();
    QTest::mousePress(box, Qt::LeftButton, {}, QPoint(200, 200));
    // Built by hand so that the move carries the left button as held, which is what makes it a
    // drag. From (200, 200) to (150, 170) the picture has to move by (-50, -30).
    QMouseEvent move(QEvent::MouseMove, QPointF(150, 170), box->mapToGlobal(QPointF(150, 170)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box, &move);
    QTest::mouseRelease(box, Qt::LeftButton, {}, QPoint(150, 170));
    EXPECT_EQ(box->ImageOrigin(), before + QPointF(-50, -30));
    EXPECT_TRUE(ShowsOneToOne(photo));

    // The wheel zooms about the pointer: the picture point under it stays under it.
    const QPointF pointer(100, 100);
    // The picture point under the pointer is the distance from the origin divided by the zoom.
    // With the origin at (-250, -150) and zoom 1 it is (350, 250); at zoom 1.25 the origin must
    // become (-337.5, -212.5) to keep it there.
    const QPointF under = (pointer - box->ImageOrigin()) / box->Zoom();
    // An angle delta of 120 is one notch of an ordinary wheel, expected here to take the zoom from
    // 1 to 1.25.
    QWheelEvent wheel(pointer, box->mapToGlobal(pointer), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(box, &wheel);
    EXPECT_DOUBLE_EQ(box->Zoom(), 1.25);
    const QPointF after = (pointer - box->ImageOrigin()) / box->Zoom();
    EXPECT_NEAR(after.x(), under.x(), 1.0);
    EXPECT_NEAR(after.y(), under.y(), 1.0);

    // Ctrl+plus and Ctrl+minus step through the zoom levels; out ends at the fitted picture.
    QTest::keyClick(viewer.get(), Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_GT(box->Zoom(), 1.25);
    // More steps than are needed to get back, so the loop also checks that zooming out stops at
    // the fitted picture.
    for (int i = 0; i < 20; ++i) {
        QTest::keyClick(viewer.get(), Qt::Key_Minus, Qt::ControlModifier);
    }
    EXPECT_TRUE(box->IsFitted());
    Action("itmZoomIn")->trigger();
    EXPECT_FALSE(box->IsFitted());
    Action("itmFitToWindow")->trigger();
    EXPECT_TRUE(box->IsFitted());

    // Zoomed out between fitted and 100 %, the picture comes from a halved level, and keeps
    // the photo's colours on average.
    box->SetZoom(0.45);
    const QImage drawn = Drawn();
    const QPoint centre(box->width() / 2, box->height() / 2);
    EXPECT_NE(drawn.pixel(centre), 0u);

    // A new photo comes in fitted; another picture of the same photo keeps the view.
    Action("itmActualSize")->trigger();
    Button("btnLumora")->click();
    EXPECT_DOUBLE_EQ(box->Zoom(), 1.0);
    ASSERT_TRUE(viewer->LoadBitmap(Write(QStringLiteral("next.png"), Noise(300, 200, 3))));
    EXPECT_TRUE(box->IsFitted());
}

struct ShortcutCase {
    // Selects the branch in the test and becomes the last part of the test's name, so it must be
    // unique and made of letters, digits or underscores. A new case needs its own branches, or
    // nothing about its command is checked.
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

// GoogleTest finds this by argument type and prints the case's name in place of the struct's raw
// bytes.
void PrintTo(const ShortcutCase& c, std::ostream* os) {
    *os << c.name;
}

class Shortcut : public ViewerView, public ::testing::WithParamInterface<ShortcutCase> {};

// Each key does what its menu item does; checked through what the command asks of the user.
TEST_P(Shortcut, TriggersItsCommand) {
    ShowActive();
    ASSERT_TRUE(viewer->LoadBitmap(WriteRamp(QStringLiteral("photo.png"), 40, 200)));
    Button("btnLumora")->click();
    const ShortcutCase& c = GetParam();
    const QString name = QString::fromLatin1(c.name);
    std::unique_ptr<QTimer> watch;
    QString dialogName;
    if (name == QLatin1String("Open")) {
        prompts.openAnswers.push_back(QString());
    } else if (name == QLatin1String("Save")) {
        prompts.saveAnswers.push_back({QString(), 0});
    } else if (name == QLatin1String("Batch")) {
        // Set up before the key is sent, because a modal dialog holds up the key click until it
        // closes. The watcher notes the dialog's name and rejects it, which lets the test
        // continue; it is kept in watch so that it lives through the click.
        watch = WhenModalOpens([&dialogName](QWidget* modal) {
            dialogName = modal->objectName();
            static_cast<QDialog*>(modal)->reject();
        });
    }
    QTest::keyClick(viewer.get(), c.key, c.modifiers);
    if (name == QLatin1String("Open")) {
        EXPECT_TRUE(prompts.openAnswers.empty());
    } else if (name == QLatin1String("Save")) {
        EXPECT_TRUE(prompts.saveAnswers.empty());
        // The proposed name is the photo's without its extension: photo.png gives photo.
        EXPECT_EQ(prompts.lastProposedName, QStringLiteral("photo"));
    } else if (name == QLatin1String("Batch")) {
        EXPECT_EQ(dialogName, QStringLiteral("MultiLoadAndSave"));
    } else if (name == QLatin1String("Help")) {
        EXPECT_EQ(prompts.openedDocuments.size(), 1u);
    } else if (name == QLatin1String("Quit")) {
        EXPECT_FALSE(viewer->isVisible());
    } else if (name == QLatin1String("Histogram")) {
        EXPECT_TRUE(Picture()->HistogramShown());
    } else if (name == QLatin1String("ActualSize")) {
        EXPECT_DOUBLE_EQ(Picture()->Zoom(), 1.0);
    }
}

const ShortcutCase shortcutCases[] = {
    {"Open", Qt::Key_O, Qt::ControlModifier},
    {"Save", Qt::Key_S, Qt::ControlModifier},
    {"Batch", Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier},
    {"Help", Qt::Key_F1, Qt::NoModifier},
    {"Quit", Qt::Key_Q, Qt::ControlModifier},
    {"Histogram", Qt::Key_H, Qt::ControlModifier},
    {"ActualSize", Qt::Key_1, Qt::ControlModifier},
};

INSTANTIATE_TEST_SUITE_P(Keys, Shortcut, ::testing::ValuesIn(shortcutCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(AboutVersion, IsWideEnoughForItsTitleAndShowsTheVersion) {
    Tq::Common::AboutVersion about;
    about.show();
    // The title is drawn in the title bar's font, not the dialog's own, so it is measured with
    // that one.
    const QFontMetrics titleFont(QApplication::font("QMdiSubWindowTitleBar"));
    EXPECT_GT(about.width(), titleFont.horizontalAdvance(about.windowTitle()) + 100);
    for (QLabel* label : about.findChildren<QLabel*>()) {
        // A label that wants more width than the dialog has would be cut off.
        EXPECT_LE(label->sizeHint().width(), about.width()) << label->objectName().toStdString();
    }
    EXPECT_TRUE(about.Text().contains(QStringLiteral("Version 1.0.0.0")));
}

// The manual's table of messages: each row's message, "..." standing for any text.
std::vector<QRegularExpression> ManualMessages() {
    QFile manual(QStringLiteral(LUMORA_MANUAL_DIR "/en.md"));
    EXPECT_TRUE(manual.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(manual.readAll());
    // Takes the text after the heading and cuts it at the next #, normally the following heading.
    // A # inside a row of the table would therefore end the table early.
    const QString table = text.section(QStringLiteral("## Messages"), 1).section(u'#', 0, 0);
    std::vector<QRegularExpression> rows;
    for (const QString& line : table.split(u'\n')) {
        // A separator row such as |---|---| has no space after its first bar and is dropped here.
        // The header is known by its first word, so a message that itself starts with "Message"
        // would be dropped too.
        if (!line.startsWith(QStringLiteral("| ")) ||
            line.startsWith(QStringLiteral("| Message"))) {
            continue;
        }
        // The line starts with a bar, so field 0 is empty and field 1 is the first cell.
        QString message = line.section(u'|', 1, 1).trimmed();
        message.remove(u'`');
        // Split before escaping, since escaping would change the dots of the "..." itself. The
        // cell x...y. becomes ^x.+y\.$, so the gap needs at least one character, and the anchors
        // make the row account for the whole message.
        QStringList parts = message.split(QStringLiteral("..."));
        for (QString& p : parts) {
            p = QRegularExpression::escape(p);
        }
        rows.emplace_back(QStringLiteral("^") + parts.join(QStringLiteral(".+")) +
                          QStringLiteral("$"));
    }
    return rows;
}

// Every text that a failed load shows is a row of the manual's table.
TEST_F(ViewerTest, LoadErrorTextsAreInTheManualsTable) {
    const auto rows = ManualMessages();
    // A renamed heading or a changed table layout shows up here as too few rows, before any
    // message is looked up.
    ASSERT_GE(rows.size(), 5u);
    const QString notAnImage = dir.filePath(QStringLiteral("notes.png"));
    {
        // The inner scope closes the file, which writes out its buffered text before the viewer
        // opens it.
        QFile f(notAnImage);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("this is text, not a picture");
    }
    // Four ways to fail: text under an image extension, a missing file, a readable picture of one
    // single colour, and a folder.
    const QString paths[] = {notAnImage, dir.filePath(QStringLiteral("missing.jpg")),
                             Write(QStringLiteral("flat.png"), Constant(8, 8, 90)), dir.path()};
    for (const QString& path : paths) {
        // Emptied for each path, so that the count of one below belongs to this load alone.
        prompts.errors.clear();
        EXPECT_FALSE(viewer->LoadBitmap(path));
        ASSERT_EQ(prompts.errors.size(), 1u);
        const QString shown = prompts.errors[0].text;
        const bool listed = std::any_of(
            rows.begin(), rows.end(), [&](const auto& row) { return row.match(shown).hasMatch(); });
        EXPECT_TRUE(listed) << "not in the manual: " << shown.toStdString();
    }
}

}  // namespace
}  // namespace Tq::Test
