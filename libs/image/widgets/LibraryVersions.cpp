/*
 * Builds a list of library names and version texts in a fixed order, Qt first. Some libraries
 * offer separate numbers that are simply joined with dots, others pack the version into one
 * integer that is taken apart by division or shifts, and the rest supply finished text.
 */
#include "libs/image/widgets/LibraryVersions.h"

#include <QtGlobal>
#include <cstdio>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include <gif_lib.h>
#include <jxl/version.h>
#include <lcms2.h>
#include <libheif/heif_version.h>
#include <png.h>
#include <tiffvers.h>
#include <webp/decode.h>
#include <exiv2/version.hpp>

namespace Tq::Image {

namespace {

QString JpegVersion() {
#ifdef LIBJPEG_TURBO_VERSION_NUMBER
    // 2001005 stands for 2.1.5.
    const int n = LIBJPEG_TURBO_VERSION_NUMBER;
    // The remainder strips the major part from the middle number: 2001005 / 1000 is 2001, and 2001
    // % 1000 is 1.
    return QStringLiteral("%1.%2.%3").arg(n / 1000000).arg(n / 1000 % 1000).arg(n % 1000);
#else
    return QStringLiteral("API %1").arg(JPEG_LIB_VERSION);
#endif
}

}  // namespace

std::vector<LibraryVersion> LibraryVersions() {
    std::vector<LibraryVersion> list;
    list.push_back({QStringLiteral("Qt"), QString::fromLatin1(qVersion())});
#ifdef LIBJPEG_TURBO_VERSION_NUMBER
    // Tests the same macro as JpegVersion, so the name and the kind of number shown always match.
    list.push_back({QStringLiteral("libjpeg-turbo"), JpegVersion()});
#else
    list.push_back({QStringLiteral("libjpeg"), JpegVersion()});
#endif
    list.push_back(
        {QStringLiteral("giflib"),
         QStringLiteral("%1.%2.%3").arg(GIFLIB_MAJOR).arg(GIFLIB_MINOR).arg(GIFLIB_RELEASE)});
    // The call needs no open PNG structure, so null is enough.
    list.push_back({QStringLiteral("libpng"), QString::fromLatin1(png_get_libpng_ver(nullptr))});
    list.push_back({QStringLiteral("libtiff"), QStringLiteral("%1.%2.%3")
                                                   .arg(TIFFLIB_MAJOR_VERSION)
                                                   .arg(TIFFLIB_MINOR_VERSION)
                                                   .arg(TIFFLIB_MICRO_VERSION)});
    // 0x010204 stands for 1.2.4.
    const int webp = WebPGetDecoderVersion();
    // The mask removes the major byte: 0x010204 >> 8 is 0x0102, which leaves 2.
    list.push_back(
        {QStringLiteral("libwebp"),
         QStringLiteral("%1.%2.%3").arg(webp >> 16).arg(webp >> 8 & 0xFF).arg(webp & 0xFF)});
    // QStringLiteral needs a string literal, which this macro expands to.
    list.push_back({QStringLiteral("libheif"), QStringLiteral(LIBHEIF_VERSION)});
    list.push_back({QStringLiteral("libjxl"), QStringLiteral("%1.%2.%3")
                                                  .arg(JPEGXL_MAJOR_VERSION)
                                                  .arg(JPEGXL_MINOR_VERSION)
                                                  .arg(JPEGXL_PATCH_VERSION)});
    // 2140 stands for 2.14.
    list.push_back(
        {QStringLiteral("Little CMS"),
         QStringLiteral("%1.%2").arg(LCMS_VERSION / 1000).arg(LCMS_VERSION % 1000 / 10)});
    list.push_back({QStringLiteral("Exiv2"), QString::fromStdString(Exiv2::versionString())});
    return list;
}

}  // namespace Tq::Image
