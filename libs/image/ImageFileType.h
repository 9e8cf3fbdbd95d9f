#pragma once

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

namespace Tq::Image {

// Output formats. The member names are the file extensions that outputs are given; the values
// are the indexes of the batch dialog's format list.
enum class ImageFileType : int32_t {
    jpg = 0,
    png = 1,
    gif = 2,
    tif = 3,
    bmp = 4,
    webp = 5,
    avif = 6,
    jxl = 7
};

// What a file of each type can hold, in one table: the name of the format in messages and the
// most pixels a side. A load that is told its output type refuses a larger image right after
// the header (Variety::LoadImageFile).
struct ImageFileLimits {
    ImageFileType type;
    std::string_view formatName;
    int64_t maxSide;
};
inline constexpr ImageFileLimits kImageFileLimits[] = {
    {ImageFileType::jpg, "JPEG", 65500},       // libjpeg's JPEG_MAX_DIMENSION
    {ImageFileType::png, "PNG", 0x7FFFFFFF},   // PNG's 31-bit size fields
    {ImageFileType::gif, "GIF", 65535},        // 16-bit size fields
    {ImageFileType::tif, "TIFF", 0x7FFFFFFF},  // as large as an image here can be
    {ImageFileType::bmp, "BMP", 0x7FFFFFFF},
    {ImageFileType::webp, "WebP", 16383},         // 14-bit size fields
    {ImageFileType::avif, "AVIF", 65536},         // AV1's 16-bit frame size fields
    {ImageFileType::jxl, "JPEG XL", 1073741823},  // the codestream's largest side, 2^30 - 1
};
// The row of `type`; the last row's limits for a value that names no type.
constexpr const ImageFileLimits& LimitsOf(ImageFileType type) {
    for (const ImageFileLimits& limits : kImageFileLimits) {
        if (limits.type == type) {
            return limits;
        }
    }
    return kImageFileLimits[std::size(kImageFileLimits) - 1];
}

// "jpg", "png", "gif", "tif", "bmp", "webp", "avif", "jxl".
std::string_view ImageFileTypeName(ImageFileType type);
// The type whose name is `name` (lower case, as above), if any.
std::optional<ImageFileType> ImageFileTypeFromName(std::string_view name);
// As ImageFileTypeFromName, but in any letter case and with the other usual names and
// extensions of the formats: "jpeg" and "jpe" for jpg, "tiff" for tif ("JPEG", "Tiff"...).
std::optional<ImageFileType> ImageFileTypeFromAlias(std::string_view name);

}  // namespace Tq::Image

#include "libs/common/General.h"

template <>
struct Tq::Common::EnumMembers<Tq::Image::ImageFileType> {
    static constexpr Tq::Image::ImageFileType members[] = {
        Tq::Image::ImageFileType::jpg,  Tq::Image::ImageFileType::png,
        Tq::Image::ImageFileType::gif,  Tq::Image::ImageFileType::tif,
        Tq::Image::ImageFileType::bmp,  Tq::Image::ImageFileType::webp,
        Tq::Image::ImageFileType::avif, Tq::Image::ImageFileType::jxl};
};
