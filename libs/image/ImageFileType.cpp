/*
 * Turns output formats into their names and back through one table, kNames, with the alias lookup
 * lowering its input and falling back on the exact lookup for whatever is no alias.
 */
#include "libs/image/ImageFileType.h"

#include <array>
#include <cctype>
#include <string>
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

// A value outside the table gives an empty view. The views point at literals, so they stay valid.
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

std::optional<ImageFileType> ImageFileTypeFromAlias(std::string_view name) {
    static constexpr std::pair<std::string_view, ImageFileType> aliases[] = {
        {"jpeg", ImageFileType::jpg}, {"jpe", ImageFileType::jpg}, {"tiff", ImageFileType::tif}};
    std::string lower(name);
    // "TIFF" becomes "tiff" and matches an alias; "Png" becomes "png" and is found by
    // ImageFileTypeFromName. The cast matters because std::tolower is undefined for negative char
    // values.
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    for (const auto& [alias, type] : aliases) {
        if (alias == lower) {
            return type;
        }
    }
    return ImageFileTypeFromName(lower);
}

}  // namespace Tq::Image
