#pragma once

// The error texts of image files: every failure names the file. Internal to libs/image.

#include <string>
#include <string_view>

namespace Tq::Image::Detail {

// "Cannot read \"<path>\": <reason>." as a Tq::Common::TqException.
[[noreturn]] void ThrowRead(const std::string& path, std::string_view reason);
// "Cannot write \"<path>\": <reason>." as a Tq::Common::TqException.
[[noreturn]] void ThrowWrite(const std::string& path, std::string_view reason);
// A short reason for an errno value, in the words of the messages above.
std::string ErrnoReason(int error);

}  // namespace Tq::Image::Detail
