#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "batch/BatchFolders.h"
#include "batch/MultiLoadAndSave.h"
#include "engine/Methods.h"
#include "tests/batch/BatchTestSupport.h"
#include "tests/pipeline/TestImages.h"
#include "tests/support/DngWriter.h"
#include "tests/support/RecordingPrompts.h"

namespace {

namespace fs = std::filesystem;
using namespace BatchTest;
using LumoraTest::SamePixels;
using LumoraTest::TempDir;
using LumoraTest::WriteFile;
using Tq::Application::EnhanceConfig;
using Tq::Application::FromNativePath;
using Tq::Application::IntensityOutputType;
using Tq::Application::LumoraMethodType;
using Tq::Application::Msg;
using Tq::Application::MultiLoadAndSave;
using Tq::Application::SaveImageProgress;
using Tq::Common::Range;
using Tq::Image::ImageFileType;
using Tq::Image::Variety;

QString Q(const fs::path& p) {
    return FromNativePath(p.string());
}

class MultiLoadAndSaveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"in", "out", "other"}) {
            fs::create_directory(dir / name);
        }
    }
    // What a test chose must not greet the next one's dialog.
    void TearDown() override { MultiLoadAndSave::Remembered() = {}; }

    template <class T>
    T* Find(const char* name) {
        T* w = dialog.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QPlainTextEdit* From() { return Find<QPlainTextEdit>("txtFrom"); }
    QPlainTextEdit* To() { return Find<QPlainTextEdit>("txtTo"); }
    QPushButton* Run() { return Find<QPushButton>("btnSaveMultiImageFile"); }

    // Picks `folder` with the From or To button.
    void Pick(const char* button, const fs::path& folder) {
        prompts.folderAnswers.push_back(Q(folder));
        QTest::mouseClick(Find<QPushButton>(button), Qt::LeftButton);
    }
    // Drops `paths` on a folder box; whether the drag was accepted on entering.
    bool Drop(QPlainTextEdit* box, const std::vector<fs::path>& paths) {
        QMimeData mime;
        QList<QUrl> urls;
        for (const auto& p : paths) {
            urls.push_back(QUrl::fromLocalFile(Q(p)));
        }
        mime.setUrls(urls);
        return DropMime(box, mime);
    }
    bool DropMime(QPlainTextEdit* box, const QMimeData& mime) {
        QWidget* target = box->viewport();
        const QPoint at(10, 10);
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        if (!enter.isAccepted()) {
            return false;
        }
        QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton,
                        Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
        return true;
    }
    // Images 0.png .. count-1.png in "in".
    void Images(int count) {
        for (int i = 0; i < count; ++i) {
            WriteImage(dir / "in" / (std::to_string(i) + ".png"), static_cast<uint32_t>(200 + i));
        }
    }
    void ExpectSameFolderMessage(size_t count = 1) {
        ASSERT_EQ(prompts.errors.size(), count);
        EXPECT_EQ(prompts.errors.back().text, QString::fromUtf8(Msg::rerrSameDirectory));
        EXPECT_EQ(prompts.errors.back().caption, QStringLiteral("Multi-Load & Save"));
    }

    TempDir dir;
    EnhanceConfig config{LumoraMethodType::lumora,
                         IntensityOutputType::outputFullRange,
                         Range(0, 255),
                         true,
                         1.2,
                         Range(0, 255)};
    Tq::Test::RecordingPrompts prompts;
    MultiLoadAndSave dialog{config, prompts};
};

