#pragma once

#include <QString>
#include <QStringList>

namespace Tq::Application {

// Where the program's data files (the manuals) live, relative to the running executable: beside
// it in the build tree, and once installed in the data folder as seen from the program's folder
// (`../share/lumora` from `bin`, taken from the install rules). Never the working directory.
struct Resources {
    Resources() = delete;

    // The folders searched for `fileName`, in order, for an executable in `programFolder`.
    static QStringList Folders(const QString& programFolder);
    // The first existing `fileName` in Folders(programFolder); when none exists, the first
    // candidate, so that the caller's error names a real place to look.
    static QString Find(const QString& fileName, const QString& programFolder);
    // Find() from the running executable's folder.
    static QString Find(const QString& fileName);
};

}  // namespace Tq::Application
