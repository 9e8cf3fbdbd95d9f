#pragma once

#include <QString>
#include <string>

#include "libs/common/Failure.h"

namespace Tq::Image {

// A failure (libs/common/Failure.h) in the words of the installed translator, from the window's
// table keyed by code: the engine's steps keep the numbers their message boxes show
// ("3:Failed to make the intensity image:5:The brightness is constant."). A reason without a
// code, or one the window has no words for, stays English. Without a translator the text is
// the library's English.
QString TranslatedMessage(const Tq::Common::Failure& failure);

// The translated reason of a failure to read or write `path` itself (its cause alone); empty
// for any other failure. For lines that already name the file.
QString TranslatedReasonAbout(const Tq::Common::Failure& failure, const std::string& path);

// The translated reason of an image library text "Cannot read|write "<path>": <reason>." that
// names `path` itself; empty for any other text. For lines that already name the file.
QString TranslatedReasonAbout(const QString& text, const QString& path);

}  // namespace Tq::Image
