// The adjust panel beside the three groups: strength, limit and the local method, a live
// preview on a small copy while a control moves, and Save writing what lumora-batch writes.

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <random>

#include "app/AdjustPanel.h"
#include "app/LiveAdjust.h"
#include "batch/MultiLoadAndSave.h"
#include "batch/SaveImageProgress.h"
#include "tests/app/ViewerTestSupport.h"
#include "tests/support/ModalWatch.h"

namespace Tq::Test {
namespace {

using Tq::Application::AdjustPanel;
using Tq::Application::CurveShape;
using Tq::Application::SaveImageProgress;
using Tq::Image::ImageFileType;
using Tq::Image::Variety;

// A photo larger than the picture area: a colour ramp with noise, so that every method and
// every setting changes it.
Bitmap NoisyPhoto(int width, int height) {
    Bitmap bmp = ColourRamp(width, height, 10, 160);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> noise(-6, 6);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = bmp.Bits() + y * bmp.Stride();
        for (int x = 0; x < 3 * width; ++x) {
            // The clamp comes before the cast: a sum such as 3 - 6 = -3 would otherwise wrap to
            // 253.
            row[x] = static_cast<uint8_t>(std::clamp(row[x] + noise(rng), 0, 255));
        }
    }
    return bmp;
}

// An unreadable file and an empty one both give an empty array, so callers check for emptiness
// before comparing; two missing files would count as equal.
QByteArray FileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Shows the window before each test, since the preview is measured against the size of the picture
// area. A fatal failure in SetUp keeps the test body from running, so the tests use `panel`
// unchecked.
class ViewerAdjustTest : public ViewerTest {
  protected:
    void SetUp() override {
        ViewerTest::SetUp();
        viewer->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer.get()));
        panel = viewer->Adjust();
        ASSERT_NE(panel, nullptr);
    }
    template <class T>
    T* Control(const char* name) const {
        // Searches below the panel only, while Action searches the whole window. ASSERT cannot
        // stand in a function that returns a value, so a wrong name is reported and null returned.
        T* w = panel->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QAction* Action(const char* name) const {
        return viewer->findChild<QAction*>(QString::fromLatin1(name));
    }

    AdjustPanel* panel = nullptr;
};

TEST_F(ViewerAdjustTest, EnhanceMenuHoldsTheLocalMethodOnAltFour) {
    const auto* menu = Find<QMenu>("itmEnhance");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->title(), QStringLiteral("&Enhance"));
    QAction* local = Action("itmLocal");
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->shortcut(), QKeySequence(Qt::ALT | Qt::Key_4));
    EXPECT_FALSE(local->isEnabled()) << "nothing loaded yet";
    ASSERT_TRUE(viewer->LoadBitmap(Write(QStringLiteral("p.png"), NoisyPhoto(120, 90))));
    EXPECT_TRUE(local->isEnabled());
    // The panel's controls start neutral, with the bounds of the settings.
    EXPECT_EQ(Control<QSlider>("sldStrength")->value(), 100);
    // The slider counts in percent: its 30 is matched with CurveShape strength 0.3 further down,
    // so 100 is full strength.
    EXPECT_EQ(Control<QSlider>("sldStrength")->minimum(), 0);
    EXPECT_FALSE(Control<QCheckBox>("chkContrastLimit")->isChecked());
    EXPECT_EQ(Control<QDoubleSpinBox>("numContrastLimit")->maximum(), 20.0);
    EXPECT_EQ(Control<QSpinBox>("numTileColumns")->value(), 8);
}

// The panel's defaults leave the three methods' results as they have always been.
TEST_F(ViewerAdjustTest, DefaultsKeepTheMethodsResults) {
    const Bitmap photo = NoisyPhoto(120, 90);
    ASSERT_TRUE(viewer->LoadBitmap(Write(QStringLiteral("p.png"), photo)));
    // Filled by MakeIntensityImage through a reference, so `range` may be read only after the
    // histogram line has run.
    Tq::Application::Range range;
    const auto histogram =
        SaveImageProgress::MakeHistogram(SaveImageProgress::MakeIntensityImage(photo, range));
    Button("btnLumora")->click();
    EXPECT_TRUE(SamePixels(SaveImageProgress::Lumora(photo, histogram, range), *Shown()));
}

