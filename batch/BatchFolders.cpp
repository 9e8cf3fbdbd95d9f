#include "batch/BatchFolders.h"

#include <QDialog>
#include <QFile>
#include <QIcon>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>

namespace Tq::Application {

std::string ToNativePath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

QString FromNativePath(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

void SetBatchDialogFrame(QDialog* dialog) {
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // A null icon set on the window itself stops the lookup that would find the owner's icon.
    dialog->setWindowIcon(QIcon());
}

void KeepEndInView(QPlainTextEdit* box) {
    // The range grows after the text is set, once the box is laid out (a scroll bar appearing
    // narrows it and the path wraps again): follow it to the last line.
    QObject::connect(box->verticalScrollBar(), &QScrollBar::rangeChanged, box,
                     [box](int, int maximum) { box->verticalScrollBar()->setValue(maximum); });
}

void ShowFolderInBox(QPlainTextEdit* box, const QString& folder, const QString& emptyTip) {
    box->setPlainText(folder);
    box->setToolTip(folder.isEmpty() ? emptyTip : folder);
    box->moveCursor(QTextCursor::End);
    box->ensureCursorVisible();
}

}  // namespace Tq::Application
