#pragma once

// The failures of image files: every one names the file. Internal to libs/image.

#include <string>
#include <string_view>

#include "libs/common/Failure.h"

namespace Tq::Image::Detail {

using FileReason = Tq::Common::Reason;

// "Cannot read \"<path>\": <reason>." as a Tq::Common::TqException carrying the failure.
[[noreturn]] void ThrowRead(const std::string& path, const Tq::Common::Failure& reason);
[[noreturn]] void ThrowRead(const std::string& path, FileReason reason);
// A reason known only in English words (a codec's rarer complaints).
[[noreturn]] void ThrowRead(const std::string& path, std::string_view reason);
// "Cannot write \"<path>\": <reason>." likewise.
[[noreturn]] void ThrowWrite(const std::string& path, const Tq::Common::Failure& reason);
[[noreturn]] void ThrowWrite(const std::string& path, FileReason reason);
[[noreturn]] void ThrowWrite(const std::string& path, std::string_view reason);
// The reason for an errno value: one of the codes, or the system's words.
Tq::Common::Failure ErrnoReason(int error);

}  // namespace Tq::Image::Detail
