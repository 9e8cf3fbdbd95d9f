#pragma once

#include <QString>
#include <QStringList>

namespace Tq::Application {

// The next and previous photo of a folder, for going through a shoot from the keyboard. The
// folder is listed as the batch lists it (byte order of the names, subfolders left out) and a
// file counts as a photo exactly when the batch would take it as an image (not hidden, not a
// sidecar, its first bytes those of a readable format). A file that looks like an image but
// cannot be decoded is still offered: its load reports the error, and the next step goes past
// it.
struct FolderBrowser {
    FolderBrowser() = delete;

    // The photos of `folder`, full paths in listing order; empty when it cannot be listed.
    static QStringList PhotosOf(const QString& folder);

    // The photo after (`forward`) or before `from` in from's folder, by name in listing order;
    // `from` itself need not be a photo or exist any more. Empty at either end: the listing
    // does not wrap round.
    static QString Step(const QString& from, bool forward);
};

}  // namespace Tq::Application