TEST_F(MultiLoadAndSaveTest, WindowAsLaidOut) {
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Multi-Load & Save"));
    // The fixed window and, below it, the rule on existing outputs and the recipe.
    EXPECT_EQ(dialog.size(), QSize(394, 410));
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    EXPECT_FALSE(dialog.windowFlags() &
                 (Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint |
                  Qt::WindowSystemMenuHint | Qt::WindowContextHelpButtonHint));

    const struct {
        const char* name;
        QRect geometry;
        QString text;
    } buttons[] = {
        {"btnClose", {260, 280, 100, 23}, QStringLiteral("&Close")},
        {"btnFrom", {20, 30, 70, 23}, QStringLiteral("&From")},
        {"btnTo", {20, 90, 70, 23}, QStringLiteral("&To")},
        {"btnSaveMultiImageFile", {120, 240, 150, 23}, QStringLiteral("&Save Multi-Image File")},
    };
    for (const auto& b : buttons) {
        auto* button = Find<QPushButton>(b.name);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->geometry(), b.geometry) << b.name;
        EXPECT_EQ(button->text(), b.text) << b.name;
    }
    auto* group = Find<QGroupBox>("grpSelectFolder");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->geometry(), QRect(30, 75, 330, 145));
    EXPECT_EQ(group->title(), QStringLiteral("&Select Folder"));
    for (const char* inGroup : {"btnFrom", "txtFrom", "btnTo", "txtTo"}) {
        EXPECT_EQ(dialog.findChild<QWidget*>(QString::fromLatin1(inGroup))->parentWidget(), group)
            << inGroup;
    }

    const struct {
        const char* name;
        QPoint position;
        QString text;
        bool checked;
    } radios[] = {
        {"rdoLumora", {30, 20}, QStringLiteral("&Lumora"), true},
        {"rdoGammaCorrection", {170, 20}, QStringLiteral("&Gamma Correction"), false},
        {"rdoMixed", {30, 40}, QStringLiteral("&Mixed"), false},
    };
    for (const auto& r : radios) {
        auto* radio = Find<QRadioButton>(r.name);
        ASSERT_NE(radio, nullptr);
        EXPECT_EQ(radio->pos(), r.position) << r.name;
        EXPECT_EQ(radio->size(), radio->sizeHint()) << r.name;  // sized to its text
        EXPECT_EQ(radio->text(), r.text) << r.name;
        EXPECT_EQ(radio->isChecked(), r.checked) << r.name;
        EXPECT_EQ(radio->parentWidget(), &dialog) << r.name;
    }

    const struct {
        const char* name;
        QRect geometry;
        QString tip;
    } boxes[] = {
        {"txtFrom", {100, 20, 210, 50}, QStringLiteral("Drag & Drop the folder for Input")},
        {"txtTo", {100, 80, 210, 50}, QStringLiteral("Drag & Drop the folder for Output")},
    };
    for (const auto& b : boxes) {
        auto* box = Find<QPlainTextEdit>(b.name);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->geometry(), b.geometry) << b.name;
        EXPECT_EQ(box->toolTip(), b.tip) << b.name;
        EXPECT_TRUE(box->isReadOnly()) << b.name;
        EXPECT_TRUE(box->toPlainText().isEmpty()) << b.name;
        EXPECT_TRUE(box->viewport()->acceptDrops()) << b.name;
    }

    auto* combo = Find<QComboBox>("cmbImageFileFormat");
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->geometry().topLeft(), QPoint(40, 242));
    EXPECT_EQ(combo->width(), 70);
    EXPECT_FALSE(combo->isEditable());
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) {
        items << combo->itemText(i);
    }
    EXPECT_EQ(items,
              (QStringList{"JPEG", "PNG", "GIFF", "TIFF", "BMP", "WebP", "AVIF", "JPEG XL"}));
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_FALSE(Run()->isEnabled());

    // Tab order: the dialog's controls, the group's four in their own order in place of the group;
    // the methods of the table after the three come right after them, the added controls after
    // the run button.
    QStringList order{"btnClose", "rdoLumora", "rdoGammaCorrection", "rdoMixed"};
    for (const auto& row : Tq::Application::Methods()) {
        if (static_cast<int>(row.method) > static_cast<int>(LumoraMethodType::mixed)) {
            QString name = QString::fromLatin1(row.name.data(), qsizetype(row.name.size()));
            name[0] = name[0].toUpper();
            order << QStringLiteral("rdo") + name;
            auto* r = dialog.findChild<QRadioButton*>(order.back());
            ASSERT_NE(r, nullptr) << order.back().toStdString();
            // Beside the three, above the folder group.
            EXPECT_EQ(r->y(), 40);
            EXPECT_GE(r->x(), 170);
            EXPECT_LE(r->geometry().right(), 394);
        }
    }
    order << QStringList{"btnFrom",
                         "txtFrom",
                         "btnTo",
                         "txtTo",
                         "cmbImageFileFormat",
                         "btnSaveMultiImageFile",
                         "cmbExistingOutputs",
                         "numStrength",
                         "numContrastLimit",
                         "numTileColumns",
                         "numTileRows"};
    for (qsizetype i = 0; i + 1 < order.size(); ++i) {
        QWidget* w = dialog.findChild<QWidget*>(order[i]);
        ASSERT_NE(w, nullptr) << order[i].toStdString();
        QWidget* next = w->nextInFocusChain();
        // A spin box's own editor is part of it.
        while (next != w && (next->focusPolicy() == Qt::NoFocus || w->isAncestorOf(next))) {
            next = next->nextInFocusChain();
        }
        EXPECT_EQ(next->objectName(), order[i + 1]) << "after " << order[i].toStdString();
    }
    // Everything added lies below the fixed window's area.
    for (const char* added : {"cmbExistingOutputs", "lblRecipe", "numStrength"}) {
        EXPECT_GE(dialog.findChild<QWidget*>(QString::fromLatin1(added))->y(), 321) << added;
    }

    dialog.show();
    const QImage shot = dialog.grab().toImage();
    EXPECT_EQ(shot.size(), QSize(394, 410));
    shot.save(QStringLiteral(LUMORA_SCREENSHOT_DIR "/MultiLoadAndSave.png"));
}

TEST_F(MultiLoadAndSaveTest, CentredOnItsOwner) {
    QWidget owner;
    owner.setGeometry(30, 20, 700, 560);
    owner.show();
    MultiLoadAndSave owned(config, prompts, &owner);
    owned.show();
    EXPECT_LE((owned.frameGeometry().center() - owner.frameGeometry().center()).manhattanLength(),
              2);
}

