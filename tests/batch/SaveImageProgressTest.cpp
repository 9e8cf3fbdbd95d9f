/*
 * Runs the batch-saving dialog on small images in a temporary folder and compares the files it
 * writes with what the engine gives for the same input. The dialog works on a second thread, and
 * many tests pass it a step callback that runs there for a file index and normally ends in
 * d.Execute(i). Gates hold that callback at a known file while the test thread acts on the dialog.
 * ShownCounts records the counts on the dialog's side and StartedFiles the indices on the worker's
 * side, so a test can compare what was begun, shown and written. Recorders are connected before
 * exec(), because the first count, 0, is expected too.
 */
#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "batch/SaveImageProgress.h"
#include "libs/common/TqException.h"
#include "tests/batch/BatchTestSupport.h"
#include "tests/pipeline/TestImages.h"
#include "tests/support/RecordingPrompts.h"

namespace {

namespace fs = std::filesystem;
using namespace BatchTest;
using LumoraTest::SamePixels;
using LumoraTest::TempDir;
using LumoraTest::WriteFile;
using Tq::Application::EnhanceConfig;
using Tq::Application::ImageFileType;
using Tq::Application::SaveImageProgress;
using Tq::Common::TqException;
using Tq::Image::Variety;

// What the dialog showed for every count it received, in order of arrival.
struct ShownCounts {
    std::vector<int> values;
    std::vector<QString> labels;

    // Call this before the dialog is shown, or the leading 0 is missed. The lambda keeps plain
    // pointers to this object and to the label, so both must stay in place for as long as the bar
    // can emit.
    void Watch(SaveImageProgress& dialog) {
        auto* bar = dialog.findChild<QProgressBar*>(QStringLiteral("prgProgress"));
        auto* label = dialog.findChild<QLabel*>(QStringLiteral("lblCurrentCount"));
        QObject::connect(bar, &QProgressBar::valueChanged, [this, label](int value) {
            values.push_back(value);
            // The connection has no receiver object, so the lambda runs inside the bar's emit. The
            // label therefore has to be updated before the bar for text and value to agree.
            labels.push_back(label->text());
        });
    }
    // Inclusive at both ends: UpTo(2) is {0, 1, 2}. A full run over n files shows n + 1 counts, as
    // 0 comes before the first file is done.
    static std::vector<int> UpTo(int n) {
        std::vector<int> v;
        for (int i = 0; i <= n; ++i) {
            v.push_back(i);
        }
        return v;
    }
};

// The files a step was started for, in order, as the worker reports them.
class StartedFiles {
  public:
    void Add(int32_t index) {
        std::lock_guard lock(mutex_);
        started_.push_back(index);
    }
    // Returns a copy made under the lock, so the caller can go through it while the worker is
    // still adding.
    std::vector<int32_t> Get() {
        std::lock_guard lock(mutex_);
        return started_;
    }

  private:
    std::mutex mutex_;
    std::vector<int32_t> started_;
};

// The members live longer than a dialog made in a test body, which is destroyed before the fixture
// is. Tests that change nothing in config compare against the same default settings the dialog was
// given.
class SaveImageProgressTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Inputs and outputs share file names such as 0.png, so they need separate folders;
        // otherwise an input could pass for a written result.
        fs::create_directory(dir / "in");
        fs::create_directory(dir / "out");
    }

    // `count` noise images named 0.png, 1.png, ...
    std::vector<std::string> Images(int count) {
        std::vector<std::string> files;
        for (int i = 0; i < count; ++i) {
            const fs::path path = dir / "in" / (std::to_string(i) + ".png");
            WriteImage(path, static_cast<uint32_t>(100 + i));
            files.push_back(path.string());
        }
        return files;
    }
    fs::path Output(int i) const { return dir / "out" / (std::to_string(i) + ".png"); }
    ::testing::AssertionResult WrittenAsTheEngineDoes(int i) const {
        // Checked first, so that a missing file is reported by name instead of surfacing as a load
        // error.
        if (!fs::exists(Output(i))) {
            return ::testing::AssertionFailure() << Output(i) << " was not written";
        }
        // The expected picture is computed afresh from the input, and the output is decoded before
        // comparing, so pixels count and not the bytes of the file.
        return SamePixels(ExpectedOutput(dir / "in" / (std::to_string(i) + ".png"), config),
                          Variety::LoadImageFile(Output(i).string()));
    }
    std::string Out() const { return (dir / "out").string(); }

    TempDir dir;
    EnhanceConfig config;
    Tq::Test::RecordingPrompts prompts;
};