TEST_F(ViewerAdjustTest, MovingStrengthUpdatesASmallPreviewUntilItRests) {
    const Bitmap photo = NoisyPhoto(1500, 1100);
    ASSERT_TRUE(viewer->LoadBitmap(Write(QStringLiteral("p.png"), photo)));
    Tq::Application::Range range;
    const auto histogram =
        SaveImageProgress::MakeHistogram(SaveImageProgress::MakeIntensityImage(photo, range));
    Button("btnLumora")->click();
    ASSERT_EQ(Shown()->Width(), photo.Width());
    const int fullRuns = viewer->Live().FullRuns();
    // The caption gives the photo's zoom, whatever stands in for the photo on screen.
    const QString fitted = Picture()->ZoomText();
    ASSERT_TRUE(fitted.endsWith(QStringLiteral(" % (fit)"))) << fitted.toStdString();
    ASSERT_NE(fitted, QStringLiteral("100 % (fit)"));

    QSlider* strength = Control<QSlider>("sldStrength");
    strength->setSliderDown(true);
    std::shared_ptr<const Bitmap> previous = Picture()->Image();
    for (int value = 95; value >= 30; value -= 5) {
        strength->setValue(value);
        const auto shown = Picture()->Image();
        ASSERT_NE(shown, nullptr);
        EXPECT_LT(shown->Width(), photo.Width()) << "the whole photo at " << value;
        EXPECT_LE(shown->Width(), Picture()->width() * Picture()->devicePixelRatioF() + 1);
        EXPECT_FALSE(SamePixels(*previous, *shown)) << "the picture did not change at " << value;
        EXPECT_EQ(Picture()->ZoomText(), fitted) << "during the preview at " << value;
        previous = shown;
    }
    EXPECT_EQ(viewer->Live().FullRuns(), fullRuns) << "the whole photo was enhanced while moving";
    EXPECT_TRUE(panel->Moving());

    // Let go: the whole photo once, with the strength the slider came to.
    strength->setSliderDown(false);
    EXPECT_EQ(viewer->Live().FullRuns(), fullRuns + 1);
    EXPECT_EQ(Picture()->ZoomText(), fitted);
    EXPECT_TRUE(SamePixels(SaveImageProgress::Lumora(photo, histogram, range, CurveShape{0.3, 0.0}),
                           *Shown()));

    // A step by the keyboard rests by itself.
    strength->setValue(50);
    EXPECT_LT(Shown()->Width(), photo.Width());
    QTRY_COMPARE(viewer->Live().FullRuns(), fullRuns + 2);
    EXPECT_EQ(Shown()->Width(), photo.Width());
}

// The local method's preview keeps the small copy's tiles between steps: every step must still
// give the method's own bytes on the copy, also after the grid or the copy's size changed.
TEST(LiveAdjustTest, LocalPreviewKeepsTheTilesAndGivesTheMethodsBytes) {
    using Tq::Application::Enhancement;
    using Tq::Application::LiveAdjust;
    using Tq::Application::LumoraMethodType;
    using Tq::Application::TileGrid;
    using Tq::Application::ToneEngine;
    const auto photo = std::make_shared<const Bitmap>(NoisyPhoto(701, 433));
    Tq::Application::Range range;
    LiveAdjust live;
    live.SetPhoto(photo, SaveImageProgress::MakeHistogram(
                             SaveImageProgress::MakeIntensityImage(*photo, range)));
    struct Step {
        int width;
        int height;
        TileGrid tiles;
        CurveShape shape;
    };
    const Step steps[] = {
        {300, 200, {8, 8}, {1.0, 3.0}}, {300, 200, {8, 8}, {0.4, 3.0}},
        {300, 200, {8, 8}, {0.4, 0.0}}, {300, 200, {3, 2}, {0.4, 2.0}},
        {300, 200, {8, 8}, {0.9, 2.0}}, {500, 400, {8, 8}, {0.9, 2.0}},
        {500, 400, {5, 7}, {1.0, 6.0}},
    };
    for (const Step& step : steps) {
        Enhancement recipe;
        recipe.method = LumoraMethodType::local;
        recipe.target = {20, 240};
        recipe.tiles = step.tiles;
        recipe.shape = step.shape;
        const Bitmap shown = live.Preview(recipe, step.width, step.height);
        ASSERT_NE(live.SmallCopy(), nullptr);
        EXPECT_LE(shown.Width(), step.width);
        EXPECT_TRUE(SamePixels(
            ToneEngine::Local(*live.SmallCopy(), recipe.target, recipe.tiles, recipe.shape), shown))
            << step.width << " " << step.tiles.columns << "x" << step.tiles.rows << " "
            << step.shape.strength;
    }
    EXPECT_EQ(live.FullRuns(), 0);
}