// The run button follows the pair of boxes; the same folder twice shows message 7 and empties
// the box just written, whichever it was.
TEST_F(MultiLoadAndSaveTest, PickersKeepTheRunButtonInvariant) {
    Pick("btnFrom", dir / "in");
    EXPECT_EQ(From()->toPlainText(), Q(dir / "in"));
    EXPECT_FALSE(Run()->isEnabled());  // the other box is still empty: no message
    EXPECT_TRUE(prompts.errors.empty());

    Pick("btnTo", dir / "out");
    EXPECT_TRUE(Run()->isEnabled());
    EXPECT_TRUE(prompts.errors.empty());

    Pick("btnTo", dir / "in");
    ExpectSameFolderMessage();
    EXPECT_TRUE(To()->toPlainText().isEmpty());
    EXPECT_EQ(From()->toPlainText(), Q(dir / "in"));
    EXPECT_FALSE(Run()->isEnabled());

    // Cancelling a picker changes nothing.
    prompts.folderAnswers.push_back(QString());
    QTest::mouseClick(Find<QPushButton>("btnTo"), Qt::LeftButton);
    EXPECT_TRUE(To()->toPlainText().isEmpty());
    EXPECT_FALSE(Run()->isEnabled());

    Pick("btnTo", dir / "other");
    EXPECT_TRUE(Run()->isEnabled());
    // Roles swapped: the input box is the one emptied.
    Pick("btnFrom", dir / "other");
    ExpectSameFolderMessage(2);
    EXPECT_TRUE(From()->toPlainText().isEmpty());
    EXPECT_EQ(To()->toPlainText(), Q(dir / "other"));
    EXPECT_FALSE(Run()->isEnabled());
}

TEST_F(MultiLoadAndSaveTest, OneFolderUnderAnotherNameIsTheSameFolder) {
    fs::create_directory(dir / "in" / "sub");
    fs::create_directory_symlink(dir / "in", dir / "link");
    const fs::path names[] = {
        dir / "link",                      // through a link
        dir / "in" / "sub" / "..",         // through ".."
        dir / "other" / ".." / "in" / "",  // ".." and a trailing separator
    };
    size_t messages = 0;
    for (const auto& name : names) {
        Pick("btnFrom", dir / "in");
        Pick("btnTo", name);
        ExpectSameFolderMessage(++messages);
        EXPECT_TRUE(To()->toPlainText().isEmpty()) << name;
        EXPECT_FALSE(Run()->isEnabled()) << name;
    }
}

// Device and inode decide, not the text: on a case-sensitive file system "In" is a folder of its
// own, and writing into it changes nothing in "in".
TEST_F(MultiLoadAndSaveTest, FoldersWhoseNamesDifferOnlyInCaseAreDifferentFolders) {
    fs::create_directory(dir / "In");
    Pick("btnFrom", dir / "in");
    Pick("btnTo", dir / "In");
    EXPECT_TRUE(prompts.errors.empty());
    EXPECT_EQ(To()->toPlainText(), Q(dir / "In"));
    EXPECT_TRUE(Run()->isEnabled());
}

// The input folder is never written to, not even in a subfolder of it.
TEST_F(MultiLoadAndSaveTest, AnOutputFolderInsideTheInputFolderIsRefused) {
    fs::create_directories(dir / "in" / "sub" / "deeper");
    fs::create_directory_symlink(dir / "in", dir / "link");
    size_t messages = 0;
    for (const auto& name :
         {dir / "in" / "sub", dir / "in" / "sub" / "deeper", dir / "link" / "sub"}) {
        Pick("btnFrom", dir / "in");
        Pick("btnTo", name);
        ASSERT_EQ(prompts.errors.size(), ++messages) << name;
        EXPECT_EQ(prompts.errors.back().text,
                  QString::fromUtf8(MultiLoadAndSave::outputInsideInputText));
        EXPECT_TRUE(To()->toPlainText().isEmpty()) << name;
        EXPECT_FALSE(Run()->isEnabled()) << name;
    }
    // The other way round is harmless: the batch reads only the files directly in its folder.
    Pick("btnFrom", dir / "in" / "sub");
    Pick("btnTo", dir / "in");
    EXPECT_EQ(prompts.errors.size(), messages);
    EXPECT_TRUE(Run()->isEnabled());
}