// The dialog is built but not shown here, which is why both count labels are still empty; the
// total is filled in by the time it is visible.
TEST_F(SaveImageProgressTest, WindowAsLaidOut) {
    SaveImageProgress dialog(config, Images(0), ImageFileType::png, Out(), prompts);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Saving..."));
    // The fixed window and, below it, the line for the file in progress.
    EXPECT_EQ(dialog.size(), QSize(294, 141));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    const Qt::WindowFlags flags = dialog.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
    EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
    // The hints are joined with OR, so a single one of them being set is enough to fail this
    // check.
    EXPECT_FALSE(flags & (Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint |
                          Qt::WindowSystemMenuHint | Qt::WindowContextHelpButtonHint));

    const struct {
        const char* name;
        QRect geometry;
        QString text;
    } labels[] = {
        {"lblCurrentCount", {70, 20, 60, 15}, QString()},
        {"lblSlash", {140, 20, 10, 15}, QStringLiteral("/")},
        {"lblTotalCount", {160, 20, 60, 15}, QString()},
    };
    for (const auto& l : labels) {
        auto* label = dialog.findChild<QLabel*>(QString::fromLatin1(l.name));
        // Children are found by object name, so renaming a widget breaks these tests. The fatal
        // assertion stops before a null pointer is used.
        ASSERT_NE(label, nullptr) << l.name;
        EXPECT_EQ(label->geometry(), l.geometry) << l.name;
        EXPECT_EQ(label->text(), l.text) << l.name;
        EXPECT_EQ(label->alignment(), Qt::AlignCenter) << l.name;
    }
    auto* bar = dialog.findChild<QProgressBar*>(QStringLiteral("prgProgress"));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->geometry(), QRect(20, 40, 250, 23));
    auto* stop = dialog.findChild<QPushButton*>(QStringLiteral("btnStop"));
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->geometry(), QRect(100, 80, 90, 23));
    EXPECT_EQ(stop->text(), QStringLiteral("&Stop"));
    EXPECT_EQ(dialog.FileNameList().size(), 0u);
    EXPECT_EQ(dialog.ImageFileFormat(), ImageFileType::png);
    EXPECT_EQ(dialog.SavePath(), Out());
}

TEST_F(SaveImageProgressTest, CentredOnItsOwnerAndStartsTheWorkerWhenShown) {
    QWidget owner;
    owner.setGeometry(60, 40, 600, 500);
    owner.show();
    Gate release;
    StartedFiles started;
    SaveImageProgress dialog(config, Images(1), ImageFileType::png, Out(), prompts, &owner,
                             [&](SaveImageProgress& d, int32_t i) {
                                 started.Add(i);
                                 release.Wait();
                                 d.Execute(i);
                             });
    // Made but not shown: nothing runs.
    QCoreApplication::processEvents();
    EXPECT_FALSE(SavingThreadAlive());

    dialog.show();
    // Two pixels over both axes together leave room for rounding, since the centres are whole
    // numbers.
    EXPECT_LE((dialog.frameGeometry().center() - owner.frameGeometry().center()).manhattanLength(),
              2);
    EXPECT_TRUE(WaitUntil(SavingThreadAlive));
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("lblTotalCount"))->text(),
              QStringLiteral("1"));
    // From here the worker is held at the release gate, so the dialog cannot finish and close
    // while the picture is taken and the labels are read.
    EXPECT_TRUE(WaitUntil([&] { return started.Get().size() == 1; }));
    const QImage shot = dialog.grab().toImage();
    // grab() leaves out the window frame and scales with the device pixel ratio, so this size
    // holds at a ratio of 1.
    EXPECT_EQ(shot.size(), QSize(294, 141));
    // The file in progress is named below the bar.
    EXPECT_TRUE(WaitUntil([&] {
        return !dialog.findChild<QLabel*>(QStringLiteral("lblFileName"))->text().isEmpty();
    }));
    shot.save(QStringLiteral(LUMORA_SCREENSHOT_DIR "/SaveImageProgress.png"));
    release.Open();
    // There is no exec() in this test; the dialog has to hide by itself after its one file before
    // result() is read.
    EXPECT_TRUE(WaitUntil([&] { return !dialog.isVisible(); }));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(WrittenAsTheEngineDoes(0));
}

TEST_F(SaveImageProgressTest, AnEmptyListClosesAtOnceWithZeroTotal) {
    SaveImageProgress dialog(config, std::vector<std::string>{}, ImageFileType::png, Out(),
                             prompts);
    ShownCounts shown;
    shown.Watch(dialog);
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("lblTotalCount"))->text(),
              QStringLiteral("0"));
    auto* bar = dialog.findChild<QProgressBar*>(QStringLiteral("prgProgress"));
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 0);
    // The single count shown, 0, already equals the total, so the dialog accepts without any file
    // having been started.
    EXPECT_EQ(shown.values, std::vector<int>{0});
    EXPECT_TRUE(fs::is_empty(dir / "out"));
    EXPECT_TRUE(prompts.errors.empty());
}

