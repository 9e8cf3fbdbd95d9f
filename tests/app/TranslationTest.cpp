// The window in Japanese and in English: the captions, a load error, the batch dialogs and the
// About box, each without a clipped caption in the fixed layout.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AdjustPanel.h"
#include "app/LumoraViewer.h"
#include "app/ThumbnailStrip.h"
#include "app/Translations.h"
#include "batch/MultiLoadAndSave.h"
#include "batch/SaveImageProgress.h"
#include "libs/image/Variety.h"
#include "libs/raster/Bitmap.h"
#include "libs/widgets/AboutVersion.h"
#include "libs/widgets/QtPrompts.h"
#include "libs/widgets/VarietyDialogs.h"
#include "tests/support/ExifWriter.h"
#include "tests/support/ModalWatch.h"
#include "tests/support/RecordingPrompts.h"

namespace {

using Tq::Application::EnhanceConfig;
using Tq::Application::LumoraViewer;
using Tq::Application::MultiLoadAndSave;
using Tq::Application::SaveImageProgress;
using Tq::Application::Translations;
using Tq::Test::RecordingPrompts;

// Comes from a macro the build defines, which must be a string literal for QStringLiteral to
// accept it. The catalogues of the build tree are looked up from this folder; the Japanese one
// lies at translations/lumora_ja.qm below it.
const QString binDir = QStringLiteral(LUMORA_BIN_DIR);

// Turns a caption into the text Qt draws, so that its width can be measured. The doubled ampersand
// is parked as \x01 before the single marks are removed, otherwise a literal ampersand would
// vanish with them: "A && &B" becomes "A \x01 &B", then "A \x01 B", then "A & B".
QString Shown(QString caption) {
    caption.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    caption.remove(u'&');
    caption.replace(u'\x01', u'&');
    return caption;
}

// A caption is clipped when the text needs more room than its widget has, or when the widget
// runs out of its parent or into the box its label names.
::testing::AssertionResult NoneClipped(const QWidget& root) {
    // Clipped captions are gathered into one failure instead of stopping at the first, so a single
    // run lists them together. The failure object exists from the start and is returned only if
    // report() was called at least once.
    auto failure = ::testing::AssertionFailure();
    bool clipped = false;
    const auto report = [&](const QWidget* w, const QString& text, int need, int have) {
        clipped = true;
        failure << "\n"
                << w->objectName().toStdString() << " \"" << text.toStdString() << "\" needs "
                << need << " px, has " << have;
    };
    // The search goes down through nested children but leaves out root itself, so each widget
    // found has a parent and parent below can be used without a null check.
    QList<QWidget*> widgets = root.findChildren<QWidget*>();
    for (const QWidget* w : widgets) {
        // Other windows (the adjust panel, not yet laid out) are checked where they are shown.
        if (w->window() != root.window()) {
            continue;
        }
        const QWidget* parent = w->parentWidget();
        if (const auto* b = qobject_cast<const QPushButton*>(w)) {
            // A push button is judged by its own width alone: the drawn text plus the style's
            // button margin, counted once for either side. The mnemonic mark takes no room, hence
            // Shown().
            const int margin = 2 * b->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b);
            const int need = QFontMetrics(b->font()).horizontalAdvance(Shown(b->text())) + margin;
            if (need > b->width()) {
                report(w, b->text(), need, b->width());
            }
        } else if (qobject_cast<const QRadioButton*>(w) != nullptr ||
                   qobject_cast<const QCheckBox*>(w) != nullptr) {
            // Both classes derive from QAbstractButton, so the static cast holds for either branch
            // of the test above.
            const auto* option = static_cast<const QAbstractButton*>(w);
            // The size hint covers the indicator and its gap as well as the text. The room also
            // ends at the parent's right edge: an option 120 px wide at x = 200 in a parent of 300
            // px has only 100 px.
            const int need = option->sizeHint().width();
            const int room = std::min(option->width(), parent->width() - option->x());
            if (need > room) {
                report(w, option->text(), need, room);
            }
        } else if (const auto* l = qobject_cast<const QLabel*>(w)) {
            // A label that wraps can fold onto another line, so the width of its hint is no
            // measure of clipping; an empty one has no text to clip.
            if (l->text().isEmpty() || l->wordWrap()) {
                continue;
            }
            int room = std::min(l->width(), parent->width() - l->x());
            // The buddy limits the room only when it shares the label's parent, since the two x
            // values are otherwise in different coordinates, and only when it stands to the right.
            // A label at x = 10, 80 px wide, with its buddy at x = 70 has 60 px.
            if (l->buddy() != nullptr && l->buddy()->parentWidget() == parent &&
                l->buddy()->x() > l->x()) {
                room = std::min(room, l->buddy()->x() - l->x());
            }
            if (l->sizeHint().width() > room) {
                report(w, l->text(), l->sizeHint().width(), room);
            }
        } else if (const auto* g = qobject_cast<const QGroupBox*>(w)) {
            // The title's frame gap and indent, about one em either side.
            const QFontMetrics metrics(g->font());
            const int need =
                metrics.horizontalAdvance(Shown(g->title())) + 2 * metrics.horizontalAdvance(u'M');
            if (need > g->width()) {
                report(w, g->title(), need, g->width());
            }
        }
    }
    return clipped ? failure : ::testing::AssertionSuccess();
}

