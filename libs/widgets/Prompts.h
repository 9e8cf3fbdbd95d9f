#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace Tq::Image {

// Everything that would block on a person goes through here, so that windows can be tested
// offscreen: the program passes QtPrompts, a test passes a recorder with canned answers.
class IPrompts {
  public:
    virtual ~IPrompts() = default;

    // Error message box: the text, the caption, one OK button, the error icon.
    virtual void ShowError(QWidget* parent, const QString& text, const QString& caption) = 0;

    // Information message box: the text, the caption, one OK button, the information icon.
    virtual void ShowInformation(QWidget* parent, const QString& text, const QString& caption) = 0;

    // A question with Yes and No buttons, No the default, the warning icon. True for Yes.
    virtual bool AskYesNo(QWidget* parent, const QString& text, const QString& caption) = 0;

    // File-open dialog with a Qt name filter list ("JPEG (*.jpg);;PNG (*.png)"); the first
    // filter is chosen at first. It starts in `startFolder` (when empty, where the dialog
    // decides). Empty when cancelled.
    virtual QString GetOpenFileName(QWidget* parent, const QString& filter,
                                    const QString& startFolder) = 0;

    // Save dialog in `startFolder` (when empty, where the dialog decides) proposing
    // `proposedName`, offering `filters` (one per output format, in the order of ImageFileType).
    // It does not ask before replacing a file: the caller does. Empty when cancelled; otherwise
    // the chosen path, and *selectedFilter the index of the chosen filter. The filter at
    // *selectedFilter on entry (when it is one of them) is proposed, else the first. With
    // `jpegQuality`, the dialog also offers the quality of lossy formats, starting at
    // *jpegQuality, and leaves the chosen one there.
    virtual QString GetSaveFileName(QWidget* parent, const QString& proposedName,
                                    const QStringList& filters, int* selectedFilter,
                                    const QString& startFolder, int* jpegQuality = nullptr) = 0;

    // Folder picker that offers making a new folder. Empty when cancelled.
    virtual QString GetExistingDirectory(QWidget* parent) = 0;

    // Opens a document with the application associated with its type, without waiting.
    // False, with the system's reason in *errorText, when that fails.
    virtual bool OpenDocument(const QString& path, QString* errorText) = 0;

    // Shows the About dialog modally.
    virtual void ShowAbout(QWidget* parent) = 0;

    // Wait cursor on and off; calls nest.
    virtual void SetWaitCursor() = 0;
    virtual void RestoreCursor() = 0;
};

// RAII wait cursor through the prompts, restored on every path.
class WaitCursor {
  public:
    explicit WaitCursor(IPrompts& prompts) : prompts_(prompts) { prompts_.SetWaitCursor(); }
    ~WaitCursor() { prompts_.RestoreCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

  private:
    IPrompts& prompts_;
};

}  // namespace Tq::Image
