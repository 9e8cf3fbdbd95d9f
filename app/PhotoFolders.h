#pragma once

#include <QString>

namespace Tq::Application {

// Where the open and save dialogs start, from what this run has done (nothing is kept on disk):
// the open dialog in the current photo's folder, else the folder last used for a photo (opened
// or saved), else the user's Pictures folder (the home folder when there is none); the save
// dialog in the folder last saved to, else the current photo's folder, else as the open dialog.
// A folder that has gone since is passed over.
class PhotoFolders {
  public:
    // A photo became the current one.
    void PhotoLoaded(const QString& path);
    // A file was chosen to be opened (whether or not it loads).
    void Chosen(const QString& path);
    // A result was saved to `path`.
    void Saved(const QString& path);

    QString OpenFolder() const;
    QString SaveFolder() const;

    static QString PicturesFolder();

  private:
    QString photoFolder_;
    QString lastUsed_;
    QString lastSaved_;
};

}  // namespace Tq::Application