// A screenshot for a person to look at, named after the language.
void SaveShot(QWidget& w, const char* what, const char* name) {
    // mkpath also succeeds when the folder is already there, so each shot can call it without
    // regard to which test ran first.
    QDir().mkpath(QStringLiteral(LUMORA_SCREENSHOT_DIR));
    const QString language = QString::fromLatin1(*name != 0 ? name : "en");
    // The two-argument arg() fills both places in one pass, giving names such as
    // translated_window_en.png and translated_window_ja.png. The languages therefore never
    // overwrite each other's pictures.
    EXPECT_TRUE(w.grab().save(QStringLiteral(LUMORA_SCREENSHOT_DIR "/%1_%2.png")
                                  .arg(QString::fromLatin1(what), language)));
}

// Reads a widget's caption by object name, with its & marks still in it. Group boxes and menus
// have a title and no text(), so the choice is made at compile time: the branches that do not fit
// W are dropped and need not compile for it.
template <class W>
QString TextOf(const QWidget& root, const char* name) {
    const auto* w = root.findChild<W*>(QString::fromLatin1(name));
    if (w == nullptr) {
        // A missing widget gives a text such as "<no btnStop>" instead of a null access, so the
        // comparison in the test fails and names what was not found.
        return QStringLiteral("<no %1>").arg(QString::fromLatin1(name));
    }
    if constexpr (std::is_same_v<W, QGroupBox>) {
        return w->title();
    } else if constexpr (std::is_same_v<W, QMenu>) {
        return w->title();
    } else {
        return w->text();
    }
}

// One set of expected texts, used as the parameter of the tests below. The members are filled by
// position, so a new one must go into the same place in both tables. They hold UTF-8 and keep the
// & marks, because they are compared with the raw captions rather than with what Shown() returns.
struct Language {
    const char* name;  // "" for English
    // The captions as the window shows them.
    const char* load;
    const char* gammaGroup;
    const char* keepRange;
    const char* lowerLimit;
    const char* exec;
    const char* enhanceMenu;
    const char* batchTitle;
    const char* batchRun;
    const char* batchFrom;
    const char* progressStop;
    const char* aboutTitle;
    const char* yes;
    const char* cannotRead;     // the start of the load error for a missing file
    const char* constant;       // the end of the load error for a photo of one brightness
    const char* otherOutcomes;  // the batch's note of a clash, a non-image and 2 subfolders
};

const Language english{"",
                       "&Load Image File...",
                       "&Gamma Correction",
                       "&Keep Intensity Range",
                       "&Lower Limit:",
                       "&Exec.",
                       "&Enhance",
                       "Multi-Load & Save",
                       "&Save Multi-Image File",
                       "&From",
                       "&Stop",
                       "About Lumora",
                       "&Yes",
                       "Cannot read \"",
                       ": 3:Failed to make the intensity image:5:The brightness is constant.",
                       "1 file was not written: another has the same output name:\n\n"
                       "k.jpg: same output as 'x.png', which is written instead\n\n"
                       "1 file is not an image and was left as it is.\n"
                       "2 subfolders were left out."};
