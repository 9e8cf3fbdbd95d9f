#pragma once

#include <QString>
#include <string>

class QDialog;
class QPlainTextEdit;

namespace Tq::Application {

// A path as the file system takes it (the bytes Qt uses for file names), and back.
std::string ToNativePath(const QString& path);
QString FromNativePath(const std::string& path);

// The frame of the batch dialogs: a title bar without minimise, maximise or close buttons and
// without a window icon (not even the one the main window would hand down).
void SetBatchDialogFrame(QDialog* dialog);

// Makes a folder box keep the end of its text in view whenever its layout changes.
void KeepEndInView(QPlainTextEdit* box);

// Shows `folder` in a folder box: the whole path as its tool tip, scrolled so that the end of a
// long path (the folder's own name) is what shows. An empty folder restores `emptyTip`.
void ShowFolderInBox(QPlainTextEdit* box, const QString& folder, const QString& emptyTip);

}  // namespace Tq::Application
