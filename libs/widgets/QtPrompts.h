#pragma once

#include <QString>
#include <QStringList>

#include "libs/widgets/Prompts.h"

namespace Tq::Image {

// The real prompts: Qt message boxes, file dialogs, the desktop's document viewer and the
// application-wide override cursor. An open or save dialog given no start folder starts in the
// folder where the last of them was confirmed, for as long as this object lives (nothing is
// stored on disk).
class QtPrompts : public IPrompts {
  public:
    // `viewerCommand`: the program (and its first arguments) that opens a document, given the
    // document's path as its last argument.
    explicit QtPrompts(QStringList viewerCommand = {QStringLiteral("xdg-open")});

    void ShowError(QWidget* parent, const QString& text, const QString& caption) override;
    void ShowInformation(QWidget* parent, const QString& text, const QString& caption) override;
    bool AskYesNo(QWidget* parent, const QString& text, const QString& caption) override;
    // Restores the process's working directory when the dialog closes.
    QString GetOpenFileName(QWidget* parent, const QString& filter,
                            const QString& startFolder) override;
    // The dialog adds the chosen filter's extension to a name typed without one.
    QString GetSaveFileName(QWidget* parent, const QString& proposedName,
                            const QStringList& filters, int* selectedFilter,
                            const QString& startFolder, int* jpegQuality = nullptr) override;
    QString GetExistingDirectory(QWidget* parent) override;
    // Checks first that `path` is a readable regular file, so that a missing document gives
    // the system's own text for it ("No such file or directory"). Then runs the viewer command
    // and waits up to `viewerSettleMs` for it: a command that cannot be started, or that ends
    // in failure within that time (xdg-open finding no application), fails with a text that
    // says so. One still running then is taken as a viewer that has opened the document.
    bool OpenDocument(const QString& path, QString* errorText) override;
    static constexpr int viewerSettleMs = 1500;
    void ShowAbout(QWidget* parent) override;
    void SetWaitCursor() override;
    void RestoreCursor() override;

    // The folder the next open or save dialog starts in; empty at first (Qt's default).
    const QString& LastFolder() const { return lastFolder_; }

  private:
    void Remember(const QString& chosenPath);
    QString lastFolder_;
    QStringList viewerCommand_;
};

// Why `path` cannot be opened as a document, in the system's words; empty when it is a
// readable regular file (links followed).
QString DocumentProblem(const QString& path);

// Runs `command` with `path` appended and waits up to QtPrompts::viewerSettleMs: empty when it
// started and did not fail within that time, otherwise why it failed.
QString RunViewer(const QStringList& command, const QString& path);

// The extension (without the dot) of the first pattern of a Qt name filter: "PNG (*.png)" ->
// "png"; empty when the filter names no extension.
QString FirstSuffixOfFilter(const QString& filter);

}  // namespace Tq::Image