// The mnemonic letter follows the Japanese text in brackets, as the caption itself has no Latin
// letter to underline. The start of the load error is just the opening quotation mark, because the
// path comes first in the Japanese sentence.
const Language japanese{"ja",
                        "画像を開く(&L)...",
                        "ガンマ補正(&G)",
                        "明度の範囲を保つ(&K)",
                        "下限(&L):",
                        "実行(&E)",
                        "処理(&E)",
                        "一括処理",
                        "まとめて保存(&S)",
                        "入力(&F)",
                        "停止(&S)",
                        "Lumora のバージョン情報",
                        "はい(&Y)",
                        "「",
                        ": 3:明度画像を作れませんでした:5:すべての画素が同じ明るさです。",
                        "1 個のファイルは書き込みませんでした(名前の衝突: 別の入力と出力名が"
                        "同じです):\n\n"
                        "k.jpg: 'x.png' と出力が同じで、そちらを書き込みます\n\n"
                        "1 個のファイルは画像ではないため、そのままにしました。\n"
                        "2 個のサブフォルダーは処理しませんでした。"};

// GoogleTest finds this by argument-dependent lookup and uses it when it prints a parameter;
// without it the struct would appear as raw bytes.
void PrintTo(const Language& l, std::ostream* os) {
    *os << (*l.name != 0 ? l.name : "en");
}

// Runs each TEST_P once per language. The catalogue is installed before the test body builds its
// widgets, and those are gone again before TearDown removes it, so no window sees the language
// change while it lives.
class TranslatedWindowTest : public ::testing::TestWithParam<Language> {
  protected:
    void SetUp() override {
        // English goes through the same call with an empty name, which must also succeed. A fatal
        // failure here keeps GoogleTest from running the test body, so a catalogue that was not
        // built gives this one message rather than a row of wrong captions.
        ASSERT_TRUE(Translations::Install(QString::fromLatin1(GetParam().name), binDir))
            << "run the lumora_translations target first";
    }
    // GoogleTest calls this even when SetUp or the body failed, so one language does not leak into
    // the next test.
    void TearDown() override { Translations::Remove(); }
    static QString T(const char* utf8) { return QString::fromUtf8(utf8); }
};

TEST_P(TranslatedWindowTest, WindowCaptionsAndNoneClipped) {
    RecordingPrompts prompts;
    LumoraViewer viewer(prompts);
    // Showing the window applies its layout first, so the widths NoneClipped reads are those on
    // screen.
    viewer.show();
    const Language& l = GetParam();
    EXPECT_EQ(TextOf<QPushButton>(viewer, "btnLoadImageFile"), T(l.load));
    EXPECT_EQ(TextOf<QGroupBox>(viewer, "grpGammaCorrection"), T(l.gammaGroup));
    EXPECT_EQ(TextOf<QRadioButton>(viewer, "rdoKeepIntensityRange"), T(l.keepRange));
    EXPECT_EQ(TextOf<QLabel>(viewer, "lblLowerLimit"), T(l.lowerLimit));
    EXPECT_EQ(TextOf<QPushButton>(viewer, "btnMixed"), T(l.exec));
    EXPECT_EQ(TextOf<QMenu>(viewer, "itmEnhance"), T(l.enhanceMenu));
    EXPECT_TRUE(NoneClipped(viewer));
    SaveShot(viewer, "translated_window", l.name);

    // The panel is a window of its own, which the pass over the viewer skips, so it gets a
    // separate one. Declared after the viewer, it is destroyed before it and never outlives the
    // window it was given.
    Tq::Application::AdjustPanel adjust(&viewer);
    adjust.show();
    EXPECT_TRUE(NoneClipped(adjust));
    SaveShot(adjust, "translated_adjust", l.name);
}

