/*
 * Paths are cut down to folders when an event is recorded, but whether a folder exists is checked
 * only when a dialog asks for its starting place.
 */
#include "app/PhotoFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace Tq::Application {

namespace {

// "/p/a.jpg" gives "/p"; a relative path is resolved against the working directory at the time of
// the call.
QString FolderOf(const QString& path) {
    return QFileInfo(path).absolutePath();
}

bool IsFolder(const QString& folder) {
    return !folder.isEmpty() && QFileInfo(folder).isDir();
}

}  // namespace

void PhotoFolders::PhotoLoaded(const QString& path) {
    photoFolder_ = FolderOf(path);
    lastUsed_ = photoFolder_;
}

void PhotoFolders::Chosen(const QString& path) {
    lastUsed_ = FolderOf(path);
}

void PhotoFolders::Saved(const QString& path) {
    lastSaved_ = FolderOf(path);
    lastUsed_ = lastSaved_;
}

QString PhotoFolders::OpenFolder() const {
    for (const QString& folder : {photoFolder_, lastUsed_}) {
        if (IsFolder(folder)) {
            return folder;
        }
    }
    return PicturesFolder();
}

QString PhotoFolders::SaveFolder() const {
    for (const QString& folder : {lastSaved_, photoFolder_}) {
        if (IsFolder(folder)) {
            return folder;
        }
    }
    // Reached with photoFolder_ already rejected, so OpenFolder() in effect goes on with lastUsed_
    // and then the Pictures folder.
    return OpenFolder();
}

QString PhotoFolders::PicturesFolder() {
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return IsFolder(pictures) ? pictures : QDir::homePath();
}

}  // namespace Tq::Application