// A batch with failures ends with one box listing them with their reasons; what is not an image
// (a text file, a sidecar, a hidden file) is no failure and a clean batch shows nothing.
TEST_F(MultiLoadAndSaveTest, FailedFilesAreListedOnceAfterTheBatch) {
    Images(2);
    WriteFile(dir / "in" / "notes.txt", "not an image");
    WriteFile(dir / "in" / "0.png.xmp", "<x:xmpmeta/>");
    WriteImage(dir / "in" / ".hidden.png", 5);
    Pick("btnFrom", dir / "in");
    Pick("btnTo", dir / "out");
    QTest::mouseClick(Run(), Qt::LeftButton);
    EXPECT_TRUE(prompts.errors.empty());
    EXPECT_EQ(LumoraTest::Names(dir / "out"), (std::vector<std::string>{"0.jpg", "1.jpg"}));

    // A damaged JPEG: the header says JPEG, the data stops halfway.
    Variety::SaveAsImageFile((dir / "in" / "damaged.jpg").string(), ImageFileType::jpg,
                             LumoraTest::MakeNoiseImage(9, 0, 255, 64, 64));
    fs::resize_file(dir / "in" / "damaged.jpg", fs::file_size(dir / "in" / "damaged.jpg") / 2);
    QTest::mouseClick(Run(), Qt::LeftButton);
    ASSERT_EQ(prompts.errors.size(), 1u);
    const QString text = prompts.errors.back().text;
    // The counts first: the two photos written again, the damaged one failed, the three files
    // that are not taken as images (the notes, the sidecar, the hidden file).
    EXPECT_TRUE(text.startsWith(
        QStringLiteral("Written: 2   Failed: 1   Not images: 3   Left: 0\n\n1 file failed:")))
        << text.toStdString();
    // The step that failed is named, and the file once: the reason without the library's frame
    // that names it again.
    EXPECT_TRUE(text.contains(Q(dir / "in" / "damaged.jpg") +
                              QStringLiteral(": could not be read: the file is truncated")))
        << text.toStdString();
    EXPECT_EQ(text.count(QStringLiteral("damaged.jpg")), 1) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("notes.txt"))) << text.toStdString();
    EXPECT_EQ(prompts.errors.back().caption, QStringLiteral("Multi-Load & Save"));
    EXPECT_FALSE(fs::exists(dir / "out" / "damaged.jpg"));
}

// The window's batch tells what the plan did not run, as lumora-batch does: an input whose
// output name another takes (listed by name), and how many files were not images and how many
// subfolders were left out. A note when nothing failed; after the failures in the error box
// otherwise.
TEST_F(MultiLoadAndSaveTest, ClashesNotImagesAndLeftOutSubfoldersAreListedAfterTheBatch) {
    for (const bool withFailure : {false, true}) {
        fs::remove_all(dir / "in");
        fs::remove_all(dir / "out");
        fs::create_directory(dir / "in");
        fs::create_directory(dir / "out");
        // a.jpg and a.png both become a.jpg: the later in listing order is written.
        WriteImage(dir / "in" / "a.jpg", 1);
        WriteImage(dir / "in" / "a.png", 2);
        WriteFile(dir / "in" / "notes.txt", "not an image");
        fs::create_directory(dir / "in" / "sub");
        WriteImage(dir / "in" / "sub" / "b.png", 3);
        if (withFailure) {
            WriteImage(dir / "in" / "c.png", 4);
            fs::resize_file(dir / "in" / "c.png", fs::file_size(dir / "in" / "c.png") / 2);
        }
        Pick("btnFrom", dir / "in");
        Pick("btnTo", dir / "out");
        prompts.errors.clear();
        prompts.informations.clear();
        QTest::mouseClick(Run(), Qt::LeftButton);

        const QString others =
            QStringLiteral("1 file was not written: another has the same output name:\n\n") +
            Q(dir / "in" / "a.jpg") + QStringLiteral(": same output as '") +
            Q(dir / "in" / "a.png") +
            QStringLiteral(
                "', which is written instead\n\n"
                "1 file is not an image and was left as it is.\n"
                "1 subfolder was left out.");
        if (withFailure) {
            EXPECT_TRUE(prompts.informations.empty());
            ASSERT_EQ(prompts.errors.size(), 1u);
            const QString text = prompts.errors[0].text;
            EXPECT_TRUE(text.startsWith(
                QStringLiteral("Written: 1   Failed: 1   Not images: 1   Left: 0\n\n"
                               "1 file failed:\n\n") +
                Q(dir / "in" / "c.png") + QStringLiteral(": could not be read: ")))
                << text.toStdString();
            EXPECT_TRUE(text.endsWith(QStringLiteral("\n\n") + others)) << text.toStdString();
        } else {
            EXPECT_TRUE(prompts.errors.empty());
            ASSERT_EQ(prompts.informations.size(), 1u);
            EXPECT_EQ(
                prompts.informations[0].text,
                QStringLiteral("Written: 1   Failed: 0   Not images: 1   Left: 0\n\n") + others);
            EXPECT_EQ(prompts.informations[0].caption, QStringLiteral("Multi-Load & Save"));
        }
        EXPECT_EQ(LumoraTest::Names(dir / "out"), std::vector<std::string>{"a.jpg"});
    }
}

