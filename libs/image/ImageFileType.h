#pragma once

#include <cstdint>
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

// "jpg", "png", "gif", "tif", "bmp", "webp", "avif", "jxl".
std::string_view ImageFileTypeName(ImageFileType type);
// The type whose name is `name` (lower case, as above), if any.
std::optional<ImageFileType> ImageFileTypeFromName(std::string_view name);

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