// A photo of a shoot with its result: the caption with the zoom, where the photo stands and its
// size, the clipping view by share and the legend; then the save dialog with its quality.
TEST_P(TranslatedWindowTest, PhotoViewsAndSaveDialog) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A sky that blows out to the right over a sea that goes dark at the bottom.
    Tq::Raster::Bitmap photo(1200, 800, Tq::Raster::PixelFormat::Format24bppRgb);
    for (int y = 0; y < photo.Height(); ++y) {
        // Rows are found by the stride, not by 3 * Width, because a row may end in padding bytes.
        uint8_t* row = photo.Bits() + y * photo.Stride();
        for (int x = 0; x < photo.Width(); ++x) {
            // The base runs from 60 at the left to 259 at the right (1199 * 200 / 1200 = 199),
            // past 255 even before the texture of 0 to 22 is added. From y = 400 it is 40 lower;
            // at the bottom left it is 20, and 20 - 799 / 8 = -79 is clamped to 0. Both ends of
            // the scale are thus reached.
            const int sky = 60 + x * 200 / photo.Width() + (y < 400 ? 0 : -40);
            row[3 * x] = static_cast<uint8_t>(std::clamp(sky + (x * 7 + y * 13) % 23, 0, 255));
            row[3 * x + 1] = static_cast<uint8_t>(std::clamp(sky - y / 8, 0, 255));
            row[3 * x + 2] = static_cast<uint8_t>(std::clamp(sky - y / 5, 0, 255));
        }
    }
    // Two copies of the photo, so that the one loaded stands in a folder with a neighbour.
    for (const char* name : {"IMG_0001.png", "IMG_0002.png"}) {
        Tq::Image::Variety::SaveAsImageFile(dir.filePath(QString::fromLatin1(name)).toStdString(),
                                            Tq::Image::ImageFileType::png, photo);
    }
    RecordingPrompts prompts;
    LumoraViewer viewer(prompts);
    viewer.resize(1100, 720);
    viewer.show();
    ASSERT_TRUE(viewer.LoadBitmap(dir.filePath(QStringLiteral("IMG_0002.png"))));
    viewer.findChild<QRadioButton*>(QStringLiteral("rdoOutputFullRange"))->click();
    viewer.findChild<QPushButton*>(QStringLiteral("btnLumora"))->click();
    viewer.findChild<QAction*>(QStringLiteral("itmShowClipping"))->trigger();
    viewer.findChild<QAction*>(QStringLiteral("itmHistogram"))->trigger();
    // Lets layout and paint work queued by the clicks above run before the window is grabbed.
    QApplication::processEvents();
    SaveShot(viewer, "translated_photo", GetParam().name);
    viewer.findChild<QAction*>(QStringLiteral("itmShowClipping"))->trigger();
    viewer.findChild<QAction*>(QStringLiteral("itmSplitView"))->trigger();
    QApplication::processEvents();
    SaveShot(viewer, "translated_split", GetParam().name);

    Tq::Image::QtPrompts qt;
    // This must be set up before GetSaveFileName, which does not return while its dialog is open.
    // The checks therefore run inside the callback, and reject() closes the dialog so that the
    // test can go on. The result is kept in a variable so that the watch lives through the call.
    const auto watch = Tq::Test::WhenModalOpens([&](QWidget* w) {
        EXPECT_NE(w->findChild<QWidget*>(QStringLiteral("numJpegQuality")), nullptr);
        SaveShot(*w, "translated_save", GetParam().name);
        qobject_cast<QDialog*>(w)->reject();
    });
    int chosen = 1;
    int quality = 92;
    qt.GetSaveFileName(&viewer, QStringLiteral("IMG_0002"), Tq::Image::SaveFilters(), &chosen,
                       dir.path(), &quality);
}