// After Stop, the box says how many files were not started: alone when nothing failed, after
// the failures (each with the step that failed) otherwise.
TEST_F(MultiLoadAndSaveTest, AfterStopTheFilesNotStartedAreCounted) {
    for (const bool withFailure : {false, true}) {
        fs::remove_all(dir / "in");
        fs::create_directory(dir / "in");
        Images(5);
        if (withFailure) {
            // First in the listing, and it cannot be read.
            WriteImage(dir / "in" / "00.png", 7);
            fs::resize_file(dir / "in" / "00.png", fs::file_size(dir / "in" / "00.png") / 2);
        }
        Pick("btnFrom", dir / "in");
        Pick("btnTo", dir / "out");
        const int stopAt = withFailure ? 2 : 1;
        Gate release;
        dialog.SetFileStep([&](SaveImageProgress& d, int32_t i) {
            if (i == stopAt) {
                QMetaObject::invokeMethod(
                    &d,
                    [&d, &release] {
                        QTest::mouseClick(d.findChild<QPushButton*>(QStringLiteral("btnStop")),
                                          Qt::LeftButton);
                        release.Open();
                    },
                    Qt::QueuedConnection);
                EXPECT_TRUE(release.Wait());
            }
            d.Execute(i);
        });
        prompts.errors.clear();
        prompts.informations.clear();
        QTest::mouseClick(Run(), Qt::LeftButton);
        const int listed = withFailure ? 6 : 5;
        const QString notStarted =
            QStringLiteral("The batch was stopped: %1 files were not started.")
                .arg(listed - stopAt - 1);
        if (withFailure) {
            EXPECT_TRUE(prompts.informations.empty());
            ASSERT_EQ(prompts.errors.size(), 1u);
            const QString text = prompts.errors[0].text;
            EXPECT_TRUE(text.startsWith(
                QStringLiteral("Written: %1   Failed: 1   Not images: 0   Left: %2\n\n"
                               "1 file failed:\n\n")
                    .arg(stopAt)
                    .arg(listed - stopAt - 1) +
                Q(dir / "in" / "00.png") + QStringLiteral(": could not be read: ")))
                << text.toStdString();
            EXPECT_TRUE(text.endsWith(QStringLiteral("\n\n") + notStarted)) << text.toStdString();
        } else {
            EXPECT_TRUE(prompts.errors.empty());
            ASSERT_EQ(prompts.informations.size(), 1u);
            EXPECT_EQ(prompts.informations[0].text,
                      QStringLiteral("Written: %1   Failed: 0   Not images: 0   Left: %2\n\n")
                              .arg(stopAt + 1)
                              .arg(listed - stopAt - 1) +
                          notStarted);
            EXPECT_EQ(prompts.informations[0].caption, QStringLiteral("Multi-Load & Save"));
        }
    }
}

// A RAW+JPEG folder gives one result a shot, from the raw file, as lumora-batch does: the camera's
// JPEG is neither written nor reported as a failure.
TEST_F(MultiLoadAndSaveTest, RawAndJpegOfOneShotGiveOneResultFromTheRaw) {
    ASSERT_TRUE(Tq::Test::WriteDng((dir / "in" / "IMG_1.NEF").string()));
    Variety::SaveAsImageFile((dir / "in" / "IMG_1.JPG").string(), ImageFileType::jpg,
                             LumoraTest::MakeNoiseImage(3));
    Pick("btnFrom", dir / "in");
    Pick("btnTo", dir / "out");
    QTest::mouseClick(Run(), Qt::LeftButton);
    EXPECT_TRUE(prompts.errors.empty());
    EXPECT_EQ(LumoraTest::Names(dir / "out"), std::vector<std::string>{"IMG_1.jpg"});
    EXPECT_EQ(Variety::LoadImageFile((dir / "out" / "IMG_1.jpg").string()).Width(), 96);
}

// A killed run's temporary file in the output folder goes at the start of the next batch, as it
// does in lumora-batch.
TEST_F(MultiLoadAndSaveTest, AStaleTemporaryInTheOutputFolderIsRemoved) {
    Images(1);
    const fs::path stale = dir / "out" / ".0.jpg.1a2b3c.lumora-tmp";
    WriteFile(stale, "left by a killed run");
    fs::last_write_time(stale, fs::file_time_type::clock::now() - std::chrono::hours(1));
    Pick("btnFrom", dir / "in");
    Pick("btnTo", dir / "out");
    QTest::mouseClick(Run(), Qt::LeftButton);
    EXPECT_TRUE(prompts.errors.empty());
    EXPECT_EQ(LumoraTest::Names(dir / "out"), std::vector<std::string>{"0.jpg"});
}

// The long path of a deep folder: the box shows its end (the folder's own name) and the whole
// path as its tool tip.
TEST_F(MultiLoadAndSaveTest, FolderBoxesShowTheEndOfALongPath) {
    fs::path deep = dir / "other";
    for (int i = 0; i < 6; ++i) {
        std::string name = "a-rather-long-folder-name-";
        name += std::to_string(i);
        deep /= name;
    }
    fs::create_directories(deep);
    EXPECT_EQ(From()->toolTip(), QString::fromLatin1(MultiLoadAndSave::fromTip));
    dialog.show();
    Pick("btnFrom", deep);
    QCoreApplication::processEvents();
    QPlainTextEdit* box = From();
    EXPECT_EQ(box->toolTip(), Q(deep));
    EXPECT_GT(box->verticalScrollBar()->maximum(), 0) << "the path should not fit";
    EXPECT_TRUE(box->textCursor().atEnd());
    EXPECT_TRUE(box->viewport()->rect().contains(box->cursorRect()));
}