struct SaveCase {
    const char* name;
    std::function<void(ViewerAdjustTest&)> act;  // executes and sets the controls
    QStringList args;                            // lumora-batch's settings for the same
};

class SaveEqualsBatch : public ViewerAdjustTest {
  protected:
    // Saves the window's result as JPEG and returns what lumora-batch writes for `args`.
    void ExpectSaveEqualsBatch(const QString& input, const QStringList& args, bool moving) {
        const QString saved = dir.filePath(QStringLiteral("saved.jpg"));
        if (moving) {
            // Makes sure the save really happens in mid-movement; had the panel come to rest, the
            // case would prove less than it says.
            ASSERT_TRUE(panel->Moving());
        }
        prompts.saveAnswers.push_back({saved, 0});
        Button("btnSaveAsImageFile")->click();
        ASSERT_TRUE(QFile::exists(saved));
        // A folder of its own, because the batch keeps the input's base name and photo.jpg could
        // otherwise meet the input itself.
        const QString out = dir.filePath(QStringLiteral("batch"));
        QProcess batch;
        batch.start(
            QStringLiteral(LUMORA_BIN_DIR "/lumora-batch"),
            QStringList{input, QStringLiteral("--to"), out, QStringLiteral("--quiet")} + args);
        ASSERT_TRUE(batch.waitForFinished(60000));
        ASSERT_EQ(batch.exitCode(), 0) << batch.readAllStandardError().toStdString();
        // The name is fixed, so callers must call their input photo, with whatever ending; a PNG
        // input comes out as a JPEG too.
        const QByteArray expected = FileBytes(out + QStringLiteral("/photo.jpg"));
        ASSERT_FALSE(expected.isEmpty());
        // A plain comparison inside EXPECT_TRUE, so that a failure does not print both files'
        // bytes.
        EXPECT_TRUE(FileBytes(saved) == expected) << "the saved file differs from lumora-batch's";
    }
};

TEST_F(SaveEqualsBatch, LocalMethodWithTilesStrengthAndLimit) {
    // A JPEG at 4:2:0: the window and the batch both keep its sampling.
    const QString input = dir.filePath(QStringLiteral("photo.jpg"));
    Tq::Image::SaveOptions options;
    options.jpegChroma = Tq::Image::JpegChroma::s420;
    Variety::SaveAsImageFile(input.toStdString(), ImageFileType::jpg, NoisyPhoto(640, 480),
                             options);
    ASSERT_TRUE(viewer->LoadBitmap(input));
    Action("itmLocal")->trigger();
    Control<QSpinBox>("numTileColumns")->setValue(4);
    Control<QSpinBox>("numTileRows")->setValue(3);
    Control<QCheckBox>("chkContrastLimit")->setChecked(true);
    Control<QDoubleSpinBox>("numContrastLimit")->setValue(2.5);
    Control<QSpinBox>("numStrength")->setValue(60);
    // Saved while the last control still moves: the whole photo is computed for the file.
    ExpectSaveEqualsBatch(
        input,
        {QStringLiteral("--method"), QStringLiteral("local"), QStringLiteral("--tiles"),
         QStringLiteral("4x3"), QStringLiteral("--contrast-limit"), QStringLiteral("2.5"),
         QStringLiteral("--strength"), QStringLiteral("60")},
        true);
}

