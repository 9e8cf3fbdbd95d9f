/*
 * Builds the list afresh on each call, Qt first, then the image library's entries in their own
 * order, with their strings read as UTF-8.
 */
#include "libs/widgets/LibraryVersions.h"

#include <QtGlobal>

#include "libs/image/Versions.h"

namespace Tq::Image {

std::vector<LibraryVersion> LibraryVersions() {
    std::vector<LibraryVersion> list;
    list.push_back({QStringLiteral("Qt"), QString::fromLatin1(qVersion())});
    for (const ImageLibraryVersion& library : ImageLibraryVersions()) {
        list.push_back(
            {QString::fromStdString(library.name), QString::fromStdString(library.version)});
    }
    return list;
}

}  // namespace Tq::Image
