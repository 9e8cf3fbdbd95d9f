#include "libs/image/widgets/QtPrompts.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QRegularExpression>
#include <QUrl>
#include <cerrno>
#include <cstring>

#include "libs/image/widgets/AboutVersion.h"
#include "libs/image/widgets/VarietyDialogs.h"

namespace Tq::Image {

namespace {

QString SystemMessage(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

QString DocumentProblem(const QString& path) {
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists()) {
        return SystemMessage(ENOENT);
    }
    if (info.isDir()) {
        return SystemMessage(EISDIR);
    }
    if (!info.isFile()) {
        return SystemMessage(ENODEV);
    }
    if (!info.isReadable()) {
        return SystemMessage(EACCES);
    }
    return {};
}

QString FirstSuffixOfFilter(const QString& filter) {
    static const QRegularExpression pattern(QStringLiteral(R"(\*\.([A-Za-z0-9]+))"));
    const auto match = pattern.match(filter);
    return match.hasMatch() ? match.captured(1) : QString();
}

void QtPrompts::ShowError(QWidget* parent, const QString& text, const QString& caption) {
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, parent);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
}

QString QtPrompts::GetOpenFileName(QWidget* parent, const QString& filter) {
    const QString workingDirectory = QDir::currentPath();
    const QString first = filter.section(QStringLiteral(";;"), 0, 0);
    QString selected = first;
    QString path = QFileDialog::getOpenFileName(parent, QString(), lastFolder_, filter, &selected);
    QDir::setCurrent(workingDirectory);
    Remember(path);
    return path;
}

void QtPrompts::Remember(const QString& chosenPath) {
    if (!chosenPath.isEmpty()) {
        lastFolder_ = QFileInfo(chosenPath).absolutePath();
    }
}

namespace {

// Gives a name typed without an extension the extension of the format chosen when the user
// confirms, however the format was chosen; the overwrite question then sees the final name.
class SaveDialog : public QFileDialog {
  public:
    using QFileDialog::QFileDialog;
    // Qt adds the default suffix only to a name without any dot, so "vacation.2024" would come
    // back bare and the save would then add ".jpg" behind the overwrite question's back. The
    // final name is settled here, so the dialog's own question sees the file really written.
    void accept() override {
        const QString suffix = FirstSuffixOfFilter(selectedNameFilter());
        setDefaultSuffix(suffix);
        const QStringList files = selectedFiles();
        if (files.size() == 1 && !suffix.isEmpty() && !FormatOfExtension(files.front()) &&
            !QFileInfo(files.front()).suffix().isEmpty()) {
            selectFile(files.front() + QLatin1Char('.') + suffix);
        }
        QFileDialog::accept();
    }
};

}  // namespace

QString QtPrompts::GetSaveFileName(QWidget* parent, const QString& proposedName,
                                   const QStringList& filters, int* selectedFilter) {
    SaveDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(filters);
    if (!filters.isEmpty()) {
        dialog.selectNameFilter(filters.front());
    }
    if (!lastFolder_.isEmpty()) {
        dialog.setDirectory(lastFolder_);
    }
    dialog.selectFile(proposedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    Remember(dialog.selectedFiles().front());
    if (selectedFilter != nullptr) {
        *selectedFilter = static_cast<int>(filters.indexOf(dialog.selectedNameFilter()));
    }
    return dialog.selectedFiles().front();
}

QString QtPrompts::GetExistingDirectory(QWidget* parent) {
    // Qt's own folder dialog always offers a button for a new folder.
    return QFileDialog::getExistingDirectory(parent, QString(), QString(),
                                             QFileDialog::ShowDirsOnly);
}

bool QtPrompts::OpenDocument(const QString& path, QString* errorText) {
    QString problem = DocumentProblem(path);
    if (problem.isEmpty() && !QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
        problem = QStringLiteral("No application is associated with this type of document.");
    }
    if (!problem.isEmpty()) {
        if (errorText != nullptr) {
            *errorText = problem;
        }
        return false;
    }
    return true;
}

void QtPrompts::ShowAbout(QWidget* parent) {
    Tq::Common::AboutVersion about(parent);
    about.exec();
}

void QtPrompts::SetWaitCursor() {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

void QtPrompts::RestoreCursor() {
    QGuiApplication::restoreOverrideCursor();
}

}  // namespace Tq::Image
