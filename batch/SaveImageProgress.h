#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/EnhanceConfig.h"
#include "engine/ToneEngine.h"
#include "libs/common/TqThread.h"
#include "libs/image/ImageFileType.h"
#include "libs/image/widgets/Prompts.h"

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
// between files, and nothing reaches the dialog once it has closed. Made for one batch only.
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
    // put in a step they control. A TqException from it skips the file; any other exception ends
    // the batch.
    using FileStep = std::function<void(SaveImageProgress& dialog, int32_t fileIndex)>;

    // `enhanceConfig` is held by reference and only read during the batch; the caller keeps it
    // alive and unchanged until the dialog is destroyed. `prompts` shows the error box of Stop.
    // Starts nothing: the worker is created when the dialog is first shown. Throws
    // std::length_error for a list longer than an int32 count.
    SaveImageProgress(EnhanceConfig& enhanceConfig, std::vector<std::string> fileNameList,
                      ImageFileType imageFileFormat, std::string savePath,
                      Tq::Image::IPrompts& prompts, QWidget* parent = nullptr,
                      FileStep fileStep = {});
    // Ends the worker and waits for it, so the file in progress is written whole.
    ~SaveImageProgress() override;

    const std::vector<std::string>& FileNameList() const { return fileNameList_; }
    ImageFileType ImageFileFormat() const { return imageFileFormat_; }
    const std::string& SavePath() const { return savePath_; }

    // The per-file pipeline: loads entry `fileIndex` of the list, enhances it with the config and
    // writes it to the output folder as base name + dot + the format's name. Worker thread only;
    // throws TqException on any failure of that file, and then writes nothing.
    void Execute(int32_t fileIndex);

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
    int32_t FileCount() const { return static_cast<int32_t>(fileNameList_.size()); }

    EnhanceConfig& config;
    const std::vector<std::string> fileNameList_;
    const ImageFileType imageFileFormat_;
    const std::string savePath_;
    Tq::Image::IPrompts& prompts_;
    FileStep fileStep_;
    bool loaded_ = false;
    bool closing_ = false;

    QLabel* lblCurrentCount = nullptr;
    QLabel* lblSlash = nullptr;
    QLabel* lblTotalCount = nullptr;
    QProgressBar* prgProgress = nullptr;
    QPushButton* btnStop = nullptr;

    // The worker; absent until the dialog is first shown. The worker itself reaches it through
    // worker_, which stays valid while the destructor of saveThread waits for the body to end.
    std::unique_ptr<Tq::Common::TqThread> saveThread;
    Tq::Common::TqThread* worker_ = nullptr;
};

}  // namespace Tq::Application
