#pragma once

#include <QString>
#include <vector>

namespace Tq::Image {

struct LibraryVersion {
    QString name;
    QString version;
};

// The libraries that read and write images for the program, with their versions: Qt as it
// runs, then those of the image library (ImageLibraryVersions).
std::vector<LibraryVersion> LibraryVersions();

}  // namespace Tq::Image