TEST_F(MultiLoadAndSaveTest, DropsGiveAFolder) {
    WriteFile(dir / "other" / "photo.jpg", "x");
    fs::create_directory(dir / "in" / "sub");

    // A file gives its folder; only the first path counts.
    EXPECT_TRUE(Drop(From(), {dir / "other" / "photo.jpg", dir / "in"}));
    EXPECT_EQ(From()->toPlainText(), Q(dir / "other"));
    // A folder gives itself.
    EXPECT_TRUE(Drop(To(), {dir / "in" / "sub"}));
    EXPECT_EQ(To()->toPlainText(), Q(dir / "in" / "sub"));
    EXPECT_TRUE(Run()->isEnabled());
    EXPECT_TRUE(prompts.errors.empty());

    // A path that vanished is ignored.
    EXPECT_TRUE(Drop(To(), {dir / "gone.png"}));
    EXPECT_EQ(To()->toPlainText(), Q(dir / "in" / "sub"));
    EXPECT_TRUE(prompts.errors.empty());

    // Something that is not a list of files is refused on entering.
    QMimeData text;
    text.setText(Q(dir / "out"));
    EXPECT_FALSE(DropMime(To(), text));
    QMimeData web;
    web.setUrls({QUrl(QStringLiteral("https://example.com/a.png"))});
    EXPECT_FALSE(DropMime(To(), web));
    EXPECT_EQ(To()->toPlainText(), Q(dir / "in" / "sub"));

    // Dropping the input's folder on the output box: message 7, the box dropped on is emptied.
    EXPECT_TRUE(Drop(To(), {dir / "other" / "photo.jpg"}));
    ExpectSameFolderMessage();
    EXPECT_TRUE(To()->toPlainText().isEmpty());
    EXPECT_EQ(From()->toPlainText(), Q(dir / "other"));
    EXPECT_FALSE(Run()->isEnabled());
}

// A listing that fails shows message 8 alone; no batch starts and the method is not written.
TEST_F(MultiLoadAndSaveTest, AFolderThatCannotBeListedShowsMessage8) {
    const fs::path vanishing = dir / "vanishing";
    fs::create_directory(vanishing);
    bool stepRan = false;
    dialog.SetFileStep([&](SaveImageProgress&, int32_t) { stepRan = true; });
    Pick("btnFrom", vanishing);
    Pick("btnTo", dir / "out");
    QTest::mouseClick(Find<QRadioButton>("rdoMixed"), Qt::LeftButton);
    fs::remove(vanishing);

    QTest::mouseClick(Run(), Qt::LeftButton);
    ASSERT_EQ(prompts.errors.size(), 1u);
    EXPECT_EQ(prompts.errors[0].text, QString::fromUtf8(Msg::rerrGetFiles));
    EXPECT_EQ(prompts.errors[0].text,
              QStringLiteral("8:Failed to get the files in \"from\" folder"));
    EXPECT_EQ(prompts.errors[0].caption, QStringLiteral("Multi-Load & Save"));
    EXPECT_FALSE(stepRan);
    EXPECT_EQ(config.LumoraMethod(), LumoraMethodType::lumora);
    EXPECT_TRUE(Run()->isEnabled());  // the dialog stays as it was
    EXPECT_EQ(From()->toPlainText(), Q(vanishing));
}

TEST_F(MultiLoadAndSaveTest, AFolderWithoutReadPermissionShowsMessage8) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind root";
    }
    Images(1);
    Pick("btnFrom", dir / "in");
    Pick("btnTo", dir / "out");
    fs::permissions(dir / "in", fs::perms::owner_read, fs::perm_options::remove);
    QTest::mouseClick(Run(), Qt::LeftButton);
    fs::permissions(dir / "in", fs::perms::owner_read, fs::perm_options::add);
    ASSERT_EQ(prompts.errors.size(), 1u);
    EXPECT_EQ(prompts.errors[0].text, QString::fromUtf8(Msg::rerrGetFiles));
    EXPECT_TRUE(fs::is_empty(dir / "out"));
}

// The method of the radio buttons and the format of the list reach the files written; the other
// settings stay as the caller set them.
struct ChoiceCase {
    const char* radio;
    LumoraMethodType method;
    int formatIndex;
    const char* extension;
    bool exact;  // lossless format: the pixels equal the engine's result
};

void PrintTo(const ChoiceCase& c, std::ostream* os) {
    *os << c.radio << " " << c.extension;
}

class ChoiceTest : public MultiLoadAndSaveTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(ChoiceTest, MethodAndFormatReachTheWrittenFiles) {
    const ChoiceCase& c = GetParam();
    Images(2);
    WriteFile(dir / "in" / "readme.txt", "not an image");
    fs::create_directory(dir / "in" / "sub");
    WriteImage(dir / "in" / "sub" / "deeper.png", 7);
    Pick("btnFrom", dir / "in");
    Pick("btnTo", dir / "out");
    QTest::mouseClick(Find<QRadioButton>(c.radio), Qt::LeftButton);
    Find<QComboBox>("cmbImageFileFormat")->setCurrentIndex(c.formatIndex);

    QTest::mouseClick(Run(), Qt::LeftButton);  // returns once the progress dialog has closed