// Enhance > Auto (Alt+5, beside the four methods) then Save writes what lumora-batch writes with
// no --method, and with the strength as the panel sets it.
TEST_F(SaveEqualsBatch, AutoIsLumoraBatchsDefault) {
    QAction* autoAction = Action("itmAuto");
    ASSERT_NE(autoAction, nullptr);
    EXPECT_EQ(autoAction->shortcut(), QKeySequence(Qt::ALT | Qt::Key_5));
    EXPECT_FALSE(autoAction->isEnabled()) << "nothing loaded yet";
    const QString input = dir.filePath(QStringLiteral("photo.png"));
    Variety::SaveAsImageFile(input.toStdString(), ImageFileType::png, NoisyPhoto(360, 240));
    ASSERT_TRUE(viewer->LoadBitmap(input));
    ASSERT_TRUE(autoAction->isEnabled());
    autoAction->trigger();
    ExpectSaveEqualsBatch(input, {}, false);
    QFile::remove(dir.filePath(QStringLiteral("batch/photo.jpg")));
    QFile::remove(dir.filePath(QStringLiteral("saved.jpg")));
    Control<QSpinBox>("numStrength")->setValue(70);
    QTRY_VERIFY(!panel->Moving());
    ExpectSaveEqualsBatch(input,
                          {QStringLiteral("--method"), QStringLiteral("auto"),
                           QStringLiteral("--strength"), QStringLiteral("70")},
                          false);
}

TEST_F(SaveEqualsBatch, MixedWithStrengthOverTheFullRange) {
    const QString input = dir.filePath(QStringLiteral("photo.png"));
    Variety::SaveAsImageFile(input.toStdString(), ImageFileType::png, NoisyPhoto(500, 300));
    ASSERT_TRUE(viewer->LoadBitmap(input));
    Radio("rdoOutputFullRange")->click();
    // Set before the method runs, the other way round from the local test, so the first execution
    // must already pick the strength up.
    Control<QSpinBox>("numStrength")->setValue(45);
    Button("btnMixed")->click();
    QTRY_VERIFY(!panel->Moving());
    ExpectSaveEqualsBatch(
        input,
        {QStringLiteral("--method"), QStringLiteral("mixed"), QStringLiteral("--output-range"),
         QStringLiteral("full"), QStringLiteral("--strength"), QStringLiteral("45")},
        false);
}

