#pragma once

#include <QString>
#include <optional>
#include <string>
#include <vector>

namespace Tq::Application {

// A path as the file system takes it (the bytes Qt uses for file names), and back.
std::string ToNativePath(const QString& path);
QString FromNativePath(const std::string& path);

// True when `a` and `b` name the same folder: their absolute, cleaned forms are equal as text
// without regard to letter case, or both exist and are the same folder on disk (reached through
// a link, "..", or a second mount). Both must be non-empty.
bool IsSameFolder(const QString& a, const QString& b);

// The full paths of the files directly inside `folder`, sorted by name (byte order): every
// regular file, hidden ones and links to regular files included; no folders, no subfolders, no
// devices, pipes or sockets. An entry that vanishes while listed, or a link that leads nowhere,
// is left out. Empty when `folder` cannot be listed (missing, not a folder, no permission, read
// error) -- distinct from an empty vector for a folder without files.
std::optional<std::vector<std::string>> ListFolderFiles(const QString& folder);

}  // namespace Tq::Application