// The exposure panel over a photo taken with a camera, and the line of a photo without EXIF.
TEST_P(TranslatedWindowTest, ExposurePanel) {
    using Tq::Test::ExifTag;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Tq::Raster::Bitmap photo(900, 600, Tq::Raster::PixelFormat::Format24bppRgb);
    for (int y = 0; y < photo.Height(); ++y) {
        uint8_t* row = photo.Bits() + y * photo.Stride();
        for (int x = 0; x < photo.Width(); ++x) {
            // No clamp is needed here: at the last pixel the three values are 40 + 149 = 189, 70 +
            // 149 = 219 and 120 + 124 = 244.
            row[3 * x] = static_cast<uint8_t>(40 + y / 4);
            row[3 * x + 1] = static_cast<uint8_t>(70 + x / 6);
            row[3 * x + 2] = static_cast<uint8_t>(120 + (x + y) / 12);
        }
    }
    const QString plain = dir.filePath(QStringLiteral("IMG_0003.png"));
    const QString taken = dir.filePath(QStringLiteral("IMG_0004.jpg"));
    Tq::Image::Variety::SaveAsImageFile(QFile::encodeName(plain).toStdString(),
                                        Tq::Image::ImageFileType::png, photo);
    Tq::Image::Variety::SaveAsImageFile(QFile::encodeName(taken).toStdString(),
                                        Tq::Image::ImageFileType::jpg, photo);
    // The JPEG is first saved plainly, then read back, given an EXIF segment and written over
    // itself. The file is closed between the two, since an open QFile cannot be opened again in
    // another mode.
    QFile file(taken);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray jpeg = file.readAll();
    file.close();
    // The values come back in the panel's text below: 1/500 as the exposure time, 56/10 as f/5.6
    // and 200 as the ISO value, while the colons in the date become hyphens.
    const std::vector<uint8_t> tagged = Tq::Test::WithExifSegment(
        std::vector<uint8_t>(jpeg.begin(), jpeg.end()),
        Tq::Test::MakeExifBlock(
            {ExifTag::Ascii(0x010F, "FUJIFILM"), ExifTag::Ascii(0x0110, "X-T4")},
            {ExifTag::Rational(0x829A, 1, 500), ExifTag::Rational(0x829D, 56, 10),
             ExifTag::Short(0x8827, 200), ExifTag::Ascii(0x9003, "2024:05:17 14:03:22"),
             ExifTag::Ascii(0xA434, "XF16-80mmF4 R OIS WR")}));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(reinterpret_cast<const char*>(tagged.data()), static_cast<qint64>(tagged.size()));
    // Closing flushes the buffered bytes, so the viewer loads the complete file.
    file.close();

    const bool ja = *GetParam().name != 0;
    RecordingPrompts prompts;
    LumoraViewer viewer(prompts);
    viewer.resize(1100, 720);
    viewer.show();
    ASSERT_TRUE(viewer.LoadBitmap(taken));
    viewer.findChild<QAction*>(QStringLiteral("itmHistogram"))->trigger();
    QApplication::processEvents();
    // The label is looked up once and read again after the second photo is loaded, so the test
    // also relies on the viewer keeping the same label.
    const auto* panel = viewer.findChild<QLabel*>(QStringLiteral("exposurePanel"));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->text(), ja ? QStringLiteral("FUJIFILM X-T4\nXF16-80mmF4 R OIS WR\n"
                                                 "1/500 秒   f/5.6   ISO 200\n2024-05-17 14:03:22")
                                : QStringLiteral("FUJIFILM X-T4\nXF16-80mmF4 R OIS WR\n"
                                                 "1/500 s   f/5.6   ISO 200\n2024-05-17 14:03:22"));
    EXPECT_EQ(viewer.findChild<QAction*>(QStringLiteral("itmExposureData"))->text(),
              ja ? QStringLiteral("撮影情報(&E)") : QStringLiteral("&Exposure Data"));
    SaveShot(viewer, "translated_exposure", GetParam().name);
    // The folder's strip along the bottom edge, the histograms above it.
    viewer.findChild<QAction*>(QStringLiteral("itmThumbnailStrip"))->trigger();
    EXPECT_EQ(viewer.findChild<QAction*>(QStringLiteral("itmThumbnailStrip"))->text(),
              ja ? QStringLiteral("サムネイル一覧(&T)") : QStringLiteral("&Thumbnail Strip"));
    const auto* strip = viewer.findChild<Tq::Application::ThumbnailStrip*>();
    ASSERT_NE(strip, nullptr);
    // Waits until both photos of the folder have their thumbnails. Events must be processed by
    // hand because the test holds the main thread. The wait is bounded at 3000 rounds of at least
    // 2 ms, about 6 s, and the check after the loop reports a strip that did not finish.
    for (int i = 0; i < 3000 && strip->Made() < 2; ++i) {
        QApplication::processEvents();
        QThread::msleep(2);
    }
    EXPECT_EQ(strip->Made(), 2);
    QApplication::processEvents();
    SaveShot(viewer, "translated_strip", GetParam().name);
    viewer.findChild<QAction*>(QStringLiteral("itmThumbnailStrip"))->trigger();
    ASSERT_TRUE(viewer.LoadBitmap(plain));
    EXPECT_EQ(panel->text(),
              ja ? QStringLiteral("撮影情報なし") : QStringLiteral("No exposure data"));
}