// The window's batch runs the recipe on screen: the method run last, the window's settings and
// the Adjust panel's strength, shown in the dialog's recipe line; a method and tiles changed
// there run as changed. Each output equals lumora-batch's for the same settings, byte for byte.
TEST_F(SaveEqualsBatch, TheWindowsBatchRunsTheTunedRecipe) {
    const QString in = dir.filePath(QStringLiteral("in"));
    QDir().mkpath(in);
    const QString input = in + QStringLiteral("/photo.png");
    Variety::SaveAsImageFile(input.toStdString(), ImageFileType::png, NoisyPhoto(400, 300));
    ASSERT_TRUE(viewer->LoadBitmap(input));
    Radio("rdoOutputFullRange")->click();
    Control<QSpinBox>("numStrength")->setValue(50);
    Button("btnMixed")->click();
    QTRY_VERIFY(!panel->Moving());

    struct Run {
        QString folder;
        QStringList args;
    };
    const Run runs[] = {
        {dir.filePath(QStringLiteral("tuned")),
         {QStringLiteral("--method"), QStringLiteral("mixed"), QStringLiteral("--output-range"),
          QStringLiteral("full"), QStringLiteral("--strength"), QStringLiteral("50")}},
        {dir.filePath(QStringLiteral("local")),
         {QStringLiteral("--method"), QStringLiteral("local"), QStringLiteral("--output-range"),
          QStringLiteral("full"), QStringLiteral("--strength"), QStringLiteral("50"),
          QStringLiteral("--tiles"), QStringLiteral("4x3")}},
    };
    QString recipe;
    const auto watch = Tq::Test::WhenModalOpens([&](QWidget* w) {
        auto* batch = qobject_cast<QDialog*>(w);
        ASSERT_NE(batch, nullptr);
        auto child = [batch](const char* name) {
            return batch->findChild<QWidget*>(QString::fromLatin1(name));
        };
        EXPECT_TRUE(qobject_cast<QRadioButton*>(child("rdoMixed"))->isChecked());
        // The whole line (the label elides what does not fit).
        recipe = qobject_cast<QLabel*>(child("lblRecipe"))->toolTip();
        for (const Run& run : runs) {
            QDir().mkpath(run.folder);
            if (&run == &runs[1]) {
                qobject_cast<QRadioButton*>(child("rdoLocal"))->click();
                qobject_cast<QSpinBox*>(child("numTileColumns"))->setValue(4);
                qobject_cast<QSpinBox*>(child("numTileRows"))->setValue(3);
            }
            prompts.folderAnswers.push_back(in);
            qobject_cast<QPushButton*>(child("btnFrom"))->click();
            prompts.folderAnswers.push_back(run.folder);
            qobject_cast<QPushButton*>(child("btnTo"))->click();
            qobject_cast<QPushButton*>(child("btnSaveMultiImageFile"))->click();
        }
        qobject_cast<QPushButton*>(child("btnClose"))->click();
    });
    Button("btnMultiLoadAndSave")->click();
    EXPECT_EQ(recipe, QStringLiteral("Recipe: Mixed, range 0-255, gamma auto, strength 50 %, "
                                     "no limit"));
    for (const Run& run : runs) {
        const QString out = run.folder + QStringLiteral("-cli");
        QProcess cli;
        cli.start(
            QStringLiteral(LUMORA_BIN_DIR "/lumora-batch"),
            QStringList{input, QStringLiteral("--to"), out, QStringLiteral("--quiet")} + run.args);
        ASSERT_TRUE(cli.waitForFinished(60000));
        ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
        const QByteArray expected = FileBytes(out + QStringLiteral("/photo.jpg"));
        ASSERT_FALSE(expected.isEmpty());
        EXPECT_TRUE(FileBytes(run.folder + QStringLiteral("/photo.jpg")) == expected)
            << run.args.join(u' ').toStdString();
    }
    Tq::Application::MultiLoadAndSave::Remembered() = {};
}

// The panel opens beside the window where the screen has room, else over the controls left of
// the picture, and only as a last resort against the screen's edge.
TEST(AdjustPanelPlace, BesideThePictureWhereverThereIsRoom) {
    struct Case {
        const char* name;
        QRect screen;
        QRect window;
        QRect picture;
        QPoint expected;
    };
    const QSize panel(280, 200);
    const Case cases[] = {
        {"roomOnTheRight", QRect(0, 0, 1920, 1080), QRect(100, 50, 1000, 700),
         QRect(400, 80, 700, 660), QPoint(1108, 80)},
        {"roomOnTheLeftOnly", QRect(0, 0, 1920, 1080), QRect(700, 50, 1200, 700),
         QRect(1000, 80, 900, 660), QPoint(412, 80)},
        {"maximisedOverTheControls", QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1080),
         QRect(300, 30, 1620, 1050), QPoint(20, 30)},
        {"topKeptOnScreen", QRect(0, 0, 1920, 1080), QRect(100, 900, 1000, 700),
         QRect(400, 950, 700, 600), QPoint(1108, 880)},
        {"secondScreen", QRect(1920, 0, 1280, 1024), QRect(2000, 100, 900, 650),
         QRect(2300, 130, 600, 620), QPoint(2908, 130)},
    };
    for (const Case& c : cases) {
        const QPoint at = AdjustPanel::PlaceBeside(c.screen, c.window, c.picture, panel);
        EXPECT_EQ(at, c.expected) << c.name;
        const QRect placed(at, panel);
        EXPECT_TRUE(c.screen.contains(placed)) << c.name;
        EXPECT_FALSE(placed.intersects(c.picture)) << c.name;
    }
}

}  // namespace
}  // namespace Tq::Test