// Non-images, an empty file and an image of constant brightness fail in the pipeline: each is
// skipped without a word while the batch runs, the count still reaches n, every image is
// written, and each failure is kept with its reason for the summary at the end.
TEST_F(SaveImageProgressTest, WritesEveryImageSkipsTheRestAndClosesByItselfAtTheLastCount) {
    std::vector<std::string> files = Images(3);
    WriteFile(dir / "in" / "notes.txt", "not an image");
    WriteFile(dir / "in" / "empty", "");
    // The hex escape ends at P, which is no hex digit, so the content starts like a PNG signature
    // and then breaks off into text.
    WriteFile(dir / "in" / "fake.png", "\x89PNG but not really");
    Variety::SaveAsImageFile((dir / "in" / "flat.png").string(), ImageFileType::png,
                             LumoraTest::MakeConstantImage(90));
    for (const char* name : {"notes.txt", "empty", "fake.png", "flat.png"}) {
        // Each insert goes to position 1 and pushes the earlier ones back. The list becomes 0.png,
        // flat.png, fake.png, empty, notes.txt, 1.png, 2.png, so n is 7 and two good images come
        // after four failures in a row.
        files.insert(files.begin() + 1, (dir / "in" / name).string());
    }
    const int n = static_cast<int>(files.size());

    SaveImageProgress dialog(config, files, ImageFileType::png, Out(), prompts);
    ShownCounts shown;
    shown.Watch(dialog);
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);

    EXPECT_EQ(shown.values, ShownCounts::UpTo(n));
    for (size_t i = 0; i < shown.values.size(); ++i) {
        EXPECT_EQ(shown.labels[i], QString::number(shown.values[i]));
    }
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("lblTotalCount"))->text(),
              QString::number(n));
    EXPECT_EQ(dialog.findChild<QProgressBar*>(QStringLiteral("prgProgress"))->maximum(), n);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(WrittenAsTheEngineDoes(i));
    }
    // Listing the whole folder also shows that no failed input left a partial or stray file
    // behind.
    EXPECT_EQ(LumoraTest::Names(dir / "out"),
              (std::vector<std::string>{"0.png", "1.png", "2.png"}));
    EXPECT_TRUE(prompts.errors.empty());

    const auto results = dialog.FinishAndTakeResults();
    // One result is expected for each input, failed or written: seven here. The fatal check keeps
    // the loop below from passing on a short list.
    ASSERT_EQ(results.size(), files.size());
    std::vector<std::string> failed;
    for (const auto& item : results) {
        if (item.status == Tq::Application::ItemStatus::failed) {
            EXPECT_FALSE(item.message.empty()) << item.input;
            failed.push_back(fs::path(item.input).filename().string());
        } else {
            EXPECT_EQ(item.status, Tq::Application::ItemStatus::written) << item.input;
        }
    }
    // Sorted so that the comparison is about which files failed, not about the order in which the
    // results are kept.
    std::sort(failed.begin(), failed.end());
    EXPECT_EQ(failed, (std::vector<std::string>{"empty", "fake.png", "flat.png", "notes.txt"}));
}

