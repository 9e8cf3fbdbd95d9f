#pragma once

#include <QString>

namespace Tq::Image {

// The failure texts of the Qt-free libraries (the coded texts such as "2:Failed to load the
// image file:" and "Cannot read \"...\": reason.") in the language of the installed translator.
// Known pieces are replaced wherever they stand, so a text that names a file first or chains two
// coded texts comes out whole; an unknown reason stays as it is. Without a translator the text
// is returned unchanged.
QString TranslatedMessage(const QString& text);

// The translated reason of an image library text "Cannot read|write "<path>": <reason>." that
// names `path` itself; empty for any other text. For lines that already name the file.
QString TranslatedReasonAbout(const QString& text, const QString& path);

}  // namespace Tq::Image
