#include "batch/BatchFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace Tq::Application {

std::string ToNativePath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

QString FromNativePath(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

bool IsSameFolder(const QString& a, const QString& b) {
    const QString fullA = QDir::cleanPath(QFileInfo(a).absoluteFilePath());
    const QString fullB = QDir::cleanPath(QFileInfo(b).absoluteFilePath());
    if (fullA.compare(fullB, Qt::CaseInsensitive) == 0) {
        return true;
    }
    // Different texts can still name one folder; the outputs would then overwrite the inputs of
    // the same name. Device and inode decide, whatever links or ".." lie on the way.
    std::error_code ec;
    const bool same = fs::equivalent(ToNativePath(fullA), ToNativePath(fullB), ec);
    return !ec && same;
}

std::optional<std::vector<std::string>> ListFolderFiles(const QString& folder) {
    const fs::path root(ToNativePath(QDir::cleanPath(QFileInfo(folder).absoluteFilePath())));
    std::vector<std::string> files;
    std::error_code ec;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::file_status status = it->status(ec);
        if (ec) {
            // Gone since it was listed, or a link that leads nowhere (or round in a loop): not a
            // file to process. Any other failure (no permission to look) fails the listing.
            const int e = ec.value();
            if (status.type() == fs::file_type::not_found || e == ELOOP) {
                ec.clear();
                continue;
            }
            return std::nullopt;
        }
        if (fs::is_regular_file(status)) {
            files.push_back(it->path().string());
        }
    }
    if (ec) {
        return std::nullopt;
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace Tq::Application
