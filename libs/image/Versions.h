#pragma once

#include <string>
#include <vector>

namespace Tq::Image {

struct ImageLibraryVersion {
    std::string name;
    std::string version;
};

// The libraries that read and write images, with their versions: as built against
// (libjpeg-turbo, giflib, libpng, libtiff, libheif, libjxl, Little CMS, LibRaw, zlib,
// libdeflate) or as they report themselves at run time (libwebp, Exiv2). Asks no lazily opened
// library to load.
std::vector<ImageLibraryVersion> ImageLibraryVersions();

}  // namespace Tq::Image