    EXPECT_EQ(config.LumoraMethod(), c.method);
    EXPECT_EQ(config.IntensityOutputMethod(), IntensityOutputType::outputFullRange);
    EXPECT_TRUE(config.IsAutoGamma());
    const std::string ext = std::string(".") + c.extension;
    EXPECT_EQ(LumoraTest::Names(dir / "out"), (std::vector<std::string>{"0" + ext, "1" + ext}));
    for (int i = 0; i < 2; ++i) {
        const fs::path input = dir / "in" / (std::to_string(i) + ".png");
        const auto written =
            Variety::LoadImageFile((dir / "out" / (std::to_string(i) + ext)).string());
        const auto expected = ExpectedOutput(input, config);
        if (c.exact) {
            EXPECT_TRUE(SamePixels(expected, written)) << i;
        } else {
            EXPECT_EQ(written.Width(), expected.Width());
            EXPECT_EQ(written.Height(), expected.Height());
        }
    }
    EXPECT_TRUE(prompts.errors.empty());
}

INSTANTIATE_TEST_SUITE_P(
    RadiosAndFormats, ChoiceTest,
    ::testing::Values(
        ChoiceCase{"rdoLumora", LumoraMethodType::lumora, 1, "png", true},
        ChoiceCase{"rdoGammaCorrection", LumoraMethodType::gammaCorrection, 1, "png", true},
        ChoiceCase{"rdoMixed", LumoraMethodType::mixed, 1, "png", true},
        ChoiceCase{"rdoLumora", LumoraMethodType::lumora, 0, "jpg", false},
        ChoiceCase{"rdoMixed", LumoraMethodType::mixed, 2, "gif", false},
        ChoiceCase{"rdoGammaCorrection", LumoraMethodType::gammaCorrection, 3, "tif", false},
        ChoiceCase{"rdoLumora", LumoraMethodType::lumora, 4, "bmp", false}),
    [](const auto& p) { return std::string(p.param.radio + 3) + "_" + p.param.extension; });

