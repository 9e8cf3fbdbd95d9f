#include "libs/widgets/QtPrompts.h"

#include <QGridLayout>
#include <QLabel>
#include <QSpinBox>
#include <algorithm>

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>
#include <utility>

#include "libs/widgets/AboutVersion.h"
#include "libs/widgets/VarietyDialogs.h"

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

QString RunViewer(const QStringList& command, const QString& path) {
    if (command.isEmpty()) {
        return QCoreApplication::translate("Tq::Image", "No document viewer is set up.");
    }
    // Parented to the application, so that a viewer still running when the dialog or window
    // goes away is neither killed nor waited for; it is released once it ends.
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProgram(command.front());
    process->setArguments(command.mid(1) << path);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start();
    if (!process->waitForStarted()) {
        const QString reason =
            QCoreApplication::translate("Tq::Image",
                                        "The document viewer \"%1\" could not be started: %2")
                .arg(command.front(), process->errorString());
        delete process;
        return reason;
    }
    // xdg-open returns at once when it hands the document on, and fails quickly when no
    // application takes PDF documents; a viewer that it runs itself keeps it running.
    if (!process->waitForFinished(QtPrompts::viewerSettleMs)) {
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        return {};
    }
    QString reason;
    if (process->exitStatus() != QProcess::NormalExit) {
        reason =
            QCoreApplication::translate(
                "Tq::Image", "The document viewer \"%1\" stopped before it opened the document.")
                .arg(command.front());
    } else if (process->exitCode() != 0) {
        reason = QCoreApplication::translate(
                     "Tq::Image",
                     "No application could open the document (the document viewer \"%1\" "
                     "ended with status %2).")
                     .arg(command.front())
                     .arg(process->exitCode());
    }
    delete process;
    return reason;
}

QString FirstSuffixOfFilter(const QString& filter) {
    static const QRegularExpression pattern(QStringLiteral(R"(\*\.([A-Za-z0-9]+))"));
    const auto match = pattern.match(filter);
    return match.hasMatch() ? match.captured(1) : QString();
}

QtPrompts::QtPrompts(QStringList viewerCommand) : viewerCommand_(std::move(viewerCommand)) {}

void QtPrompts::ShowError(QWidget* parent, const QString& text, const QString& caption) {
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, parent);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
}

void QtPrompts::ShowInformation(QWidget* parent, const QString& text, const QString& caption) {
    QMessageBox box(QMessageBox::Information, caption, text, QMessageBox::Ok, parent);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
}

bool QtPrompts::AskYesNo(QWidget* parent, const QString& text, const QString& caption) {
    QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Yes | QMessageBox::No,
                    parent);
    // A stray Enter must never replace anything.
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

QString QtPrompts::GetOpenFileName(QWidget* parent, const QString& filter,
                                   const QString& startFolder) {
    const QString workingDirectory = QDir::currentPath();
    const QString first = filter.section(QStringLiteral(";;"), 0, 0);
    QString selected = first;
    QString path = QFileDialog::getOpenFileName(
        parent, QString(), startFolder.isEmpty() ? lastFolder_ : startFolder, filter, &selected);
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
                                   const QStringList& filters, int* selectedFilter,
                                   const QString& startFolder, int* jpegQuality) {
    SaveDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The caller asks, so that replacing the loaded photo itself gets a question of its own.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setNameFilters(filters);
    if (!filters.isEmpty()) {
        const bool proposed = selectedFilter != nullptr && *selectedFilter >= 0 &&
                              *selectedFilter < static_cast<int>(filters.size());
        dialog.selectNameFilter(filters[proposed ? *selectedFilter : 0]);
    }
    QSpinBox* quality = nullptr;
    if (jpegQuality != nullptr) {
        // Qt's own dialog, so that the quality can stand below the file type.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        quality = new QSpinBox(&dialog);
        quality->setObjectName(QStringLiteral("numJpegQuality"));
        quality->setRange(1, 100);
        quality->setValue(std::clamp(*jpegQuality, 1, 100));
        quality->setToolTip(QCoreApplication::translate(
            "Tq::Image", "Also the quality of WebP, AVIF and JPEG XL; 100 is the best"));
        auto* label =
            new QLabel(QCoreApplication::translate("Tq::Image", "JPEG &quality:"), &dialog);
        label->setBuddy(quality);
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
            const int row = grid->rowCount();
            grid->addWidget(label, row, 0);
            grid->addWidget(quality, row, 1, Qt::AlignLeft);
        }
    }
    const QString folder = startFolder.isEmpty() ? lastFolder_ : startFolder;
    if (!folder.isEmpty()) {
        dialog.setDirectory(folder);
    }
    dialog.selectFile(proposedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    Remember(dialog.selectedFiles().front());
    if (quality != nullptr) {
        *jpegQuality = quality->value();
    }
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
    if (problem.isEmpty()) {
        problem = RunViewer(viewerCommand_, path);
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
