#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "batch/pipeline/BatchJob.h"
#include "config/EnhanceConfig.h"
#include "engine/ToneEngine.h"
#include "libs/common/TqThread.h"
#include "libs/image/Formats.h"
#include "libs/widgets/Prompts.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace Tq::Application {

using Tq::Image::ImageFileType;

// The modal progress dialog of one batch: a worker thread enhances every listed file with the
// same settings and writes each result into the output folder, while the dialog shows
// "finished / total" above a bar. It closes itself at the last count (result Accepted), on Stop
// (Accepted), when the worker fails (Accepted), or through the system's close command (result
// Rejected). A file in progress is always completed and written whole; a stop takes effect
// between files, and nothing reaches the dialog once it has closed. The result of every file is
// kept for FinishAndTakeResults. Made for one batch only.
// The tone engine's operations are reachable as its static members (SaveImageProgress::Lumora).
class SaveImageProgress : public QDialog, public ToneEngine {
    Q_OBJECT

  public:
    // Put between an output's base name and its extension.
    static constexpr const char* dot = ".";
    struct ThreadYieldTime {
        ThreadYieldTime() = delete;
        static constexpr int32_t save = 100;
    };

    // The work done for one file on the worker thread. The default is Execute(fileIndex); tests
    // put in a step they control. A TqException from it records the file as failed with its
    // message and goes on with the next; any other exception ends the batch.
    using FileStep = std::function<void(SaveImageProgress& dialog, int32_t fileIndex)>;

    // `enhanceConfig` is held by reference and only read during the batch; the caller keeps it
    // alive and unchanged until the dialog is destroyed. `prompts` shows the error box of Stop.
    // Starts nothing: the worker is created when the dialog is first shown. Throws
    // std::length_error for a list longer than an int32 count.
    //
    // Every file of the list is planned as an input of the batch job with its output in
    // `savePath`; the list is taken as given (no skips, no clash check).
    SaveImageProgress(EnhanceConfig& enhanceConfig, std::vector<std::string> fileNameList,
                      ImageFileType imageFileFormat, std::string savePath,
                      Tq::Image::IPrompts& prompts, QWidget* parent = nullptr,
                      FileStep fileStep = {});
    // Runs a planned batch job: every item counts; the items the plan already decided (not an
    // image, a clash...) are passed over, the planned ones are run.
    SaveImageProgress(EnhanceConfig& enhanceConfig, JobPlan plan, ImageFileType imageFileFormat,
                      std::string savePath, Tq::Image::IPrompts& prompts, QWidget* parent = nullptr,
                      FileStep fileStep = {});
    // Ends the worker and waits for it, so the file in progress is written whole.
    ~SaveImageProgress() override;

    const std::vector<std::string>& FileNameList() const { return fileNameList_; }
    ImageFileType ImageFileFormat() const { return imageFileFormat_; }
    const std::string& SavePath() const { return savePath_; }

    // The per-file pipeline: runs item `fileIndex` of the job if it is planned (load, enhance
    // with the config, write to its output: the output folder, base name + dot + the format's
    // name); an item the plan decided is left as it is. Worker thread only; throws TqException
    // on any failure of that file, and then writes nothing.
    void Execute(int32_t fileIndex);

    // Ends the worker, waits for the file in progress, and returns the result of every item
    // (still `planned` where a stop came first). Window thread, once the dialog has closed.
    std::vector<JobItem> FinishAndTakeResults();

    // The text of the failure box: the failed inputs with the step that failed (read, enhance,
    // write) and their reasons, the first `failureListLength`, then "and N more". Empty when
    // nothing failed.
    static constexpr std::size_t failureListLength = 20;
    static QString FailureText(const std::vector<JobItem>& items);
    // What else a person should know of the batch, after the failures: the inputs not written
    // because another has the same output name (listed as the failures are, with the input
    // written instead), then how many inputs were not images and how many subfolders the listing
    // left out. Empty when there is none of these.
    static QString OtherOutcomesText(const std::vector<JobItem>& items,
                                     std::size_t subfoldersLeftOut);
    // How many inputs a stop left out ("3 files were not started ..."); empty when none.
    static QString NotStartedText(const std::vector<JobItem>& items);

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  public slots:
    void done(int result) override;

  private slots:
    void btnStop_Click();

  private:
    void BuildWindow();
    void SaveImageProgress_Load();
    void SaveImageProgress_FormClosing();
    void SaveCallbackHandler();
    void SaveHandler();
    // The images the batch runs: the planned items (what the plan already decided, such as a
    // file that is not an image, is not counted).
    int32_t FileCount() const { return planned_; }
    static std::vector<std::string> Inputs(const std::vector<JobItem>& items);

    EnhanceConfig& config;
    // Written by the worker only, read once it has ended.
    std::vector<JobItem> items_;
    const std::vector<std::string> fileNameList_;
    const ImageFileType imageFileFormat_;
    const std::string savePath_;
    Tq::Image::IPrompts& prompts_;
    FileStep fileStep_;
    int32_t planned_ = 0;
    bool loaded_ = false;
    bool closing_ = false;

    QLabel* lblCurrentCount = nullptr;
    QLabel* lblSlash = nullptr;
    QLabel* lblTotalCount = nullptr;
    QProgressBar* prgProgress = nullptr;
    QPushButton* btnStop = nullptr;
    // Below the fixed controls: the name of the file in progress.
    QLabel* lblFileName = nullptr;

    // The worker; absent until the dialog is first shown. The worker itself reaches it through
    // worker_, which stays valid while the destructor of saveThread waits for the body to end.
    std::unique_ptr<Tq::Common::TqThread> saveThread;
    Tq::Common::TqThread* worker_ = nullptr;
};

}  // namespace Tq::Application