// The whole dialog under its own modal loop: an empty folder, then two batches with different
// choices, then Close.
TEST_F(MultiLoadAndSaveTest, AnyNumberOfBatchesBeforeClose) {
    Images(2);
    fs::create_directory(dir / "empty");
    int batches = 0;
    QTimer::singleShot(0, &dialog, [&] {
        Pick("btnFrom", dir / "empty");
        Pick("btnTo", dir / "out");
        QTest::mouseClick(Run(), Qt::LeftButton);  // closes at once: nothing to do
        EXPECT_TRUE(fs::is_empty(dir / "out"));
        ++batches;

        Pick("btnFrom", dir / "in");
        QTest::mouseClick(Run(), Qt::LeftButton);
        EXPECT_EQ(LumoraTest::Names(dir / "out"), (std::vector<std::string>{"0.jpg", "1.jpg"}));
        ++batches;

        // Another run with other choices writes over the same names.
        QTest::mouseClick(Find<QRadioButton>("rdoGammaCorrection"), Qt::LeftButton);
        Find<QComboBox>("cmbImageFileFormat")->setCurrentIndex(1);
        QTest::mouseClick(Run(), Qt::LeftButton);
        EXPECT_EQ(config.LumoraMethod(), LumoraMethodType::gammaCorrection);
        EXPECT_TRUE(SamePixels(ExpectedOutput(dir / "in" / "0.png", config),
                               Variety::LoadImageFile((dir / "out" / "0.png").string())));
        ++batches;

        QTest::mouseClick(Find<QPushButton>("btnClose"), Qt::LeftButton);
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(batches, 3);
    EXPECT_TRUE(prompts.errors.empty());
}

TEST_F(MultiLoadAndSaveTest, SystemCloseRejectsAndEscapeKeepsTheDialogOpen) {
    QTimer::singleShot(0, &dialog, [&] {
        Pick("btnFrom", dir / "in");
        QTest::keyClick(&dialog, Qt::Key_Escape);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(From()->toPlainText(), Q(dir / "in"));
        dialog.close();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
}

// After a run by the keyboard the focus leaves the run button: the Enter that closes the note
// is followed by nothing, and another Enter does not start the batch again.
TEST_F(MultiLoadAndSaveTest, EnterAfterARunDoesNotRunAgain) {
    Images(2);
    int steps = 0;
    dialog.SetFileStep([&](SaveImageProgress& d, int32_t i) {
        ++steps;
        d.Execute(i);
    });
    QTimer::singleShot(0, &dialog, [&] {
        // Whatever fails below, the dialog closes and the test ends.
        struct CloseAfter {
            QDialog& d;
            ~CloseAfter() {
                if (d.isVisible()) {
                    d.close();
                }
            }
        } closeAfter{dialog};
        QApplication::setActiveWindow(&dialog);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        Pick("btnFrom", dir / "in");
        Pick("btnTo", dir / "out");
        Run()->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), Run());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_EQ(steps, 2);
        ASSERT_EQ(prompts.informations.size(), 1u);
        // Back in the dialog once the progress window and the note have gone.
        QApplication::setActiveWindow(&dialog);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_NE(QApplication::focusWidget(), Run());
        // The note's Enter went to its own box; this one reaches the dialog.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_EQ(steps, 2) << "Enter started another batch";
        EXPECT_EQ(prompts.informations.size(), 1u);
    });
    dialog.exec();
    EXPECT_EQ(steps, 2);
}

// The rule for an output that exists before the run: written over, left as it is (and counted
// as left), or kept beside a numbered new one.
TEST_F(MultiLoadAndSaveTest, ExistingOutputsAreOverwrittenSkippedOrKeptBeside) {
    struct Case {
        const char* name;
        int rule;  // the index in the drop-down
        bool oldKept;
        std::vector<std::string> outputs;
        const char* summary;
    };
    const Case cases[] = {
        {"overwrite",
         0,
         false,
         {"0.jpg", "1.jpg"},
         "Written: 2   Failed: 0   Not images: 0   Left: 0"},
        {"skip", 1, true, {"0.jpg", "1.jpg"}, "Written: 1   Failed: 0   Not images: 0   Left: 1"},
        {"keepBoth",
         2,
         true,
         {"0-1.jpg", "0-2.jpg", "0.jpg", "1.jpg"},
         "Written: 2   Failed: 0   Not images: 0   Left: 0"},
    };
    Images(2);
    for (const Case& c : cases) {
        fs::remove_all(dir / "out");
        fs::create_directory(dir / "out");
        WriteFile(dir / "out" / "0.jpg", "an older result");
        // Taken already: the numbered name goes on to the next free one.
        WriteFile(dir / "out" / "0-1.jpg", "another older result");
        if (c.rule != 2) {
            fs::remove(dir / "out" / "0-1.jpg");
        }
        Pick("btnFrom", dir / "in");
        Pick("btnTo", dir / "out");
        Find<QComboBox>("cmbExistingOutputs")->setCurrentIndex(c.rule);
        prompts.informations.clear();
        QTest::mouseClick(Run(), Qt::LeftButton);
        EXPECT_EQ(LumoraTest::Names(dir / "out"), c.outputs) << c.name;
        std::ifstream old(dir / "out" / "0.jpg");
        const std::string bytes((std::istreambuf_iterator<char>(old)), {});
        EXPECT_EQ(bytes == "an older result", c.oldKept) << c.name;
        ASSERT_EQ(prompts.informations.size(), 1u) << c.name;
        EXPECT_TRUE(prompts.informations[0].text.startsWith(QString::fromLatin1(c.summary)))
            << c.name << ": " << prompts.informations[0].text.toStdString();
    }
}

// Both folders and the rule come back when the dialog opens again in the same run; a folder
// that has gone since does not.
TEST_F(MultiLoadAndSaveTest, FoldersAndTheRuleAreRememberedForTheSession) {
    Pick("btnFrom", dir / "in");
    Pick("btnTo", dir / "out");
    Find<QComboBox>("cmbExistingOutputs")->setCurrentIndex(1);
    {
        MultiLoadAndSave again(config, prompts);
        EXPECT_EQ(again.findChild<QPlainTextEdit*>(QStringLiteral("txtFrom"))->toPlainText(),
                  Q(dir / "in"));
        EXPECT_EQ(again.findChild<QPlainTextEdit*>(QStringLiteral("txtTo"))->toPlainText(),
                  Q(dir / "out"));
        EXPECT_EQ(again.findChild<QComboBox*>(QStringLiteral("cmbExistingOutputs"))->currentIndex(),
                  1);
        EXPECT_TRUE(
            again.findChild<QPushButton*>(QStringLiteral("btnSaveMultiImageFile"))->isEnabled());
    }
    fs::remove_all(dir / "out");
    MultiLoadAndSave later(config, prompts);
    EXPECT_EQ(later.findChild<QPlainTextEdit*>(QStringLiteral("txtFrom"))->toPlainText(),
              Q(dir / "in"));
    EXPECT_TRUE(later.findChild<QPlainTextEdit*>(QStringLiteral("txtTo"))->toPlainText().isEmpty());
    EXPECT_FALSE(
        later.findChild<QPushButton*>(QStringLiteral("btnSaveMultiImageFile"))->isEnabled());
    EXPECT_TRUE(prompts.errors.empty());
}

// The progress counts the images only: a listing file of an earlier run in the input folder is
// neither counted nor run, and the file in progress is named.
TEST_F(MultiLoadAndSaveTest, ProgressCountsOnlyImagesAndNamesTheFileInProgress) {
    Images(2);
    WriteFile(dir / "in" / "MANIFEST.tsv", "input\toutput\n");
    Pick("btnFrom", dir / "in");
    Pick("btnTo", dir / "out");
    std::vector<QString> totals;
    std::vector<QString> names;
    dialog.SetFileStep([&](SaveImageProgress& d, int32_t i) {
        QMetaObject::invokeMethod(
            &d,
            [&d, &totals, &names] {
                totals.push_back(d.findChild<QLabel*>(QStringLiteral("lblTotalCount"))->text());
                names.push_back(d.findChild<QLabel*>(QStringLiteral("lblFileName"))->text());
            },
            Qt::BlockingQueuedConnection);
        d.Execute(i);
    });
    QTest::mouseClick(Run(), Qt::LeftButton);
    EXPECT_EQ(totals, (std::vector<QString>{QStringLiteral("2"), QStringLiteral("2")}));
    EXPECT_EQ(names, (std::vector<QString>{QStringLiteral("0.png"), QStringLiteral("1.png")}));
}

}  // namespace