TEST_P(TranslatedWindowTest, LoadErrorsInTheLanguage) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString flat = dir.filePath(QStringLiteral("flat.png"));
    Tq::Raster::Bitmap grey(8, 8, Tq::Raster::PixelFormat::Format24bppRgb);
    // Fills the whole buffer, 8 rows of a full stride with any padding, so each pixel has the same
    // brightness and the load fails on its content rather than on reading the file.
    std::fill(grey.Bits(), grey.Bits() + grey.Stride() * 8, uint8_t{128});
    Tq::Image::Variety::SaveAsImageFile(QFile::encodeName(flat).toStdString(),
                                        Tq::Image::ImageFileType::png, grey);
    RecordingPrompts prompts;
    LumoraViewer viewer(prompts);
    const QString missing = dir.filePath(QStringLiteral("missing.jpg"));
    EXPECT_FALSE(viewer.LoadBitmap(missing));
    EXPECT_FALSE(viewer.LoadBitmap(flat));
    // Checked fatally because the lines below index both entries. The errors are recorded in the
    // order of the two calls: the missing file first, then the flat one.
    ASSERT_EQ(prompts.errors.size(), 2u);
    const Language& l = GetParam();
    // Only the start is compared, up to and including the path; what follows it in the message is
    // left open. The flat photo's message is compared from its end for the same reason, as its
    // path comes earlier.
    EXPECT_TRUE(prompts.errors[0].text.startsWith(T(l.cannotRead) + missing))
        << prompts.errors[0].text.toStdString();
    EXPECT_TRUE(prompts.errors[1].text.endsWith(T(l.constant)))
        << prompts.errors[1].text.toStdString();
    EXPECT_EQ(prompts.errors[1].caption, QStringLiteral("Lumora"));
}

TEST_P(TranslatedWindowTest, BatchDialogsAndNoneClipped) {
    EnhanceConfig config;
    RecordingPrompts prompts;
    const Language& l = GetParam();
    MultiLoadAndSave batch(config, prompts);
    batch.show();
    EXPECT_EQ(batch.windowTitle(), T(l.batchTitle));
    EXPECT_EQ(TextOf<QPushButton>(batch, "btnSaveMultiImageFile"), T(l.batchRun));
    EXPECT_EQ(TextOf<QPushButton>(batch, "btnFrom"), T(l.batchFrom));
    EXPECT_TRUE(NoneClipped(batch));
    SaveShot(batch, "translated_batch", l.name);

    // The list of files is empty, so there is nothing to save. The dialog is not shown either:
    // caption and widths are read as the constructor left them.
    SaveImageProgress progress(config, std::vector<std::string>{}, Tq::Image::ImageFileType::jpg,
                               "out", prompts);
    EXPECT_EQ(TextOf<QPushButton>(progress, "btnStop"), T(l.progressStop));
    EXPECT_TRUE(NoneClipped(progress));
    SaveShot(progress, "translated_progress", l.name);
}

// What the batch did not run, with the runner's reason for a clash, in the language.
TEST_P(TranslatedWindowTest, BatchOtherOutcomesInTheLanguage) {
    std::vector<Tq::Application::JobItem> items{
        {"k.jpg", "out/x.jpg", Tq::Application::ItemStatus::clash, {}},
        {"n.txt", {}, Tq::Application::ItemStatus::notImage, "not an image"}};
    // The runner's reason travels as its code.
    items[0].SetReason(
        Tq::Common::Failure(Tq::Common::Reason::sameOutputWrittenInstead, {"x.png"}));
    // The 2 is the number of subfolders and gives the last line of the text. The clash is listed
    // by name with its reason, whereas the non-image is merely counted: neither n.txt nor its
    // message appears.
    EXPECT_EQ(SaveImageProgress::OtherOutcomesText(items, 2), T(GetParam().otherOutcomes));
}

TEST_P(TranslatedWindowTest, AboutBoxAndNoneClipped) {
    Tq::Common::AboutVersion about;
    // The box is never shown, so its layout is activated by hand; otherwise the widgets would not
    // yet have the sizes NoneClipped measures.
    about.layout()->activate();
    const Language& l = GetParam();
    EXPECT_EQ(about.windowTitle(), T(l.aboutTitle));
    EXPECT_TRUE(NoneClipped(about));
    SaveShot(about, "translated_about", l.name);
}

// Qt's own texts come with the program's: the buttons of the replace question.
TEST_P(TranslatedWindowTest, StandardButtonsFromQtsOwnTranslation) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Lumora"), QStringLiteral("?"),
                    QMessageBox::Yes | QMessageBox::No);
    // The test gives the button no caption, so this text can come only from Qt and its
    // translation.
    EXPECT_EQ(box.button(QMessageBox::Yes)->text(), T(GetParam().yes));
    EXPECT_TRUE(NoneClipped(box));
}

