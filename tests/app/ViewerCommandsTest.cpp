/*
 * Drives the viewer window through its buttons, menu actions, drops and direct LoadBitmap calls,
 * and checks what it shows, enables, reports and saves. Expected pictures and box values come from
 * calling SaveImageProgress directly on the same image, so the window is measured against the
 * engine instead of stored results. Dialog answers are queued in `prompts` before the click that
 * asks for them; errors, proposed names and wait cursor counts are read back from it afterwards.
 * Shown() is compared by address to tell which picture object is on display, and through
 * SamePixels where the content matters.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <memory>

#include "ViewerTestSupport.h"
#include "batch/MultiLoadAndSave.h"
#include "batch/SaveImageProgress.h"
#include "libs/widgets/VarietyDialogs.h"
#include "tests/support/DngWriter.h"

namespace Tq::Test {
namespace {

using Tq::Application::EnhanceConfig;
using Tq::Application::IntensityOutputType;
using Tq::Application::LumoraMethodType;
using Tq::Application::Range;
using Tq::Application::SaveImageProgress;
using Tq::Raster::BitmapLock;
using Tq::Raster::ImageLockMode;

// What the engine computes from an image at load time.
struct Analysis {
    // Filled in by MakeIntensityImage through its second argument, and the range that Lumora is
    // expected to get while the Keep choice is set.
    Range intensityRange;
    Tq::Application::Histogram histogram;
    double gamma = 0;
    // Filled in by AutoGamma beside its return value; the tests compare it with the viewer's
    // GetGammaLimits().
    Range gammaLimits;
};

// Repeats the load-time analysis outside the window. The three calls form a chain: the histogram
// is made from the intensity image, and AutoGamma needs both, so their order is fixed.
Analysis Analyse(const Bitmap& bmp) {
    Analysis a;
    const auto intensity = SaveImageProgress::MakeIntensityImage(bmp, a.intensityRange);
    a.histogram = SaveImageProgress::MakeHistogram(intensity);
    a.gamma = SaveImageProgress::AutoGamma(intensity, a.histogram, a.gammaLimits);
    return a;
}

// Fixes the starting values that later tests rely on, such as the 255 upper limits expected again
// after a failed first load.
TEST_F(ViewerTest, StartsWithNoImageAndTheDefaults) {
    EXPECT_EQ(Shown(), nullptr);
    EXPECT_TRUE(ExecuteDisabled());
    EXPECT_FALSE(SaveEnabled());
    for (const char* name : {"btnLoadImageFile", "btnMultiLoadAndSave", "btnExit"}) {
        EXPECT_TRUE(Button(name)->isEnabled()) << name;
    }
    EXPECT_TRUE(Radio("rdoKeepIntensityRange")->isChecked());
    EXPECT_TRUE(Radio("rdoGammaAuto")->isChecked());
    EXPECT_EQ(Spin("numLowerLimit")->value(), 0);
    EXPECT_EQ(Spin("numUpperLimit")->value(), 255);
    EXPECT_DOUBLE_EQ(Gamma()->value(), 1.2);
    EXPECT_EQ(Spin("numGammaLowerLimit")->value(), 0);
    EXPECT_EQ(Spin("numGammaUpperLimit")->value(), 255);
    // With Keep and Auto chosen the limits are not for the user to set, so their boxes start
    // disabled although they show values.
    for (const char* name :
         {"numLowerLimit", "numUpperLimit", "numGammaLowerLimit", "numGammaUpperLimit"}) {
        EXPECT_FALSE(Spin(name)->isEnabled()) << name;
    }
    EXPECT_FALSE(Gamma()->isEnabled());
    EXPECT_TRUE(Picture()->acceptDrops());
}

TEST_F(ViewerTest, OpenDialogHasTheFiltersAndCancelChangesNothing) {
    // An empty path is the answer that stands for a cancelled dialog.
    prompts.openAnswers.push_back(QString());
    Button("btnLoadImageFile")->click();
    // Held in one string because the same patterns must appear twice in the filter: in the camera
    // raw entry and again at the end of the entry for all images.
    const QString raw = QStringLiteral(
        "*.3fr *.ari *.arw *.bay *.cap *.cr2 *.cr3 *.crw *.dcr *.dcs *.dng *.drf *.eip *.erf "
        "*.fff *.gpr *.iiq *.k25 *.kdc *.mdc *.mef *.mos *.mrw *.nef *.nrw *.orf *.pef *.ptx "
        "*.pxn *.r3d *.raf *.raw *.rw2 *.rwl *.rwz *.sr2 *.srf *.srw *.sti *.x3f");
    EXPECT_EQ(prompts.lastOpenFilter,
              QStringLiteral("JPEG (*.jpg *.jpeg *.jpe);;PNG (*.png);;GIF (*.gif);;TIFF (*.tif "
                             "*.tiff);;BMP (*.bmp);;WebP (*.webp);;AVIF (*.avif);;JPEG XL "
                             "(*.jxl);;HEIF (*.heic *.heif);;Camera raw (") +
                  raw +
                  QStringLiteral(");;All images (*.jpg *.jpeg *.jpe *.png *.gif *.tif *.tiff "
                                 "*.bmp *.webp *.avif *.jxl *.heic *.heif ") +
                  raw + QStringLiteral(")"));
    EXPECT_EQ(Shown(), nullptr);
    EXPECT_TRUE(ExecuteDisabled());
    // The wait cursor belongs to the load and not to the dialog, so a cancelled choice must not
    // show it.
    EXPECT_EQ(prompts.waitCursorShown, 0);
}

TEST_F(ViewerTest, OpenByButtonAndByMenuLoadsTheChosenFile) {
    const QString a = WriteRamp(QStringLiteral("a.png"), 40, 200);
    const QString b = Write(QStringLiteral("b.png"), ColourRamp(30, 20, 10, 250));
    // The answers are used in order: the button click takes a.png, the menu action b.png. Their
    // widths, 64 and 30, show which file was loaded.
    prompts.openAnswers = {a, b};
    Button("btnLoadImageFile")->click();
    ASSERT_NE(Shown(), nullptr);
    EXPECT_EQ(Shown()->Width(), 64);
    Find<QAction>("itmLoadImageFile")->trigger();
    ASSERT_NE(Shown(), nullptr);
    EXPECT_EQ(Shown()->Width(), 30);
    EXPECT_EQ(prompts.waitCursorShown, 2);
    EXPECT_TRUE(prompts.errors.empty());
}

// A camera raw file opens like any other image: under the wait cursor, developed at full size.
TEST_F(ViewerTest, ACameraRawFileLoadsUnderTheWaitCursor) {
    // This small file is never opened by the viewer; its path only serves to find the folder in
    // which the raw file is written.
    const QString path = Write(QStringLiteral("placeholder.png"), ColourRamp(8, 8, 10, 250));
    const QString nef = QFileInfo(path).dir().filePath(QStringLiteral("IMG_1.NEF"));
    ASSERT_TRUE(Tq::Test::WriteDng(nef.toStdString()));
    prompts.openAnswers = {nef};
    Button("btnLoadImageFile")->click();
    ASSERT_NE(Shown(), nullptr);
    EXPECT_EQ(Shown()->Width(), 96);
    EXPECT_EQ(Shown()->Height(), 64);
    EXPECT_EQ(prompts.waitCursorShown, 1);
    EXPECT_TRUE(prompts.errors.empty());
}

// The manual choices are made before the load, to show that a load writes its analysis into the
// boxes even when they are under the user's control.
TEST_F(ViewerTest, LoadFillsTheBoxesWithTheAnalysisWhateverTheChoices) {
    const Bitmap image = ColourRamp(64, 48, 40, 200);
    const Analysis expected = Analyse(image);
    Choose(Radio("rdoManualRange"));
    Choose(Radio("rdoGammaManual"));
    ASSERT_TRUE(viewer->LoadBitmap(Write(QStringLiteral("photo.png"), image)));
    EXPECT_EQ(Spin("numLowerLimit")->value(), expected.intensityRange.Lower());
    EXPECT_EQ(Spin("numUpperLimit")->value(), expected.intensityRange.Upper());
    // The box may round the computed gamma. A tolerance of 0.05 fits rounding to one decimal,
    // where 1.27 would show as 1.3, and the extra 1e-9 absorbs floating-point error at the very
    // edge.
    EXPECT_NEAR(Gamma()->value(), expected.gamma, 0.05 + 1e-9);
    EXPECT_EQ(viewer->GetGammaLimits(), expected.gammaLimits);
    // The choices stay as they were.
    EXPECT_TRUE(Radio("rdoManualRange")->isChecked());
    EXPECT_TRUE(Spin("numLowerLimit")->isEnabled());
}

// The state table walked through: No image -> Loaded -> Enhanced -> (Reset) -> Loaded again.
TEST_F(ViewerTest, StateTableFollowsLoadsExecutionsAndReset) {
    const QString a = WriteRamp(QStringLiteral("a.png"), 40, 200);
    const QString b = Write(QStringLiteral("b.png"), ColourRamp(40, 30, 20, 120));

    ASSERT_TRUE(viewer->LoadBitmap(a));
    // Kept as an address so that Reset can be checked below to bring back this very object, not
    // just an equal picture.
    const Bitmap* loadedA = Shown();
    ASSERT_NE(loadedA, nullptr);
    EXPECT_TRUE(ExecuteEnabled());
    EXPECT_FALSE(SaveEnabled());

    Button("btnLumora")->click();
    const Bitmap* enhancedA = Shown();
    ASSERT_NE(enhancedA, nullptr);
    EXPECT_NE(enhancedA, loadedA);
    EXPECT_TRUE(SaveEnabled());

    Button("btnReset")->click();
    EXPECT_EQ(Shown(), loadedA);
    EXPECT_TRUE(SaveEnabled());  // Reset leaves the state: Save stays enabled
    EXPECT_TRUE(ExecuteEnabled());

    // Executing again straight after a Reset, then once more without one, must both leave
    // something other than the loaded picture on display.
    Button("btnGammaCorrection")->click();
    EXPECT_NE(Shown(), loadedA);
    Button("btnMixed")->click();
    EXPECT_NE(Shown(), loadedA);
    EXPECT_TRUE(SaveEnabled());

    // A new load: Loaded again, Save disabled, the new image shown.
    ASSERT_TRUE(viewer->LoadBitmap(b));
    EXPECT_EQ(Shown()->Width(), 40);
    EXPECT_TRUE(ExecuteEnabled());
    EXPECT_FALSE(SaveEnabled());
    EXPECT_TRUE(prompts.errors.empty());
}

// Each expected picture is computed from the loaded image, so the test also shows that executions
// do not build on each other: Gamma correction after Lumora starts again from the photo, and so
// does Mixed.
TEST_F(ViewerTest, ExecutionsUseTheImageItsHistogramAndTheShownParameters) {
    const Bitmap image = ColourRamp(64, 48, 40, 200);
    const Analysis analysis = Analyse(image);
    ASSERT_TRUE(viewer->LoadBitmap(Write(QStringLiteral("photo.png"), image)));
    // Taken before the first execution, because Shown() gives the enhanced picture from then on.
    const Bitmap loaded = *Shown();

    // Manual modes come first, since the limit and gamma boxes are disabled under the Keep and
    // Auto choices. The two ranges differ, 30 to 220 and 20 to 240, so swapping them would change
    // the expected arguments.
    Choose(Radio("rdoManualRange"));
    Spin("numLowerLimit")->setValue(30);
    Spin("numUpperLimit")->setValue(220);
    Choose(Radio("rdoGammaManual"));
    Gamma()->setValue(2.0);
    Spin("numGammaLowerLimit")->setValue(20);
    Spin("numGammaUpperLimit")->setValue(240);

    Button("btnLumora")->click();
    EXPECT_TRUE(SamePixels(SaveImageProgress::Lumora(loaded, analysis.histogram, Range(30, 220)),
                           *Shown()));
    Button("btnGammaCorrection")->click();
    EXPECT_TRUE(
        SamePixels(SaveImageProgress::GammaCorrection(loaded, 2.0, Range(20, 240)), *Shown()));
    Button("btnMixed")->click();
    EXPECT_TRUE(SamePixels(
        SaveImageProgress::Mixed(loaded, analysis.histogram, Range(30, 220), 2.0, Range(20, 240)),
        *Shown()));
    EXPECT_EQ(prompts.waitCursorShown, 4);  // the load and three executions
}

TEST_F(ViewerTest, KeepIntensityRangeUsesTheStoredRangeWhateverTheBoxesShow) {
    const Bitmap image = ColourRamp(64, 48, 60, 180);
    const Analysis analysis = Analyse(image);
    ASSERT_TRUE(viewer->LoadBitmap(Write(QStringLiteral("photo.png"), image)));
    const Bitmap loaded = *Shown();

    // Boxes showing other values while Keep is chosen: pick Manual, edit, then set the Keep
    // choice without its handler (the boxes keep 10..20).
    Choose(Radio("rdoManualRange"));
    Spin("numLowerLimit")->setValue(10);
    Spin("numUpperLimit")->setValue(20);
    Radio("rdoKeepIntensityRange")->setChecked(true);
    // Guards the setup: if the boxes had been refilled with the stored range, the checks below
    // could no longer tell the two sources apart.
    ASSERT_EQ(Spin("numUpperLimit")->value(), 20);

    EXPECT_EQ(viewer->GetLimits(), analysis.intensityRange);
    Button("btnLumora")->click();
    const Bitmap expected =
        SaveImageProgress::Lumora(loaded, analysis.histogram, analysis.intensityRange);
    const Bitmap fromBoxes = SaveImageProgress::Lumora(loaded, analysis.histogram, Range(10, 20));
    // Shows that the two ranges give different pictures for this image; otherwise the next check
    // would pass whichever range the viewer had used.
    ASSERT_FALSE(SamePixels(expected, fromBoxes));
    EXPECT_TRUE(SamePixels(expected, *Shown()));

    Choose(Radio("rdoOutputFullRange"));
    EXPECT_EQ(viewer->GetLimits(), Range(0, 255));
}

// One way for a load to fail. `make` runs inside the test because the fixture's folder is not
// known when the table is built; it creates the file if the case needs one and returns the path to
// load.
struct BadFile {
    const char* name;
    std::function<QString(const QString& dir)> make;
    const char* codedText;  // after the quoted file name; "" when the image library names it
};

// Test names show the case name.
void PrintTo(const BadFile& c, std::ostream* os) {
    *os << c.name;
}

// The first three cases give no readable image. The last two are valid PNG files that decode well
// and fail only in the analysis, so they show that a load failing late also leaves the old state
// alone.
const BadFile badFiles[] = {
    {"missing", [](const QString& d) { return d + QStringLiteral("/missing.png"); }, ""},
    {"notAnImage",
     [](const QString& d) {
         // The file object goes out of scope on return, which flushes and closes it, so the text
         // is on disk before the viewer reads it.
         QFile f(d + QStringLiteral("/notes.png"));
         f.open(QIODevice::WriteOnly);
         f.write("these are not pixels");
         return f.fileName();
     },
     ""},
    {"folder", [](const QString& d) { return d; }, ""},
    {"constantBrightness",
     [](const QString& d) {
         const QString path = d + QStringLiteral("/grey.png");
         Tq::Image::Variety::SaveAsImageFile(path.toStdString(), Tq::Image::ImageFileType::png,
                                             Constant(32, 32, 128));
         return path;
     },
     "3:Failed to make the intensity image:5:The brightness is constant."},
    // A deflate bomb of one grey: a few kilobytes that decode to 16 megapixels of it.
    {"constantDeflateBomb",
     [](const QString& d) {
         const QString path = d + QStringLiteral("/flat-bomb.png");
         Tq::Image::Variety::SaveAsImageFile(path.toStdString(), Tq::Image::ImageFileType::png,
                                             Constant(4000, 4000, 200));
         return path;
     },
     "3:Failed to make the intensity image:5:The brightness is constant."},
};

// Both tests below run for each entry of badFiles: five cases and two tests make ten runs.
class FailedLoad : public ViewerTest, public ::testing::WithParamInterface<BadFile> {};

// Builds a state in which each part can be recognised: a loaded photo, an enhanced result, and a
// gamma set by hand. After the failed load each part is checked, first as shown and then by using
// it again through Reset, Lumora and Save.
TEST_P(FailedLoad, ChangesNothingAfterAGoodLoad) {
    const BadFile& bad = GetParam();
    const Bitmap image = ColourRamp(64, 48, 50, 150);
    const Analysis analysis = Analyse(image);
    ASSERT_TRUE(viewer->LoadBitmap(Write(QStringLiteral("good-photo.png"), image)));
    const Bitmap loaded = *Shown();
    Button("btnLumora")->click();
    const Bitmap* enhanced = Shown();
    Choose(Radio("rdoGammaManual"));
    // A value set by hand, so that a failing load which wrote its own gamma into the box would be
    // noticed.
    Gamma()->setValue(3.0);

    const QString path = bad.make(dir.path());
    // Counted from here because the good load and the Lumora run have already shown the cursor.
    // The failing load must add exactly one, and the depth of zero checks that it was taken down
    // again on the error path.
    const int waits = prompts.waitCursorShown;
    EXPECT_FALSE(viewer->LoadBitmap(path));
    EXPECT_EQ(prompts.waitCursorShown, waits + 1);
    EXPECT_EQ(prompts.waitDepth, 0);
    ASSERT_EQ(prompts.errors.size(), 1u);
    EXPECT_EQ(prompts.errors[0].caption, QStringLiteral("Lumora"));
    // The file is named, and an engine's coded text follows its name unchanged.
    const QString quoted = u'"' + path + u'"';
    EXPECT_TRUE(prompts.errors[0].text.contains(quoted)) << prompts.errors[0].text.toStdString();
    // For the cases without a coded text only the quoted path is required, since the rest of the
    // message comes from the image library. Otherwise the whole message must match.
    if (*bad.codedText != '\0') {
        EXPECT_EQ(prompts.errors[0].text,
                  quoted + QStringLiteral(": ") + QString::fromLatin1(bad.codedText));
    }

    // The same address as before the failed load: the enhanced picture was neither replaced nor
    // rebuilt.
    EXPECT_EQ(Shown(), enhanced);
    EXPECT_TRUE(ExecuteEnabled());
    EXPECT_TRUE(SaveEnabled());
    EXPECT_EQ(Spin("numLowerLimit")->value(), analysis.intensityRange.Lower());
    EXPECT_EQ(Spin("numUpperLimit")->value(), analysis.intensityRange.Upper());
    EXPECT_DOUBLE_EQ(Gamma()->value(), 3.0);
    EXPECT_EQ(viewer->GetGammaLimits(), analysis.gammaLimits);

    // Reset still shows the old image, and an execution enhances it with its own analysis.
    Button("btnReset")->click();
    EXPECT_TRUE(SamePixels(loaded, *Shown()));
    Button("btnLumora")->click();
    EXPECT_TRUE(SamePixels(
        SaveImageProgress::Lumora(loaded, analysis.histogram, analysis.intensityRange), *Shown()));
    // The save still proposes the old file's name.
    prompts.saveAnswers.push_back({QString(), 0});
    Button("btnSaveAsImageFile")->click();
    EXPECT_EQ(prompts.lastProposedName, QStringLiteral("good-photo"));
}

// The same failures with nothing to fall back on: the window must look as it did at the start,
// with the default limits still in the boxes.
TEST_P(FailedLoad, LeavesTheWindowEmptyBeforeAnyLoad) {
    EXPECT_FALSE(viewer->LoadBitmap(GetParam().make(dir.path())));
    EXPECT_EQ(prompts.errors.size(), 1u);
    EXPECT_EQ(Shown(), nullptr);
    EXPECT_TRUE(ExecuteDisabled());
    EXPECT_FALSE(SaveEnabled());
    EXPECT_EQ(Spin("numUpperLimit")->value(), 255);
    EXPECT_EQ(Spin("numGammaUpperLimit")->value(), 255);
}

// GoogleTest accepts only letters, digits and underscores in these names and needs them to be
// unique, so a new entry in badFiles must have such a name.
INSTANTIATE_TEST_SUITE_P(Cases, FailedLoad, ::testing::ValuesIn(badFiles),
                         [](const auto& p) { return std::string(p.param.name); });

// Separates two outcomes of a failed execution. With no earlier result the loaded picture stays
// and Save stays disabled; with one, that result stays on display and can still be saved.
TEST_F(ViewerTest, FailedFirstExecutionLeavesTheWindowLoaded) {
    ASSERT_TRUE(viewer->LoadBitmap(WriteRamp(QStringLiteral("photo.png"), 40, 200)));
    const Bitmap* loaded = Shown();

    {
        // A lock held elsewhere makes the engine refuse the image.
        const BitmapLock hold(*loaded, ImageLockMode::ReadOnly);
        // The lock lasts until the end of this block, so the same image can be processed again by
        // the gamma click further down.
        Button("btnLumora")->click();
    }
    ASSERT_EQ(prompts.errors.size(), 1u);
    // An execution error quotes the bare file name, while a failed load quotes the whole path that
    // was asked for.
    EXPECT_TRUE(prompts.errors[0].text.startsWith(QStringLiteral("\"photo.png\": 6:")))
        << prompts.errors[0].text.toStdString();
    EXPECT_EQ(prompts.errors[0].caption, QStringLiteral("Lumora"));
    // Nothing has been enhanced: the loaded picture stays, and there is nothing to save.
    EXPECT_EQ(Shown(), loaded);
    EXPECT_FALSE(SaveEnabled());
    EXPECT_FALSE(Find<QAction>("itmSaveAsImageFile")->isEnabled());
    EXPECT_EQ(viewer->ShownPicture(), LumoraViewer::Shown::Original);
    EXPECT_EQ(prompts.waitDepth, 0);

    Button("btnGammaCorrection")->click();
    const Bitmap* first = Shown();
    ASSERT_NE(first, loaded);
    {
        // The photo is locked, not the result on display, because executions read the loaded
        // image.
        const BitmapLock hold(*loaded, ImageLockMode::ReadOnly);
        Button("btnMixed")->click();
    }
    EXPECT_EQ(prompts.errors.size(), 2u);
    EXPECT_EQ(Shown(), first);  // the last successful result of this photo
    EXPECT_TRUE(SaveEnabled());
}

// Load a, Exec, load b, a failing Exec: a's result must neither show nor be saved as b.
TEST_F(ViewerTest, NewLoadDropsThePreviousPhotosResult) {
    ASSERT_TRUE(viewer->LoadBitmap(WriteRamp(QStringLiteral("a.png"), 40, 200)));
    Button("btnLumora")->click();
    // A weak pointer watches the result without keeping it alive, so it expires only when both the
    // viewer and the picture widget have let go of it.
    const std::weak_ptr<const Bitmap> resultOfA = Picture()->Image();
    ASSERT_TRUE(viewer->LoadBitmap(WriteRamp(QStringLiteral("b.png"), 10, 90)));
    const Bitmap* b = Shown();
    EXPECT_TRUE(resultOfA.expired()) << "a's result is still held";
    EXPECT_FALSE(SaveEnabled());
    {
        const BitmapLock hold(*b, ImageLockMode::ReadOnly);
        Button("btnLumora")->click();
    }
    ASSERT_EQ(prompts.errors.size(), 1u);
    EXPECT_EQ(Shown(), b);
    EXPECT_FALSE(SaveEnabled());
    // Ctrl+S, the one way left to ask for a save, asks nothing.
    Find<QAction>("itmSaveAsImageFile")->trigger();
    // (the recording prompts fail the test on any save dialog that was not expected)
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("Lumora - b.png[*]"));
    // The title holds Qt's [*] placeholder, which is drawn as a mark only while the window is
    // modified. With a's result dropped there is nothing unsaved, so the flag must be off.
    EXPECT_FALSE(viewer->isWindowModified());

    // Then a successful Exec is b's result, and Save writes that one.
    Button("btnLumora")->click();
    // Taken before saving, so that the file read back can be compared with what was on display.
    const Bitmap resultOfB = *Shown();
    prompts.saveAnswers.push_back({dir.filePath(QStringLiteral("out.png")), 1});
    Find<QAction>("itmSaveAsImageFile")->trigger();
    const Bitmap written =
        Tq::Image::Variety::LoadImageFile(dir.filePath(QStringLiteral("out.png")).toStdString());
    EXPECT_TRUE(SamePixels(resultOfB, written));
}

TEST_F(ViewerTest, SaveWritesTheEnhancedImageUnderTheLoadedName) {
    ASSERT_TRUE(viewer->LoadBitmap(WriteRamp(QStringLiteral("holiday.photo.png"), 40, 200)));
    Button("btnLumora")->click();
    const Bitmap enhanced = *Shown();
    Button("btnReset")->click();  // saving after Reset still writes the enhanced image
    // The chosen name has no extension. The number 1 is the file type choice, and with it "result"
    // must be written as result.png.
    prompts.saveAnswers.push_back({dir.filePath(QStringLiteral("result")), 1});
    Button("btnSaveAsImageFile")->click();
    // Only the last extension is removed: holiday.photo.png gives holiday.photo, not holiday.
    EXPECT_EQ(prompts.lastProposedName, QStringLiteral("holiday.photo"));
    const QString written = dir.filePath(QStringLiteral("result.png"));
    ASSERT_TRUE(QFileInfo::exists(written));
    // PNG is lossless, so the file read back can be compared pixel for pixel.
    EXPECT_TRUE(SamePixels(enhanced, Tq::Image::Variety::LoadImageFile(written.toStdString())));
    EXPECT_TRUE(prompts.errors.empty());
    EXPECT_EQ(prompts.waitDepth, 0);
}

// ---- Drag and drop ----

std::unique_ptr<QMimeData> Files(const QStringList& paths) {
    // The caller owns the data and must keep it until the event has been handled. In calls such as
    // Files({a}).get() the temporary lives to the end of the whole expression, which covers both
    // the drag enter and the drop.
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString& p : paths) {
        urls << QUrl::fromLocalFile(p);
    }
    data->setUrls(urls);
    return data;
}

bool DragEnterAccepted(QWidget* target, const QMimeData* data) {
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton,
                          Qt::NoModifier);
    // Starts from refused, so that a true result can only come from a handler that accepted the
    // drag.
    enter.setAccepted(false);
    QApplication::sendEvent(target, &enter);
    return enter.isAccepted();
}

// A drop as the platform delivers it: a drag enter first, then the drop on the widget that
// accepted it.
void Drop(QWidget* target, const QMimeData* data) {
    // Qt remembers the widget that accepted the drag enter and delivers the drop there, so a drop
    // sent without this step would not reach the target.
    DragEnterAccepted(target, data);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

TEST_F(ViewerTest, DragOfFilesIsAcceptedAndOtherDataRefused) {
    const QString a = WriteRamp(QStringLiteral("a.png"), 40, 200);
    EXPECT_TRUE(DragEnterAccepted(Picture(), Files({a}).get()));
    // A folder is accepted while it is dragged, because it is a local path like a file; it is
    // turned down only at the drop, as the folder test below shows.
    EXPECT_TRUE(DragEnterAccepted(Picture(), Files({dir.path()}).get()));

    QMimeData text;
    text.setText(QStringLiteral("hello"));
    EXPECT_FALSE(DragEnterAccepted(Picture(), &text));
    QMimeData web;
    // This is a URL with an image's extension, but not a local file, so the extension alone must
    // not be enough.
    web.setUrls({QUrl(QStringLiteral("https://example.org/a.png"))});
    EXPECT_FALSE(DragEnterAccepted(Picture(), &web));
}

// The widths 21, 22 and 23 identify the files, and a single wait cursor shows that the other two
// were not even tried.
TEST_F(ViewerTest, DropOfThreeFilesLoadsTheFirstOnly) {
    const QString a = Write(QStringLiteral("first.png"), ColourRamp(21, 10, 40, 200));
    const QString b = Write(QStringLiteral("second.png"), ColourRamp(22, 10, 40, 200));
    const QString c = Write(QStringLiteral("third.png"), ColourRamp(23, 10, 40, 200));
    Drop(Picture(), Files({a, b, c}).get());
    ASSERT_NE(Shown(), nullptr);
    EXPECT_EQ(Shown()->Width(), 21);
    EXPECT_EQ(prompts.waitCursorShown, 1);
    EXPECT_TRUE(ExecuteEnabled());
}

// In the first two drops a good file follows the unusable one. Nothing may load, so the viewer
// must look at the first entry only and not search on for one that works.
TEST_F(ViewerTest, DropOfAFolderOrAVanishedFileDoesNothing) {
    const QString a = WriteRamp(QStringLiteral("a.png"), 40, 200);
    const QString gone = WriteRamp(QStringLiteral("gone.png"), 40, 200);
    ASSERT_TRUE(QFile::remove(gone));

    Drop(Picture(), Files({dir.path(), a}).get());
    Drop(Picture(), Files({gone, a}).get());
    QMimeData text;
    // The text is the path of a good image, but it comes as plain text and not as a URL, so it
    // must not be loaded.
    text.setText(a);
    Drop(Picture(), &text);

    EXPECT_EQ(Shown(), nullptr);
    EXPECT_TRUE(ExecuteDisabled());
    EXPECT_TRUE(prompts.errors.empty());
    // These drops are dropped silently before a load begins: no error and no wait cursor.
    EXPECT_EQ(prompts.waitCursorShown, 0);
}

// Unlike a folder or a vanished file, this one exists, so the drop goes on to a real load, which
// reports its failure and leaves the earlier photo in place.
TEST_F(ViewerTest, DropOfABadFileShowsTheErrorAndKeepsTheImage) {
    ASSERT_TRUE(viewer->LoadBitmap(WriteRamp(QStringLiteral("a.png"), 40, 200)));
    const Bitmap* loaded = Shown();
    QFile junk(dir.filePath(QStringLiteral("junk.jpg")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("no jpeg here");
    // Closing writes the buffered text out, so the load finds the full junk content and not an
    // empty file.
    junk.close();
    Drop(Picture(), Files({junk.fileName()}).get());
    EXPECT_EQ(prompts.errors.size(), 1u);
    EXPECT_EQ(Shown(), loaded);
}

// ---- Exit ----

class ExitCommand : public ViewerTest, public ::testing::WithParamInterface<int> {};

// The parameter picks the way out: 0 is the button, 1 the menu action, 2 the keyboard shortcut.
TEST_P(ExitCommand, ClosesTheWindow) {
    viewer->show();
    QApplication::setActiveWindow(viewer.get());
    // Key events depend on the window being active and activation is asynchronous, so the test
    // waits for it before pressing anything.
    ASSERT_TRUE(QTest::qWaitForWindowActive(viewer.get()));
    ASSERT_TRUE(viewer->isVisible());
    switch (GetParam()) {
        case 0:
            Button("btnExit")->click();
            break;
        case 1:
            Find<QAction>("itmExit")->trigger();
            break;
        case 2:
            QTest::keyClick(viewer.get(), Qt::Key_F4, Qt::AltModifier);
            break;
    }
    EXPECT_FALSE(viewer->isVisible());
}

INSTANTIATE_TEST_SUITE_P(ByButtonMenuAndAltF4, ExitCommand, ::testing::Values(0, 1, 2));

// ---- Batch ----

TEST_F(ViewerTest, BatchSettingsBeforeAnyLoadAreTheDefaults) {
    // No photo has been analysed yet, so although the Keep choice is set, the limits are the full
    // 0 to 255.
    const EnhanceConfig c = viewer->BatchConfig();
    EXPECT_EQ(c.LumoraMethod(), LumoraMethodType::lumora);
    EXPECT_EQ(c.IntensityOutputMethod(), IntensityOutputType::keepIntensity);
    EXPECT_EQ(c.Limits(), Range(0, 255));
    EXPECT_TRUE(c.IsAutoGamma());
    EXPECT_DOUBLE_EQ(c.Gamma(), 1.2);
    EXPECT_EQ(c.GammaLimits(), Range(0, 255));
}

TEST_F(ViewerTest, BatchSettingsFollowTheControls) {
    Choose(Radio("rdoManualRange"));
    Spin("numLowerLimit")->setValue(12);
    Spin("numUpperLimit")->setValue(200);
    Choose(Radio("rdoGammaManual"));
    Gamma()->setValue(2.5);
    // Gamma limits may lie outside the 0 to 255 of a pixel value; -20 and 280 must reach the batch
    // settings without being clipped.
    Spin("numGammaLowerLimit")->setValue(-20);
    Spin("numGammaUpperLimit")->setValue(280);
    EnhanceConfig c = viewer->BatchConfig();
    EXPECT_EQ(c.IntensityOutputMethod(), IntensityOutputType::manualRange);
    EXPECT_EQ(c.Limits(), Range(12, 200));
    EXPECT_FALSE(c.IsAutoGamma());
    EXPECT_DOUBLE_EQ(c.Gamma(), 2.5);
    EXPECT_EQ(c.GammaLimits(), Range(-20, 280));
    Choose(Radio("rdoOutputFullRange"));
    // The settings are read again because the earlier object does not follow the controls. The
    // output limits must now be 0 to 255 instead of the 12 to 200 entered above.
    c = viewer->BatchConfig();
    EXPECT_EQ(c.IntensityOutputMethod(), IntensityOutputType::outputFullRange);
    EXPECT_EQ(c.Limits(), Range(0, 255));  // as the boxes show
}

TEST_F(ViewerTest, BatchButtonOpensTheSetupDialogModally) {
    bool seen = false;
    // Must be set up before the click, since the modal dialog keeps the click from returning. The
    // callback notes whether the dialog has the expected type, then closes it whatever it is, so
    // the test cannot hang on a wrong one.
    const auto watch = WhenModalOpens([&seen](QWidget* w) {
        seen = qobject_cast<Tq::Application::MultiLoadAndSave*>(w) != nullptr;
        w->close();
    });
    Button("btnMultiLoadAndSave")->click();
    EXPECT_TRUE(seen);
    EXPECT_EQ(Shown(), nullptr);  // the window's own state is untouched
}

}  // namespace
}  // namespace Tq::Test
