#pragma once

#include <QString>
#include <vector>

namespace Tq::Image {

struct LibraryVersion {
    QString name;
    QString version;
};

// The libraries that read and write images for the program, with their versions: Qt as it
// runs, and the image libraries as built against (libjpeg-turbo, giflib, libpng when the
// image library uses it, libtiff, libheif, libjxl, Little CMS) or as they report themselves at
// run time (libwebp, Exiv2).
std::vector<LibraryVersion> LibraryVersions();

}  // namespace Tq::Image
