#include "libs/image/ImageFileType.h"

#include <array>
#include <utility>

namespace Tq::Image {

namespace {

constexpr std::array<std::pair<ImageFileType, std::string_view>, 8> kNames = {{
    {ImageFileType::jpg, "jpg"},
    {ImageFileType::png, "png"},
    {ImageFileType::gif, "gif"},
    {ImageFileType::tif, "tif"},
    {ImageFileType::bmp, "bmp"},
    {ImageFileType::webp, "webp"},
    {ImageFileType::avif, "avif"},
    {ImageFileType::jxl, "jxl"},
}};

}  // namespace

std::string_view ImageFileTypeName(ImageFileType type) {
    for (const auto& [member, name] : kNames) {
        if (member == type) {
            return name;
        }
    }
    return {};
}

std::optional<ImageFileType> ImageFileTypeFromName(std::string_view name) {
    for (const auto& [member, text] : kNames) {
        if (text == name) {
            return member;
        }
    }
    return std::nullopt;
}

}  // namespace Tq::Image
