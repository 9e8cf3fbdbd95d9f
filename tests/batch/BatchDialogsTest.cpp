/*
 * Checks the frame of the two batch dialogs and the texts that sum up a finished or stopped batch.
 * The frame test builds each dialog through a factory and reads its window flags and icon without
 * showing it. The text tests need no dialog: they hand lists of JobItem to static functions of
 * SaveImageProgress and compare the lines that come back. Failures() supplies the lists for the
 * tests that count failures and clashes, and its order of items matters to them.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QIcon>
#include <QPixmap>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "batch/MultiLoadAndSave.h"
#include "batch/SaveImageProgress.h"
#include "tests/support/RecordingPrompts.h"

namespace {

using Tq::Application::EnhanceConfig;
using Tq::Application::ItemStatus;
using Tq::Application::JobItem;
using Tq::Application::MultiLoadAndSave;
using Tq::Application::SaveImageProgress;
using Tq::Image::ImageFileType;

// The pixmap has to be filled to have defined contents, and the icon must not be null, or the
// check for a missing icon would prove nothing.
QIcon RedIcon() {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::red);
    return QIcon(pixmap);
}

// One row per dialog. The factory gives both constructors the same shape, so a single test body
// serves them although SaveImageProgress takes more arguments.
struct DialogCase {
    const char* name;
    std::function<std::unique_ptr<QDialog>(EnhanceConfig&, Tq::Test::RecordingPrompts&, QWidget*)>
        make;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DialogCase; without it a failing case would be printed as raw bytes.
void PrintTo(const DialogCase& c, std::ostream* os) {
    *os << c.name;
}

class BatchDialogFrameTest : public ::testing::TestWithParam<DialogCase> {};

// Neither batch dialog can be minimised, maximised or closed from its title bar, and neither
// shows an icon, even with an icon on its owner and on the application.
TEST_P(BatchDialogFrameTest, TitleBarWithoutButtonsOrIcon) {
    // The application icon is shared by the whole process, so it is put back at the end for the
    // tests that run later.
    const QIcon previousAppIcon = QApplication::windowIcon();
    QApplication::setWindowIcon(RedIcon());
    QWidget owner;
    owner.setWindowIcon(RedIcon());
    EnhanceConfig config;
    Tq::Test::RecordingPrompts prompts;
    // Declared after owner, config and prompts, so it is destroyed before them. A Qt parent
    // deletes the children it still has, so with the opposite order a dialog parented to owner
    // would be deleted twice.
    const std::unique_ptr<QDialog> dialog = GetParam().make(config, prompts, &owner);

    const Qt::WindowFlags flags = dialog->windowFlags();
    // With CustomizeWindowHint Qt adds no default title bar buttons, so the dialog has just the
    // hints it asks for, here the title.
    EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    for (const Qt::WindowType hint :
         {Qt::WindowMinimizeButtonHint, Qt::WindowMaximizeButtonHint, Qt::WindowCloseButtonHint,
          Qt::WindowSystemMenuHint, Qt::WindowContextHelpButtonHint}) {
        EXPECT_FALSE(flags.testFlag(hint)) << std::hex << static_cast<unsigned>(hint);
    }
    // Replacing a widget's flags with hints alone would also drop its window type, so the type is
    // checked separately.
    EXPECT_EQ(dialog->windowType(), Qt::Dialog);
    // QWidget::windowIcon() falls back to the application icon when none was set, so a dialog that
    // merely leaves its icon alone would return the red one and fail.
    EXPECT_TRUE(dialog->windowIcon().isNull());
    QApplication::setWindowIcon(previousAppIcon);
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, BatchDialogFrameTest,
    ::testing::Values(DialogCase{"MultiLoadAndSave",
                                 [](EnhanceConfig& config, Tq::Test::RecordingPrompts& prompts,
                                    QWidget* owner) -> std::unique_ptr<QDialog> {
                                     return std::make_unique<MultiLoadAndSave>(config, prompts,
                                                                               owner);
                                 }},
                      DialogCase{"SaveImageProgress",
                                 [](EnhanceConfig& config, Tq::Test::RecordingPrompts& prompts,
                                    QWidget* owner) -> std::unique_ptr<QDialog> {
                                     return std::make_unique<SaveImageProgress>(
                                         config, std::vector<std::string>{}, ImageFileType::jpg,
                                         "out", prompts, owner);
                                 }}),
    [](const auto& p) { return std::string(p.param.name); });

// Returns count + 2 items: a written file, a file that is no image, then f1.jpg, f2.jpg and so on
// with numbered reasons. OtherOutcomesText relies on the second place of notes.txt, so keep the
// order.
std::vector<JobItem> Failures(int count) {
    std::vector<JobItem> items;
    items.push_back({"fine.png", "out/fine.jpg", ItemStatus::written, {}});
    items.push_back({"notes.txt", {}, ItemStatus::notImage, "not an image"});
    for (int i = 1; i <= count; ++i) {
        // Built by appending: GCC 12 warns falsely (-Wrestrict) on "f" + std::to_string(i).
        std::string name = "f";
        name += std::to_string(i);
        name += ".jpg";
        std::string reason = "reason ";
        reason += std::to_string(i);
        items.push_back({name, "out/f.jpg", ItemStatus::failed, reason});
    }
    return items;
}

// The expected text for one number of failures. With 45, twenty files are listed and the tail
// counts the other 25; with 20 the tail is still the last file's own line.
struct FailureCase {
    int failures;
    const char* head;  // expected first line; empty: no box at all
    int listed;        // lines naming a file
    const char* tail;  // expected last line
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.failures << " failures";
}

class FailureTextTest : public ::testing::TestWithParam<FailureCase> {};

// The first twenty failures with their reasons, then how many more; nothing without failures.
TEST_P(FailureTextTest, ListsTheFirstTwentyThenCountsTheRest) {
    const FailureCase& c = GetParam();
    const QString text = SaveImageProgress::FailureText(Failures(c.failures));
    if (c.failures == 0) {
        EXPECT_TRUE(text.isEmpty());
        return;
    }
    const QStringList lines = text.split(QLatin1Char('\n'));
    EXPECT_EQ(lines.front(), QString::fromLatin1(c.head));
    int listed = 0;
    for (const QString& line : lines) {
        // The first line starts with a digit and the closing count with "and", so just the file
        // lines match. A wrongly listed fine.png would match too and spoil the count.
        listed += line.startsWith(QLatin1Char('f')) ? 1 : 0;
    }
    EXPECT_EQ(listed, c.listed);
    EXPECT_EQ(lines.back(), QString::fromLatin1(c.tail));
    EXPECT_FALSE(text.contains(QStringLiteral("fine.png")));
    EXPECT_FALSE(text.contains(QStringLiteral("notes.txt")));
}

INSTANTIATE_TEST_SUITE_P(
    Counts, FailureTextTest,
    ::testing::Values(FailureCase{0, "", 0, ""},
                      FailureCase{1, "1 file failed:", 1, "f1.jpg: reason 1"},
                      FailureCase{20, "20 files failed:", 20, "f20.jpg: reason 20"},
                      FailureCase{21, "21 files failed:", 20, "and 1 more"},
                      FailureCase{45, "45 files failed:", 20, "and 25 more"}),
    [](const auto& p) { return std::to_string(p.param.failures) + "Failures"; });

// Each failure names the step that failed; the ones whose step is not known keep the reason
// alone.
TEST(FailureText, NamesTheStepThatFailed) {
    // Four of the six items failed. d.jpg gets no failedStage below, so its line carries the bare
    // reason; the planned and the written item must not appear among the failures.
    std::vector<JobItem> items = {
        {"a.jpg", "out/a.jpg", ItemStatus::failed, "bad header"},
        {"b.jpg", "out/b.jpg", ItemStatus::failed, "constant"},
        {"c.jpg", "out/c.jpg", ItemStatus::failed, "disk full"},
        {"d.jpg", "out/d.jpg", ItemStatus::failed, "why"},
        {"e.jpg", "out/e.jpg", ItemStatus::planned, ""},
        {"f.jpg", "out/f.jpg", ItemStatus::written, ""},
    };
    items[0].failedStage = Tq::Application::FileStage::read;
    items[1].failedStage = Tq::Application::FileStage::enhance;
    items[2].failedStage = Tq::Application::FileStage::write;
    EXPECT_EQ(SaveImageProgress::FailureText(items),
              QStringLiteral("4 files failed:\n\na.jpg: could not be read: bad header\n"
                             "b.jpg: could not be enhanced: constant\n"
                             "c.jpg: could not be written: disk full\nd.jpg: why"));
    EXPECT_EQ(SaveImageProgress::NotStartedText(items),
              QStringLiteral("The batch was stopped: 1 file was not started."));
    // e.jpg was the one item still planned, so once it is written nothing is left to report.
    items[4].status = ItemStatus::written;
    EXPECT_TRUE(SaveImageProgress::NotStartedText(items).isEmpty());
}

// Clashes are listed as the failures are (the first twenty, then how many more); not-images and
// left-out subfolders are counted, never named; failures and written files are not this text's.
TEST(OtherOutcomesText, ListsClashesAndCountsTheRest) {
    struct Case {
        int clashes;
        int notImages;
        std::size_t subfolders;
        const char* head;  // first line; empty: no text at all
        const char* tail;  // last line
    };
    // The row with 22 clashes covers the cut after twenty names, followed by "and 2 more" and the
    // counts. Rows with one and with several items check the singular and plural wording.
    for (const Case& c :
         {Case{0, 0, 0, "", ""},
          Case{1, 0, 0, "1 file was not written: another has the same output name:",
               "k1.jpg: same output as 'x.png'"},
          Case{22, 2, 3, "22 files were not written: others have the same output name:",
               "3 subfolders were left out."},
          Case{0, 1, 1, "1 file is not an image and was left as it is.",
               "1 subfolder was left out."},
          Case{0, 5, 0, "5 files are not images and were left as they are.",
               "5 files are not images and were left as they are."}}) {
        // Brings one written, one non-image and one failed item into every row, so even the
        // all-zero row proves that written and failed files add no text.
        std::vector<JobItem> items = Failures(1);
        for (int i = 1; i <= c.clashes; ++i) {
            std::string name = "k";
            name += std::to_string(i);
            name += ".jpg";
            items.push_back({name, "out/x.jpg", ItemStatus::clash, "same output as 'x.png'"});
        }
        // Starting at 1 allows for notes.txt: for 5 it adds four items to the one present, for 1
        // it adds none.
        for (int i = 1; i < c.notImages; ++i) {  // Failures() holds one already
            items.push_back({"n.txt", {}, ItemStatus::notImage, "not an image"});
        }
        if (c.notImages == 0) {
            // Removes notes.txt, which Failures() puts at index 1; the clashes were appended
            // behind it and do not move it.
            items.erase(items.begin() + 1);
        }
        const QString text = SaveImageProgress::OtherOutcomesText(items, c.subfolders);
        if (c.head[0] == '\0') {
            EXPECT_TRUE(text.isEmpty()) << text.toStdString();
            continue;
        }
        const QStringList lines = text.split(QLatin1Char('\n'));
        EXPECT_EQ(lines.front(), QString::fromLatin1(c.head));
        // In the last row the text is a single line, so head and tail are the same sentence.
        EXPECT_EQ(lines.back(), QString::fromLatin1(c.tail));
        int listed = 0;
        for (const QString& line : lines) {
            // Clash names start with "k", while the heading and the counting sentences start with
            // a digit.
            listed += line.startsWith(QLatin1Char('k')) ? 1 : 0;
        }
        EXPECT_EQ(listed, std::min(c.clashes, 20)) << c.clashes;
        if (c.clashes > 20) {
            // The newlines on both sides require the count to stand on its own line with more text
            // after it, which the subfolder sentence provides in the row with 22 clashes.
            EXPECT_TRUE(text.contains(QStringLiteral("\nand %1 more\n").arg(c.clashes - 20)));
        }
        EXPECT_FALSE(text.contains(QStringLiteral("f1.jpg")));
        EXPECT_FALSE(text.contains(QStringLiteral("notes.txt")));
        EXPECT_FALSE(text.contains(QStringLiteral("fine.png")));
    }
}

}  // namespace