INSTANTIATE_TEST_SUITE_P(Languages, TranslatedWindowTest, ::testing::Values(english, japanese),
                         [](const auto& p) {
                             return std::string(*p.param.name != 0 ? p.param.name : "en");
                         });

// Sets environment variables for one test and puts them back.
class Environment {
  public:
    // Each variable is saved before it is changed, and a null value unsets it. Names must not
    // repeat within one list: the second save would hold the first new value, and the destructor,
    // going in the same order, would leave that one behind. The name pointers are kept, so they
    // must outlive the object, as string literals do.
    Environment(std::initializer_list<std::pair<const char*, const char*>> values) {
        for (const auto& [name, value] : values) {
            saved_.push_back({name, qEnvironmentVariableIsSet(name)
                                        ? std::optional<QByteArray>(qgetenv(name))
                                        : std::nullopt});
            if (value == nullptr) {
                qunsetenv(name);
            } else {
                qputenv(name, value);
            }
        }
    }
    ~Environment() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                qputenv(name, *value);
            } else {
                qunsetenv(name);
            }
        }
        // The tests with an Environment have no fixture to clean up after them, so the catalogue
        // they installed is removed here along with the variables.
        Translations::Remove();
    }

  private:
    // An empty optional means the variable was not set, which differs from being set to an empty
    // value.
    std::vector<std::pair<const char*, std::optional<QByteArray>>> saved_;
};

// Builds a new viewer on each call, so the caption reflects the catalogue installed at that
// moment; it is returned by value and outlives the window.
QString LoadCaption() {
    RecordingPrompts prompts;
    LumoraViewer viewer(prompts);
    return TextOf<QPushButton>(viewer, "btnLoadImageFile");
}

TEST(TranslationEnvironment, CLocaleKeepsEveryTextEnglish) {
    // LC_ALL takes precedence over LANG, and the C locale must also win over LANGUAGE, although
    // both others ask for Japanese. The call still returns true, as English counts as success.
    const Environment env{{"LANGUAGE", "ja"}, {"LC_ALL", "C"}, {"LANG", "ja_JP.UTF-8"}};
    EXPECT_TRUE(Translations::InstallForEnvironment());
    EXPECT_EQ(LoadCaption(), QStringLiteral("&Load Image File..."));
}

TEST(TranslationEnvironment, JapaneseLocaleFromTheBuildTree) {
    // LANGUAGE is unset so that a value from the caller's shell cannot decide the outcome; LC_ALL
    // then has to prevail over LANG.
    const Environment env{{"LANGUAGE", nullptr}, {"LC_ALL", "ja_JP.UTF-8"}, {"LANG", "C"}};
    EXPECT_TRUE(Translations::InstallForEnvironment());
    EXPECT_EQ(LoadCaption(), QStringLiteral("画像を開く(&L)..."));
}

// An installed program finds its catalogue in ../share/lumora/translations, wherever it is run
// from; without it the window stays English.
TEST(TranslationEnvironment, InstalledCatalogueFromAnotherFolder) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString bin = root.filePath(QStringLiteral("usr/bin"));
    ASSERT_TRUE(QDir().mkpath(bin));
    // With no catalogue in reach of this bin folder the call reports false, and the caption read
    // next shows that nothing was half installed.
    EXPECT_FALSE(Translations::Install(QStringLiteral("ja"), bin));
    EXPECT_EQ(LoadCaption(), QStringLiteral("&Load Image File..."));

    // This is ../share/lumora/translations as seen from usr/bin, so the lookup is shown to start
    // from the folder passed in and not from the build tree.
    const QString data = root.filePath(QStringLiteral("usr/share/lumora/translations"));
    ASSERT_TRUE(QDir().mkpath(data));
    ASSERT_TRUE(QFile::copy(binDir + QStringLiteral("/translations/lumora_ja.qm"),
                            data + QStringLiteral("/lumora_ja.qm")));
    // The same call as before now succeeds, so an earlier miss must not be remembered.
    EXPECT_TRUE(Translations::Install(QStringLiteral("ja"), bin));
    EXPECT_EQ(LoadCaption(), QStringLiteral("画像を開く(&L)..."));
    // Neither the fixture nor an Environment is in use here, so the test removes its catalogue
    // itself.
    Translations::Remove();
}

}  // namespace
