/*
 * Runs one batch on a worker thread and reports it in a modal window. The first show creates the
 * worker, whose body SaveHandler passes the items to RunJob and posts two kinds of message: the
 * index of a file as it starts and the count after each result. SaveCallbackHandler turns these
 * into the file name, the number and the bar, and the last count closes the window through the
 * same path as the Stop button. All ways of closing meet in SaveImageProgress_FormClosing, which
 * acts once. The items belong to the worker while it runs, so results are taken only after it has
 * been joined.
 */
#include "batch/SaveImageProgress.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QStringList>
#include <algorithm>
#include <any>
#include <limits>
#include <stdexcept>
#include <utility>

#include "batch/BatchFolders.h"
#include "batch/QtMainThreadPoster.h"
#include "batch/pipeline/BatchPipeline.h"
#include "batch/runner/BatchRunner.h"
#include "libs/common/TqException.h"
#include "libs/widgets/MessageTexts.h"

namespace Tq::Application {

using Tq::Common::ThreadPriority;
using Tq::Common::TqException;
using Tq::Common::TqThread;

namespace {

// Posted by the worker as it starts an image: its index in the list.
struct StartingFile {
    // A type of its own rather than a bare number, so that the any_cast in SaveCallbackHandler can
    // tell it from the int32_t counts.
    std::size_t index;
};

// Keeps the order of the list, so item i is file i, and marks each item as planned; a path listed
// twice becomes two items with the same output.
JobPlan PlanOfList(const std::vector<std::string>& files, const std::string& savePath,
                   ImageFileType format) {
    JobPlan plan;
    plan.items.reserve(files.size());
    for (const auto& file : files) {
        plan.items.push_back(
            {file, PlannedOutput(file, savePath, {}, format, false), ItemStatus::planned, {}});
    }
    return plan;
}

}  // namespace

// savePath is passed on as a copy, not moved: PlanOfList reads it in the same argument list, and
// the order in which arguments are evaluated is not fixed.
SaveImageProgress::SaveImageProgress(EnhanceConfig& enhanceConfig,
                                     std::vector<std::string> fileNameList,
                                     ImageFileType imageFileFormat, std::string savePath,
                                     Tq::Image::IPrompts& prompts, QWidget* parent,
                                     FileStep fileStep)
    : SaveImageProgress(enhanceConfig, PlanOfList(fileNameList, savePath, imageFileFormat),
                        imageFileFormat, savePath, prompts, parent, std::move(fileStep)) {}

// items_ is declared before fileNameList_ and so is initialized first; Inputs(items_) relies on
// that order and would read an unbuilt vector if the members were swapped.
SaveImageProgress::SaveImageProgress(EnhanceConfig& enhanceConfig, JobPlan plan,
                                     ImageFileType imageFileFormat, std::string savePath,
                                     Tq::Image::IPrompts& prompts, QWidget* parent,
                                     FileStep fileStep)
    : QDialog(parent),
      config(enhanceConfig),
      items_(std::move(plan.items)),
      fileNameList_(Inputs(items_)),
      imageFileFormat_(imageFileFormat),
      savePath_(std::move(savePath)),
      prompts_(prompts),
      fileStep_(std::move(fileStep)) {
    // Indexes and counts travel as int32_t from here on; this check is what makes the later
    // narrowing casts lossless.
    if (fileNameList_.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        throw std::length_error("too many files for one batch");
    }
    // Counted before the worker exists, because the run changes the statuses. With 10 items of
    // which 2 are clashes and 1 is not an image, the total shown is 7.
    planned_ =
        static_cast<int32_t>(std::count_if(items_.begin(), items_.end(), [](const JobItem& i) {
            return i.status == ItemStatus::planned;
        }));
    if (!fileStep_) {
        fileStep_ = [](SaveImageProgress& dialog, int32_t fileIndex) { dialog.Execute(fileIndex); };
    }
    BuildWindow();
}

// The reset destroys the thread object, which waits for the body to end, while the items, settings
// and widgets that the body and its callbacks use still exist.
SaveImageProgress::~SaveImageProgress() {
    SaveImageProgress_FormClosing();
    saveThread.reset();
}

void SaveImageProgress::BuildWindow() {
    setObjectName(QStringLiteral("SaveImageProgress"));
    SetBatchDialogFrame(this);
    setWindowTitle(tr("Saving..."));
    // The fixed window, with a line below it for the name of the file in progress.
    setFixedSize(294, 141);

    // The x position also selects the width: the slash at 140 gets 10 pixels, the two numbers 60,
    // so they cover 70 to 130, 140 to 150 and 160 to 220 on one row.
    auto label = [this](const char* name, int x, const QString& text) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        l->setAlignment(Qt::AlignCenter);
        l->setGeometry(x, 20, x == 140 ? 10 : 60, 15);
        return l;
    };
    btnStop = new QPushButton(tr("&Stop"), this);
    btnStop->setObjectName(QStringLiteral("btnStop"));
    btnStop->setGeometry(100, 80, 90, 23);
    lblCurrentCount = label("lblCurrentCount", 70, QString());
    lblSlash = label("lblSlash", 140, QStringLiteral("/"));
    lblTotalCount = label("lblTotalCount", 160, QString());
    prgProgress = new QProgressBar(this);
    prgProgress->setObjectName(QStringLiteral("prgProgress"));
    prgProgress->setGeometry(20, 40, 250, 23);
    prgProgress->setTextVisible(false);
    lblFileName = new QLabel(this);
    lblFileName->setObjectName(QStringLiteral("lblFileName"));
    lblFileName->setAlignment(Qt::AlignCenter);
    lblFileName->setGeometry(10, 112, 274, 18);
    btnStop->setFocus();

