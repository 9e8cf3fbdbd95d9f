/*
 * Looks for a data file beside the program and then in the installed data folder, both worked out
 * from the program's folder.
 */
#include "app/Resources.h"

#include <QDir>
#include <QFileInfo>

#include "libs/common/General.h"

namespace Tq::Application {

namespace {

// Set by app/CMakeLists.txt from GNUInstallDirs.
constexpr const char* installedDataFolder = LUMORA_DATA_FROM_BINDIR;

}  // namespace

QStringList Resources::Folders(const QString& programFolder) {
    const QDir program(programFolder);
    // cleanPath() folds the dots away: from /usr/bin, ../share/lumora becomes /usr/share/lumora.
    return {QDir::cleanPath(program.absolutePath()),
            QDir::cleanPath(program.absoluteFilePath(QString::fromLatin1(installedDataFolder)))};
}

QString Resources::Find(const QString& fileName, const QString& programFolder) {
    const QStringList folders = Folders(programFolder);
    for (const QString& folder : folders) {
        const QString path = QDir(folder).filePath(fileName);
        if (QFileInfo(path).isFile()) {
            return path;
        }
    }
    // front() relies on Folders() returning at least one entry, which it does.
    return QDir(folders.front()).filePath(fileName);
}

QString Resources::Find(const QString& fileName) {
    return Find(fileName, QString::fromStdString(Tq::Common::General::GetExecutingPath()));
}

}  // namespace Tq::Application
