/*
 * Builds a fixed-order list of image library names and versions, taking some from header macros,
 * which tell what this code was compiled against, and asking libpng, libwebp and Exiv2 themselves
 * at run time.
 */
#include "libs/image/Versions.h"

#include <cstdio>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include <gif_lib.h>
#include <jxl/version.h>
#include <lcms2.h>
#include <libdeflate.h>
#include <libheif/heif_version.h>
#include <libraw/libraw_version.h>
#include <png.h>
#include <tiffvers.h>
#include <webp/decode.h>
#include <zlib.h>
#include <exiv2/version.hpp>

namespace Tq::Image {

namespace {

std::string Dotted(int major, int minor, int micro) {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(micro);
}

}  // namespace

std::vector<ImageLibraryVersion> ImageLibraryVersions() {
    std::vector<ImageLibraryVersion> list;
#ifdef LIBJPEG_TURBO_VERSION_NUMBER
    // 2001005 stands for 2.1.5.
    const int n = LIBJPEG_TURBO_VERSION_NUMBER;
    // Minor and micro take three decimal digits each: 2001005 / 1000 is 2001, whose remainder by
    // 1000 is 1, and 2001005 % 1000 is 5.
    list.push_back({"libjpeg-turbo", Dotted(n / 1000000, n / 1000 % 1000, n % 1000)});
#else
    list.push_back({"libjpeg", "API " + std::to_string(JPEG_LIB_VERSION)});
#endif
    list.push_back({"giflib", Dotted(GIFLIB_MAJOR, GIFLIB_MINOR, GIFLIB_RELEASE)});
    // libpng ignores this argument, so no png struct has to be created first.
    list.push_back({"libpng", png_get_libpng_ver(nullptr)});
    list.push_back(
        {"libtiff", Dotted(TIFFLIB_MAJOR_VERSION, TIFFLIB_MINOR_VERSION, TIFFLIB_MICRO_VERSION)});
    // 0x010204 stands for 1.2.4.
    const int webp = WebPGetDecoderVersion();
    // The shift binds tighter than the mask: 0x010204 >> 8 is 0x0102, and & 0xFF then drops the
    // major part, leaving 2.
    list.push_back({"libwebp", Dotted(webp >> 16, webp >> 8 & 0xFF, webp & 0xFF)});
    list.push_back({"libheif", LIBHEIF_VERSION});
    list.push_back(
        {"libjxl", Dotted(JPEGXL_MAJOR_VERSION, JPEGXL_MINOR_VERSION, JPEGXL_PATCH_VERSION)});
    // 2140 stands for 2.14.
    list.push_back({"Little CMS", std::to_string(LCMS_VERSION / 1000) + "." +
                                      std::to_string(LCMS_VERSION % 1000 / 10)});
    list.push_back(
        {"LibRaw", Dotted(LIBRAW_MAJOR_VERSION, LIBRAW_MINOR_VERSION, LIBRAW_PATCH_VERSION)});
    // This is the header's string; a shared zlib loaded at run time can differ from it.
    list.push_back({"zlib", ZLIB_VERSION});
    list.push_back({"libdeflate", LIBDEFLATE_VERSION_STRING});
    list.push_back({"Exiv2", Exiv2::versionString()});
    return list;
}

}  // namespace Tq::Image