// Stop, and the system's close command, take effect between files: the file in progress is
// completed and written, no later file is started, and nothing reaches the dialog afterwards.
struct InterruptCase {
    const char* name;
    // True closes the dialog through close(), false clicks the Stop button.
    bool systemClose;
    // What exec() must return: stopping counts as accepted, closing as rejected.
    int result;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// InterruptCase; without it a failure would print the raw bytes of the struct.
void PrintTo(const InterruptCase& c, std::ostream* os) {
    *os << c.name;
}

class InterruptTest : public SaveImageProgressTest,
                      public ::testing::WithParamInterface<InterruptCase> {};

// With five files and k = 2, files 0 and 1 run through and file 2 is interrupted midway. Files 0
// to 2 must then be started and written, file 3 must not exist, and the shown counts must stop at
// 2, because the count 3 for the finished file 2 comes after the dialog has closed.
TEST_P(InterruptTest, FileInProgressCompletesAndNoLaterFileStarts) {
    const int k = 2;
    const bool systemClose = GetParam().systemClose;
    Gate release;
    StartedFiles started;
    auto dialog = std::make_unique<SaveImageProgress>(
        config, Images(5), ImageFileType::png, Out(), prompts, nullptr,
        [&](SaveImageProgress& d, int32_t i) {
            started.Add(i);
            if (i == k) {
                // Interrupt the dialog while this file is in progress, then finish the file.
                QMetaObject::invokeMethod(
                    &d,
                    [&d, &release, systemClose] {
                        // This runs on the dialog's thread, where widgets have to be used; the
                        // worker only posts it. The gate opens after the click or close has been
                        // handled, so the interruption is in place before file 2 can finish.
                        if (systemClose) {
                            d.close();
                        } else {
                            QTest::mouseClick(d.findChild<QPushButton*>(QStringLiteral("btnStop")),
                                              Qt::LeftButton);
                        }
                        release.Open();
                    },
                    Qt::QueuedConnection);
                EXPECT_TRUE(release.Wait());
            }
            d.Execute(i);
        });
    ShownCounts shown;
    shown.Watch(*dialog);
    EXPECT_EQ(dialog->exec(), GetParam().result);

    // The worker ends on its own once the file is done, while the dialog still exists; whatever
    // it posted on the way must not reach the closed dialog.
    EXPECT_TRUE(WaitUntil([] { return !SavingThreadAlive(); }));
    // Delivers whatever the worker still had queued, so that a late count would show up in the
    // recorded values instead of going unnoticed.
    QCoreApplication::processEvents();
    EXPECT_EQ(shown.values, ShownCounts::UpTo(k));
    EXPECT_EQ(dialog->result(), GetParam().result);
    dialog.reset();

    EXPECT_EQ(started.Get(), (std::vector<int32_t>{0, 1, 2}));
    for (int i = 0; i <= k; ++i) {
        EXPECT_TRUE(WrittenAsTheEngineDoes(i));
    }
    EXPECT_FALSE(fs::exists(Output(k + 1)));
    EXPECT_TRUE(prompts.errors.empty());
}

// The last argument turns the case name into the test's suffix, so each name must be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(StopAndClose, InterruptTest,
                         ::testing::Values(InterruptCase{"Stop", false, QDialog::Accepted},
                                           InterruptCase{"SystemClose", true, QDialog::Rejected}),
                         [](const auto& p) { return std::string(p.param.name); });

// Destroying the dialog while a file is in progress waits for that file: every file begun is
// written whole by the time the destructor returns.
TEST_F(SaveImageProgressTest, DestructionWaitsForTheFileInProgress) {
    // The gates and the list are declared before the dialog, so they outlive the worker that uses
    // them by reference, even when a fatal assertion leaves the test early.
    Gate entered;
    Gate release;
    StartedFiles started;
    auto dialog =
        std::make_unique<SaveImageProgress>(config, Images(3), ImageFileType::png, Out(), prompts,
                                            nullptr, [&](SaveImageProgress& d, int32_t i) {
                                                started.Add(i);
                                                entered.Open();
                                                EXPECT_TRUE(release.Wait());
                                                d.Execute(i);
                                            });
    dialog->show();
    // Without this wait the dialog could be destroyed before the worker had begun a file, and
    // nothing would be tested.
    ASSERT_TRUE(entered.Wait());
    // Someone else must let the file go on: this thread is about to wait in the destructor.
    std::thread releaser([&] { release.Open(); });
    dialog.reset();
    releaser.join();
    // The release and the destructor run side by side, so more than file 0 may have been begun.
    // The test therefore checks each index that was started rather than a fixed list.
    const std::vector<int32_t> begun = started.Get();
    ASSERT_FALSE(begun.empty());
    for (const int32_t i : begun) {
        EXPECT_TRUE(WrittenAsTheEngineDoes(i));
    }
    EXPECT_FALSE(SavingThreadAlive());
}

// An error other than TqException ends the batch; the dialog closes with OK and no message.
TEST_F(SaveImageProgressTest, AnEscapingErrorEndsTheBatchAndClosesTheDialog) {
    StartedFiles started;
    SaveImageProgress dialog(config, Images(4), ImageFileType::png, Out(), prompts, nullptr,
                             [&](SaveImageProgress& d, int32_t i) {
                                 started.Add(i);
                                 if (i == 1) {
                                     throw std::runtime_error("out of something");
                                 }
                                 d.Execute(i);
                             });
    ShownCounts shown;
    shown.Watch(dialog);
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    // exec() returning says only that the dialog closed; the worker must have ended before the
    // list of started files is final.
    EXPECT_TRUE(WaitUntil([] { return !SavingThreadAlive(); }));
    EXPECT_EQ(started.Get(), (std::vector<int32_t>{0, 1}));
    // File 1 was started but its error keeps it from being counted, and files 2 and 3 are never
    // begun, so four inputs give only the counts 0 and 1.
    EXPECT_EQ(shown.values, (std::vector<int>{0, 1}));
    EXPECT_TRUE(WrittenAsTheEngineDoes(0));
    EXPECT_FALSE(fs::exists(Output(2)));
    EXPECT_TRUE(prompts.errors.empty());
}

