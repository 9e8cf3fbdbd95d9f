#pragma once

#include <QString>

#include "libs/image/widgets/Prompts.h"

namespace Tq::Image {

// The real prompts: Qt message boxes, file dialogs, the desktop's document opener and the
// application-wide override cursor. The open and save dialogs start in the folder where the
// last of them was confirmed, for as long as this object lives (nothing is stored on disk).
class QtPrompts : public IPrompts {
  public:
    void ShowError(QWidget* parent, const QString& text, const QString& caption) override;
    // Restores the process's working directory when the dialog closes.
    QString GetOpenFileName(QWidget* parent, const QString& filter) override;
    // The dialog adds the chosen filter's extension to a name typed without one and asks
    // before it replaces an existing file.
    QString GetSaveFileName(QWidget* parent, const QString& proposedName,
                            const QStringList& filters, int* selectedFilter) override;
    QString GetExistingDirectory(QWidget* parent) override;
    // Checks first that `path` is a readable regular file, so that a missing document gives
    // the system's own text for it ("No such file or directory").
    bool OpenDocument(const QString& path, QString* errorText) override;
    void ShowAbout(QWidget* parent) override;
    void SetWaitCursor() override;
    void RestoreCursor() override;

    // The folder the next open or save dialog starts in; empty at first (Qt's default).
    const QString& LastFolder() const { return lastFolder_; }

  private:
    void Remember(const QString& chosenPath);
    QString lastFolder_;
};

// Why `path` cannot be opened as a document, in the system's words; empty when it is a
// readable regular file (links followed).
QString DocumentProblem(const QString& path);

// The extension (without the dot) of the first pattern of a Qt name filter: "PNG (*.png)" ->
// "png"; empty when the filter names no extension.
QString FirstSuffixOfFilter(const QString& filter);

}  // namespace Tq::Image
