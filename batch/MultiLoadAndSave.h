#pragma once

#include <QDialog>
#include <QString>
#include <utility>
#include <vector>

#include "batch/SaveImageProgress.h"
#include "config/EnhanceConfig.h"
#include "libs/widgets/Prompts.h"

class QComboBox;
class QDragEnterEvent;
class QDropEvent;
class QGroupBox;
class QKeyEvent;
class QDoubleSpinBox;
class QLabel;
class QSpinBox;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace Tq::Application {

// The modal batch setup dialog: an input folder, an output folder, the method and the output
// format; its run button lists the input folder and runs one batch in a SaveImageProgress.
// Any number of batches can be run before Close (result Accepted) or the system's close command
// (result Rejected). A batch in which some files failed ends with one message box listing them.
// Invariant: the run button is enabled exactly when both folder boxes are filled, name
// different folders (device and inode), and the output folder is not inside the input folder.
class MultiLoadAndSave : public QDialog {
    Q_OBJECT

  public:
    static constexpr const char* fromTip = QT_TR_NOOP("Drag & Drop the folder for Input");
    static constexpr const char* toTip = QT_TR_NOOP("Drag & Drop the folder for Output");
    // Shown when the output folder lies inside the input folder, which the batch never changes.
    static constexpr const char* outputInsideInputText =
        QT_TR_NOOP("The output folder is inside the input folder. Select a folder outside it.");

    // `enhanceConfig` is held by reference: the dialog writes only its method, just before each
    // batch, and hands the same object to the progress dialog. Pickers and error boxes go
    // through `prompts`.
    MultiLoadAndSave(EnhanceConfig& enhanceConfig, Tq::Image::IPrompts& prompts,
                     QWidget* parent = nullptr);

    // What a batch does with an output file that exists before it runs.
    enum class ExistingOutputs { overwrite, skip, keepBoth };
    // What the dialog keeps for the rest of the program's run: both folders and the rule, shown
    // again when the dialog next opens (a folder that has gone since is left out).
    struct Session {
        QString from;
        QString to;
        ExistingOutputs existing = ExistingOutputs::overwrite;
    };
    static Session& Remembered();

    // keepBoth: every planned output that exists on disk gets the lowest STEM-N.EXT (N from 1)
    // that neither exists nor is another planned output.
    static void NumberOverExisting(std::vector<JobItem>& items);
    // The first line of the note after a batch: how many images were written, failed, were not
    // images and were left (a stop, or an output that existed and was skipped).
    static QString SummaryText(const std::vector<JobItem>& items);

    // Selects the method of the next batch (the one last run in the window).
    void ChooseMethod(LumoraMethodType method);
    // The line that shows what the next batch runs: the method with the settings it takes and
    // the strength, from `config` with `method`.
    static QString RecipeText(const EnhanceConfig& config, LumoraMethodType method);

    // Replaces the per-file step of the progress dialogs opened from now on (tests).
    void SetFileStep(SaveImageProgress::FileStep step) { fileStep_ = std::move(step); }

    // True when the two boxes do not (yet) make a usable pair: one is empty (the run button is
    // then left as it is), both name the same folder (the run button is disabled and message 7
    // shown), or the output folder is inside the input folder (disabled, outputInsideInputText
    // shown). Otherwise enables the run button and returns false.
    bool CheckSameDirectory();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private slots:
    void btnFrom_Click();
    void btnTo_Click();
    void btnSaveMultiImageFile_Click();
    void btnClose_Click();

  private:
    void BuildWindow();
    // Writes `folder` into `box`, then checks the pair; a pair naming one folder empties `box`.
    void SetFolder(QPlainTextEdit* box, const QString& folder);
    void txtFrom_DragEnter(QDragEnterEvent* e);
    void txtFrom_DragDrop(QDropEvent* e);
    void txtTo_DragEnter(QDragEnterEvent* e);
    void txtTo_DragDrop(QDropEvent* e);
    // The two boxes behave alike.
    static void FolderBox_DragEnter(QDropEvent* e);
    void FolderBox_DragDrop(QPlainTextEdit* box, QDropEvent* e);
    LumoraMethodType ChosenMethod() const;
    ExistingOutputs ChosenExisting() const;
    void Remember() const;
    // The recipe controls into `config`, and the line that shows it.
    void RecipeChanged();

    EnhanceConfig& config;
    Tq::Image::IPrompts& prompts_;
    SaveImageProgress::FileStep fileStep_;

    QPushButton* btnClose = nullptr;
    QRadioButton* rdoLumora = nullptr;
    QRadioButton* rdoGammaCorrection = nullptr;
    QRadioButton* rdoMixed = nullptr;
    QGroupBox* grpSelectFolder = nullptr;
    QPushButton* btnFrom = nullptr;
    QPlainTextEdit* txtFrom = nullptr;
    QPushButton* btnTo = nullptr;
    QPlainTextEdit* txtTo = nullptr;
    QComboBox* cmbImageFileFormat = nullptr;
    QPushButton* btnSaveMultiImageFile = nullptr;
    // Below the fixed controls.
    QLabel* lblExistingOutputs = nullptr;
    QComboBox* cmbExistingOutputs = nullptr;
    // The methods after the three, from the method table, beside them.
    std::vector<std::pair<QRadioButton*, LumoraMethodType>> rdoMoreMethods;
    QLabel* lblRecipe = nullptr;
    QSpinBox* numStrength = nullptr;
    QDoubleSpinBox* numContrastLimit = nullptr;
    QSpinBox* numTileColumns = nullptr;
    QSpinBox* numTileRows = nullptr;
};

}  // namespace Tq::Application