// A TqException from a step is the file's own failure: skipped, counted, the rest goes on.
TEST_F(SaveImageProgressTest, ATqExceptionSkipsOnlyThatFile) {
    SaveImageProgress dialog(config, Images(3), ImageFileType::png, Out(), prompts, nullptr,
                             [&](SaveImageProgress& d, int32_t i) {
                                 if (i == 1) {
                                     throw TqException("4:Failed to save as an image file:disk");
                                 }
                                 d.Execute(i);
                             });
    ShownCounts shown;
    shown.Watch(dialog);
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    // Unlike an escaping error, the failure of file 1 is counted like a finished file, so the
    // counts run from 0 to 3 and file 2 is still written.
    EXPECT_EQ(shown.values, ShownCounts::UpTo(3));
    EXPECT_TRUE(WrittenAsTheEngineDoes(0));
    EXPECT_FALSE(fs::exists(Output(1)));
    EXPECT_TRUE(WrittenAsTheEngineDoes(2));
    EXPECT_TRUE(prompts.errors.empty());
}

// The user-interface thread stays free while files are worked on: a timer keeps ticking during
// a step that waits for it, and every count arrives in order.
TEST_F(SaveImageProgressTest, TheEventLoopTurnsWhileAFileIsWorkedOn) {
    const int n = 4;
    Gate ticked;
    std::atomic<int> ticks{0};
    SaveImageProgress dialog(config, Images(n), ImageFileType::png, Out(), prompts, nullptr,
                             [&](SaveImageProgress& d, int32_t i) {
                                 if (i == 1) {
                                     // Done only after the window's thread has run a few timer
                                     // events since this file began.
                                     EXPECT_TRUE(ticked.Wait());
                                 }
                                 d.Execute(i);
                             });
    QTimer timer;
    timer.setInterval(1);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (++ticks >= 5) {
            ticked.Open();
        }
    });
    // Timeouts are delivered only while exec() turns the event loop. If that thread were blocked
    // by file 1, the fifth tick would never come and the gate would stay shut.
    timer.start();
    ShownCounts shown;
    shown.Watch(dialog);
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_GE(ticks.load(), 5);
    EXPECT_EQ(shown.values, ShownCounts::UpTo(n));
}

// QDialog rejects on Escape by default, so the dialog has to override that for exec() to return
// Accepted here.
TEST_F(SaveImageProgressTest, EscapeDoesNotCloseTheDialog) {
    Gate release;
    SaveImageProgress dialog(config, Images(1), ImageFileType::png, Out(), prompts, nullptr,
                             [&](SaveImageProgress& d, int32_t i) {
                                 EXPECT_TRUE(release.Wait());
                                 d.Execute(i);
                             });
    // Queued now, but run only once exec() is processing events and the dialog is on screen. The
    // one file is held until the key has been handled, so a dialog found closed at that point can
    // only have been closed by the key.
    QTimer::singleShot(0, &dialog, [&] {
        QTest::keyClick(&dialog, Qt::Key_Escape);
        EXPECT_TRUE(dialog.isVisible());
        release.Open();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_TRUE(WrittenAsTheEngineDoes(0));
}

TEST(SaveImageProgressStatics, EngineOperationsAndConstantsAreMembersOfTheDialogClass) {
    // Lumora has an overload with a curve shape beside it: the one of the three settings.
    using LumoraOperation = Tq::Raster::Bitmap (*)(const Tq::Raster::Bitmap&,
                                                   std::span<const int32_t>, Tq::Common::Range);
    // The cast picks one overload; without it the address of an overloaded function would be
    // ambiguous. Equal addresses show that the dialog class exposes the engine's own function and
    // not a wrapper.
    EXPECT_EQ(static_cast<LumoraOperation>(&SaveImageProgress::Lumora),
              static_cast<LumoraOperation>(&Tq::Application::ToneEngine::Lumora));
    EXPECT_EQ(&SaveImageProgress::MakeIntensityImage,
              &Tq::Application::ToneEngine::MakeIntensityImage);
    EXPECT_EQ(SaveImageProgress::ThreadYieldTime::save, 100);
    // Compares the characters, not the pointers.
    EXPECT_STREQ(SaveImageProgress::dot, ".");
}

}  // namespace
