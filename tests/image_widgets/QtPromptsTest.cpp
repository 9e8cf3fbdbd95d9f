/*
 * Drives the modal dialogs of QtPrompts without a user and checks what comes back from them. A
 * dialog test first registers a callback with WhenModalOpens and then makes the blocking call. The
 * callback inspects the open dialog, fills it in and closes it, which lets the call return so that
 * its results can be compared. The watch must therefore exist before the call and stay in scope
 * until it returns. The remaining tests cover the helpers that need no dialog: the document check,
 * the filter parser and the wait cursor.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <functional>
#include <ostream>

#include "libs/widgets/AboutVersion.h"
#include "libs/widgets/QtPrompts.h"
#include "tests/support/ModalWatch.h"

namespace {

using Tq::Image::DocumentProblem;
using Tq::Image::FirstSuffixOfFilter;
using Tq::Image::QtPrompts;
using Tq::Test::WhenModalOpens;

// Takes the expected wording from the C library and decodes it with the locale's encoding, so the
// comparison does not depend on one fixed language.
QString Strerror(int e) {
    return QString::fromLocal8Bit(std::strerror(e));
}

TEST(DocumentProblem, NamesTheSystemReason) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("manual.pdf"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("%PDF-1.4\n");
    f.close();

    struct Case {
        QString path;
        QString problem;
    };
    // An empty path counts as a missing file, and a folder is refused although it exists. An empty
    // problem string means that the document can be opened, which the real file in the last case
    // shows.
    const Case cases[] = {
        {dir.filePath(QStringLiteral("missing.pdf")), Strerror(ENOENT)},
        {QString(), Strerror(ENOENT)},
        {dir.path(), Strerror(EISDIR)},
        {file, QString()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DocumentProblem(c.path), c.problem) << c.path.toStdString();
    }
}

TEST(QtPrompts, OpenDocumentOfAMissingFileFailsWithTheSystemText) {
    QTemporaryDir dir;
    QtPrompts prompts;
    QString reason;
    EXPECT_FALSE(
        prompts.OpenDocument(dir.filePath(QStringLiteral("Lumora_Manual_en.pdf")), &reason));
    // This compares with fixed English, unlike the test above, so it needs the system's messages
    // untranslated.
    EXPECT_EQ(reason, QStringLiteral("No such file or directory"));
}

// The suffix comes back without star and dot, and later patterns are ignored: "*.tif *.tiff" gives
// "tif". A bare "*" has no suffix and gives an empty string.
TEST(FirstSuffixOfFilter, TakesTheFirstPattern) {
    EXPECT_EQ(FirstSuffixOfFilter(QStringLiteral("PNG (*.png)")), QStringLiteral("png"));
    EXPECT_EQ(FirstSuffixOfFilter(QStringLiteral("TIFF (*.tif *.tiff)")), QStringLiteral("tif"));
    EXPECT_EQ(FirstSuffixOfFilter(QStringLiteral("All files (*)")), QString());
}

TEST(QtPrompts, WaitCursorNestsAndIsRestored) {
    QtPrompts prompts;
    // The override cursor is a stack shared by the whole application, so the test must start with
    // it empty for the last check to mean anything.
    ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
    prompts.SetWaitCursor();
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    {
        // The guard pushes a second wait cursor and pops it at the end of this scope. The outer
        // one must still be there afterwards, until RestoreCursor takes it off.
        Tq::Image::WaitCursor inner(prompts);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    EXPECT_NE(QGuiApplication::overrideCursor(), nullptr);
    prompts.RestoreCursor();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// Within a run, the open and the save dialog start where the last one was confirmed.
TEST(QtPrompts, FileDialogsStartInTheFolderLastUsed) {
    QTemporaryDir first;
    QTemporaryDir second;
    ASSERT_TRUE(first.isValid() && second.isValid());
    const QString photo = first.filePath(QStringLiteral("photo.jpg"));
    // Creates an empty file, closed again as the temporary goes away. An open dialog accepts an
    // existing file, so the name alone would not do.
    QFile(photo).open(QIODevice::WriteOnly);
    QtPrompts prompts;
    EXPECT_TRUE(prompts.LastFolder().isEmpty());
    {
        // Each dialog has its own block, so that one watch is gone before the next is registered.
        const auto watch = WhenModalOpens([&photo](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(dialog, nullptr);
            dialog->selectFile(photo);
            // QFileDialog redeclares accept() as protected. The call through QDialog compiles, and
            // being virtual it still runs the file dialog's own checks.
            static_cast<QDialog*>(dialog)->accept();
        });
        EXPECT_EQ(prompts.GetOpenFileName(nullptr, QStringLiteral("JPEG (*.jpg)"), QString()),
                  photo);
    }
    EXPECT_EQ(prompts.LastFolder(), first.path());
    QString startedIn;
    {
        const auto watch = WhenModalOpens([&startedIn, &second](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(dialog, nullptr);
            // Read before selectFile, because selecting a path in another folder can move the
            // dialog there.
            startedIn = dialog->directory().absolutePath();
            dialog->selectFile(second.filePath(QStringLiteral("result.png")));
            static_cast<QDialog*>(dialog)->accept();
        });
        int filter = -1;
        prompts.GetSaveFileName(nullptr, QStringLiteral("photo"), {QStringLiteral("PNG (*.png)")},
                                &filter, QString());
    }
    // The save dialog starts in the folder that the open dialog confirmed, which shows that both
    // share one remembered folder.
    EXPECT_EQ(startedIn, first.path());
    EXPECT_EQ(prompts.LastFolder(), second.path());
    // Cancelling keeps the folder.
    {
        const auto watch = WhenModalOpens([&startedIn](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(dialog, nullptr);
            startedIn = dialog->directory().absolutePath();
            dialog->reject();
        });
        EXPECT_TRUE(
            prompts.GetOpenFileName(nullptr, QStringLiteral("PNG (*.png)"), QString()).isEmpty());
    }
    EXPECT_EQ(startedIn, second.path());
    EXPECT_EQ(prompts.LastFolder(), second.path());
}

TEST(QtPrompts, ErrorBoxHasTextCaptionErrorIconAndOneOkButton) {
    QtPrompts prompts;
    bool seen = false;
    // The flag proves that a box really opened. Without it, a ShowError that returned at once
    // would skip the checks in the callback and still pass.
    const auto watch = WhenModalOpens([&seen](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        seen = true;
        EXPECT_EQ(box->text(), QStringLiteral("2:Failed to load the image file:x"));
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Lumora"));
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        EXPECT_EQ(box->buttons().size(), 1);
        EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
        // The default button is the one that Enter presses, so the box can be dismissed from the
        // keyboard.
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Ok));
        // The click ends the box's modal loop and lets ShowError return.
        box->button(QMessageBox::Ok)->click();
    });
    prompts.ShowError(nullptr, QStringLiteral("2:Failed to load the image file:x"),
                      QStringLiteral("Lumora"));
    EXPECT_TRUE(seen);
}

TEST(QtPrompts, OpenDialogOffersTheFiltersAndRestoresTheWorkingDirectory) {
    QTemporaryDir dir;
    const QString before = QDir::currentPath();
    const QString filter =
        QStringLiteral("JPEG (*.jpg);;PNG (*.png);;GIF (*.gif);;TIFF (*.tif);;BMP (*.bmp)");
    const QString chosen = dir.filePath(QStringLiteral("a.jpg"));
    QFile(chosen).open(QIODevice::WriteOnly);
    QtPrompts prompts;
    const auto watch = WhenModalOpens([&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        // Qt splits the filter string at ";;", so joining the parts again must give the same
        // string, in the same order.
        EXPECT_EQ(dialog->nameFilters().join(QStringLiteral(";;")), filter);
        EXPECT_EQ(dialog->selectedNameFilter(), QStringLiteral("JPEG (*.jpg)"));
        // A dialog that wanders off must not leave the process elsewhere.
        QDir::setCurrent(dir.path());
        dialog->selectFile(chosen);
        static_cast<QDialog*>(dialog)->accept();
    });
    const QString path = prompts.GetOpenFileName(nullptr, filter, QString());
    // Canonical paths are compared because the temporary folder may be reached through a symbolic
    // link.
    EXPECT_EQ(QFileInfo(path).canonicalFilePath(), QFileInfo(chosen).canonicalFilePath());
    EXPECT_EQ(QDir::currentPath(), before);
}

// A name as typed into the save dialog, and the file name expected back while the PNG filter is
// selected.
struct SaveNameCase {
    const char* typed;
    const char* returned;
};

// Test names show what was typed.
void PrintTo(const SaveNameCase& c, std::ostream* os) {
    *os << c.typed;
}

class SaveDialogName : public ::testing::TestWithParam<SaveNameCase> {};

// The dialog hands back the final name, with the chosen format's extension added to a name
// that has none of the image extensions. Qt itself leaves a name that already holds a dot
// ("holiday.2024") bare; completing it here means the dialog's own overwrite question is about
// the file that will really be written.
TEST_P(SaveDialogName, IsFinalWhenTheDialogCloses) {
    QTemporaryDir dir;
    const QStringList filters = {QStringLiteral("JPEG (*.jpg)"), QStringLiteral("PNG (*.png)")};
    QtPrompts prompts;
    const auto watch = WhenModalOpens([&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        // The dialog opens on the first filter, and the callback then switches to the second. The
        // index 1 and the ".png" checked below thus come from the filter in force at closing, not
        // from the one first proposed.
        EXPECT_EQ(dialog->selectedNameFilter(), filters[0]);
        dialog->setDirectory(dir.path());
        dialog->selectNameFilter(filters[1]);
        dialog->selectFile(QString::fromUtf8(GetParam().typed));
        static_cast<QDialog*>(dialog)->accept();
    });
    int chosen = -1;
    const QString path =
        prompts.GetSaveFileName(nullptr, QStringLiteral("photo"), filters, &chosen, QString());
    EXPECT_EQ(QFileInfo(path).fileName(), QString::fromUtf8(GetParam().returned));
    EXPECT_EQ(chosen, 1);
}

// "holiday.2024" gets ".png" because "2024" is no image extension. "result.jpg" keeps its own
// extension against the selected PNG filter. "scan.TIFF" shows that case does not matter and that
// an extension counts even when its format is not among the filters offered.
INSTANTIATE_TEST_SUITE_P(Cases, SaveDialogName,
                         ::testing::Values(SaveNameCase{"result", "result.png"},
                                           SaveNameCase{"holiday.2024", "holiday.2024.png"},
                                           SaveNameCase{"result.jpg", "result.jpg"},
                                           SaveNameCase{"scan.TIFF", "scan.TIFF"}));

// The filter asked for is proposed, and the quality stands in the dialog at the value given; the
// value set there comes back.
TEST(QtPrompts, SaveDialogProposesTheFilterAndOffersTheQuality) {
    QTemporaryDir dir;
    const QStringList filters = {QStringLiteral("JPEG (*.jpg)"), QStringLiteral("PNG (*.png)"),
                                 QStringLiteral("TIFF (*.tif)")};
    QtPrompts prompts;
    const auto watch = WhenModalOpens([&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->selectedNameFilter(), filters[2]);
        // The box is found by its object name, so renaming it in the dialog breaks this lookup.
        auto* quality = dialog->findChild<QSpinBox*>(QStringLiteral("numJpegQuality"));
        ASSERT_NE(quality, nullptr);
        EXPECT_EQ(quality->value(), 75);
        EXPECT_EQ(quality->minimum(), 1);
        EXPECT_EQ(quality->maximum(), 100);
        // isVisibleTo asks whether the box shows whenever the dialog does. It must show here even
        // though the selected filter is TIFF.
        EXPECT_TRUE(quality->isVisibleTo(dialog));
        quality->setValue(60);
        dialog->setDirectory(dir.path());
        dialog->selectFile(QStringLiteral("scan.tif"));
        static_cast<QDialog*>(dialog)->accept();
    });
    // Both variables carry a value in and a result out: index 2 proposes TIFF and comes back
    // unchanged, while the quality goes in as 75 and returns as the 60 set in the callback.
    int chosen = 2;
    int quality = 75;
    const QString path = prompts.GetSaveFileName(nullptr, QStringLiteral("scan"), filters, &chosen,
                                                 QString(), &quality);
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("scan.tif"));
    EXPECT_EQ(chosen, 2);
    EXPECT_EQ(quality, 60);
}

TEST(QtPrompts, CancelledSaveDialogGivesNothing) {
    QtPrompts prompts;
    const auto watch = WhenModalOpens([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
    // 7 lies outside the list of one filter, so finding it unchanged shows that a cancelled dialog
    // does not write the index.
    int chosen = 7;
    EXPECT_TRUE(prompts
                    .GetSaveFileName(nullptr, QStringLiteral("photo"),
                                     {QStringLiteral("JPEG (*.jpg)")}, &chosen, QString())
                    .isEmpty());
    EXPECT_EQ(chosen, 7);
}

TEST(QtPrompts, FolderPickerShowsFoldersOnly) {
    QTemporaryDir dir;
    QtPrompts prompts;
    const auto watch = WhenModalOpens([&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
        EXPECT_TRUE(dialog->testOption(QFileDialog::ShowDirsOnly));
        EXPECT_FALSE(dialog->testOption(QFileDialog::ReadOnly));  // new folders allowed
        dialog->setDirectory(dir.path());
        // Selects the folder itself, so that accepting returns it.
        dialog->selectFile(dir.path());
        static_cast<QDialog*>(dialog)->accept();
    });
    const QString folder = prompts.GetExistingDirectory(nullptr);
    EXPECT_EQ(QFileInfo(folder).canonicalFilePath(), QFileInfo(dir.path()).canonicalFilePath());
}

TEST(QtPrompts, AboutIsTheAboutVersionDialog) {
    QtPrompts prompts;
    bool seen = false;
    const auto watch = WhenModalOpens([&seen](QWidget* w) {
        // The cast gives null for a dialog of another class. Such a dialog is still closed by the
        // next line, so the test fails on the flag instead of waiting.
        seen = qobject_cast<Tq::Common::AboutVersion*>(w) != nullptr;
        qobject_cast<QDialog*>(w)->accept();
    });
    prompts.ShowAbout(nullptr);
    EXPECT_TRUE(seen);
}

}  // namespace
