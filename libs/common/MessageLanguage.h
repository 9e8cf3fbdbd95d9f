#pragma once

#include <string>

namespace Tq::Common {

// The language of the program's messages, as gettext picks it: the first of LANGUAGE, LC_ALL,
// LC_MESSAGES, LANG that is set and not empty; LANGUAGE counts only when the locale (LC_ALL,
// LC_MESSAGES or LANG) is not "C" or "POSIX", so LC_ALL=C always gives English. The result is
// the bare language code ("ja" for "ja_JP.UTF-8", "ja:en" or "ja_JP@modifier"), or "" for the
// untranslated English texts. The formatting culture (the manual's choice) is another matter.
std::string MessageLanguage();

// The same rule over given values, for tests; a null pointer is an unset variable.
std::string MessageLanguage(const char* language, const char* lcAll, const char* lcMessages,
                            const char* lang);

}  // namespace Tq::Common