    connect(btnStop, &QPushButton::clicked, this, &SaveImageProgress::btnStop_Click);
}

void SaveImageProgress::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A dialog can be shown more than once; the flag keeps a second show from starting a second
    // worker over the same items.
    if (!loaded_) {
        loaded_ = true;
        SaveImageProgress_Load();
    }
}

// The base handler may go on to reject() and so to done(), which calls the closing step again;
// that second call does nothing.
void SaveImageProgress::closeEvent(QCloseEvent* event) {
    SaveImageProgress_FormClosing();
    QDialog::closeEvent(event);
}

void SaveImageProgress::keyPressEvent(QKeyEvent* event) {
    // The window has no cancel button: Escape neither stops nor abandons a batch.
    if (event->matches(QKeySequence::Cancel)) {
        // Accepted and not passed on, since QDialog's own handler would answer this key with
        // reject().
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Every way of closing passes here (QDialog eats its own close event on accept/reject).
void SaveImageProgress::done(int result) {
    SaveImageProgress_FormClosing();
    QDialog::done(result);
}

// worker_ is set before the thread is activated or started, because the first thing SaveHandler
// does is dereference it.
void SaveImageProgress::SaveImageProgress_Load() {
    saveThread = std::make_unique<TqThread>(
        windowTitle().toStdString(), [this] { SaveHandler(); }, ThreadPriority::highest,
        ThreadYieldTime::save, [this] { SaveCallbackHandler(); },
        std::make_shared<QtMainThreadPoster>(this));
    worker_ = saveThread.get();
    saveThread->Activate();
    saveThread->Start();
    // The first count finds these set: the callback runs on this thread after this returns.
    const int32_t n = FileCount();
    lblTotalCount->setText(QString::number(n));
    prgProgress->setRange(0, n);
}

void SaveImageProgress::SaveHandler() {
    TqThread& thread = *worker_;
    // One file at a time, in listing order: a stop then leaves exactly the files after the one in
    // progress, and the count after file i is i + 1.
    RunSettings settings;
    settings.config = config;
    settings.format = imageFileFormat_;
    settings.jobs = 1;
    settings.step = [this](std::size_t index, JobItem& item) {
        // Posted before the work begins, so the window names the file while it is in progress and
        // not after it.
        worker_->InvokeMain(StartingFile{index});
        try {
            fileStep_(*this, static_cast<int32_t>(index));
        } catch (const TqException& e) {
            // A file that cannot be done is recorded and skipped; the count still advances.
            item.status = ItemStatus::failed;
            item.SetReason(e.Why());
        }
        return Tq::Image::PendingFile();
    };
    // Each start gets a fresh count and fresh callbacks; the settings are built once, above the
    // loop, and shared by all starts.
    while (thread.WaitStart()) {
        // Shows 0 at once. When the plan left nothing to run, 0 already reaches the total of 0,
        // and this message alone closes the dialog.
        thread.InvokeMain(int32_t{0});
        int32_t count = 0;
        RunCallbacks callbacks;
        callbacks.stopRequested = [&thread] { return thread.WaitStop(); };
        // Only the images run count; what the plan decided is passed over.
        callbacks.result = [&thread, &count](std::size_t, const JobItem&) {
            // The message must be exactly an int32_t: any_cast does not convert, so a count of
            // another integer type would be ignored and the dialog would not close at the end.
            thread.InvokeMain(int32_t{++count});
        };
        RunJob(items_, settings, callbacks);
        thread.Complete();
    }
}

void SaveImageProgress::Execute(int32_t fileIndex) {
    JobItem& item = items_.at(static_cast<size_t>(fileIndex));
    if (item.status != ItemStatus::planned) {
        return;
    }
    // RunItem reports a failure through the item's status. It is turned into an exception below so
    // that the default step fails in the same way as a replaced one, and the step in SaveHandler
    // has one place that records it.
    RunItem(item, {config, imageFileFormat_});
    if (item.status == ItemStatus::failed) {
        throw TqException(item.Why());
    }
}

std::vector<std::string> SaveImageProgress::Inputs(const std::vector<JobItem>& items) {
    std::vector<std::string> inputs;
    inputs.reserve(items.size());
    for (const auto& item : items) {
        inputs.push_back(item.input);
    }
    return inputs;
}

// The thread is joined before the items are read, so no write can overlap the copy. The items stay
// in the dialog, and a second call returns the same results; if the dialog was never shown there
// is no thread, and the plan comes back unchanged.
std::vector<JobItem> SaveImageProgress::FinishAndTakeResults() {
    SaveImageProgress_FormClosing();
    saveThread.reset();
    return items_;
}

namespace {

// What a failure line says before the reason, by the step that failed.
QString StageText(FileStage stage) {
    switch (stage) {
        case FileStage::read:
            return SaveImageProgress::tr("could not be read: ");
        case FileStage::enhance:
            return SaveImageProgress::tr("could not be enhanced: ");
        case FileStage::write:
            return SaveImageProgress::tr("could not be written: ");
        case FileStage::none:
            break;
    }
    // With no stage recorded the prefix is empty, and the line goes straight from the path to the
    // reason.
    return {};
}

// One failed input: its path once, the step that failed and the reason. The image library's
// text names the file again; only its reason is kept where it names the input or its output.
QString FailureLine(const JobItem& item) {
    const Tq::Common::Failure why = item.Why();
    QString reason;
    // The input is tried first, then the output; the first path that yields a reason wins. If
    // neither does, the whole translated message is used below, so the line still explains the
    // failure.
    for (const std::string* path : {&item.input, &item.output}) {
        reason = Tq::Image::TranslatedReasonAbout(why, *path);
        if (!reason.isEmpty()) {
            break;
        }
    }
    if (reason.isEmpty()) {
        reason = Tq::Image::TranslatedMessage(why);
    }
    return FromNativePath(item.input) + QStringLiteral(": ") + StageText(item.failedStage) + reason;
}

}  // namespace

QString SaveImageProgress::FailureText(const std::vector<JobItem>& items) {
    std::size_t failed = 0;
    QString list;
    for (const auto& item : items) {
        if (item.status != ItemStatus::failed) {
            continue;
        }
        // Counting goes on past the limit while the list stops growing: 23 failures give the
        // heading "23 files failed:", 20 lines and "and 3 more".
        if (++failed <= failureListLength) {
            list += QStringLiteral("\n") + FailureLine(item);
        }
    }
    if (failed == 0) {
        return {};
    }
    if (failed > failureListLength) {
        list += tr("\nand %1 more").arg(failed - failureListLength);
    }
    const QString head = failed == 1 ? tr("1 file failed:") : tr("%1 files failed:").arg(failed);
    // Each list entry begins with its own line break, so this extra one leaves a blank line under
    // the heading.
    return head + QStringLiteral("\n") + list;
}

// Builds up to two paragraphs, the clashes and then the plain counts, and adds each only if it has
// content. Two clashes, one file that is not an image and no subfolders give a list of two, a
// blank line and one sentence.
QString SaveImageProgress::OtherOutcomesText(const std::vector<JobItem>& items,
                                             std::size_t subfoldersLeftOut) {
    std::size_t clashes = 0;
    QString list;
    for (const auto& item : items) {
        if (item.status != ItemStatus::clash) {
            continue;
        }
        if (++clashes <= failureListLength) {
            list += QStringLiteral("\n") + FromNativePath(item.input) + QStringLiteral(": ") +
                    Tq::Image::TranslatedMessage(item.Why());
        }
    }
    QStringList parts;
    if (clashes > 0) {
        if (clashes > failureListLength) {
            list += tr("\nand %1 more").arg(clashes - failureListLength);
        }
        const QString head =
            clashes == 1
                ? tr("1 file was not written: another has the same output name:")
                : tr("%1 files were not written: others have the same output name:").arg(clashes);
        parts.push_back(head + QStringLiteral("\n") + list);
    }
    QStringList counts;
    if (const std::size_t notImages = CountItems(items).notImages; notImages > 0) {
        counts.push_back(
            notImages == 1
                ? tr("1 file is not an image and was left as it is.")
                : tr("%1 files are not images and were left as they are.").arg(notImages));
    }
    if (subfoldersLeftOut > 0) {
        counts.push_back(subfoldersLeftOut == 1
                             ? tr("1 subfolder was left out.")
                             : tr("%1 subfolders were left out.").arg(subfoldersLeftOut));
    }
    if (!counts.isEmpty()) {
        parts.push_back(counts.join(QLatin1Char('\n')));
    }
    // Joining an empty list gives an empty string, which is how the caller learns that there is
    // nothing to tell.
    return parts.join(QStringLiteral("\n\n"));
}

QString SaveImageProgress::NotStartedText(const std::vector<JobItem>& items) {
    const std::size_t left = CountItems(items).notStarted;
    if (left == 0) {
        return {};
    }
    return left == 1 ? tr("The batch was stopped: 1 file was not started.")
                     : tr("The batch was stopped: %1 files were not started.").arg(left);
}

// Runs on the window's thread for messages and for notices without one. A message is told apart by
// its exact type; the error state is looked at only when there is no message.
void SaveImageProgress::SaveCallbackHandler() {
    const std::any* message = saveThread->GetMsg();
    if (message != nullptr && message->has_value()) {
        if (const auto* starting = std::any_cast<StartingFile>(message)) {
            const QString name =
                QFileInfo(FromNativePath(fileNameList_.at(starting->index))).fileName();
            // The label has a fixed width, so a long name loses its middle and keeps its start and
            // extension; the tooltip holds it in full.
            lblFileName->setText(
                lblFileName->fontMetrics().elidedText(name, Qt::ElideMiddle, lblFileName->width()));
            lblFileName->setToolTip(name);
            return;
        }
        if (const auto* count = std::any_cast<int32_t>(message)) {
            lblCurrentCount->setText(QString::number(*count));
            prgProgress->setValue(*count);
            // The count after the last planned file ends the batch by the same route as the
            // button, so both close with Accepted.
            if (*count >= FileCount()) {
                btnStop_Click();
            }
        }
        return;
    }
    if (saveThread->IsError()) {
        btnStop_Click();
    }
}

// Shared by the button, the last count and a worker error. A Stop that throws is shown to the
// user, and the dialog is still accepted afterwards, so it cannot stay open over a dead batch.
void SaveImageProgress::btnStop_Click() {
    if (saveThread) {
        try {
            saveThread->Stop();
        } catch (const TqException& e) {
            prompts_.ShowError(this, QString::fromStdString(e.Message()), windowTitle());
        }
    }
    accept();
}

void SaveImageProgress::SaveImageProgress_FormClosing() {
    if (closing_) {
        return;
    }
    // Set before the thread is told to end, so that a nested or later call returns at once. The
    // wait for the file in progress comes when saveThread is reset.
    closing_ = true;
    // There is no thread if the dialog is closed or destroyed without ever having been shown.
    if (saveThread) {
        saveThread->TerminateThread();
    }
}

}  // namespace Tq::Application
