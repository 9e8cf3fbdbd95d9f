#include "libs/common/MessageLanguage.h"

#include <cstdlib>
#include <string_view>

namespace Tq::Common {

namespace {

bool Set(const char* value) {
    return value != nullptr && *value != '\0';
}

// "ja_JP.UTF-8@modifier" gives "ja"; "C", "POSIX" and "C.UTF-8" give "" (no translation).
std::string LanguageOf(std::string_view locale) {
    const std::size_t end = locale.find_first_of("_.@");
    const std::string_view code = locale.substr(0, end);
    if (code.empty() || code == "C" || code == "POSIX") {
        return {};
    }
    return std::string(code);
}

}  // namespace

std::string MessageLanguage(const char* language, const char* lcAll, const char* lcMessages,
                            const char* lang) {
    const char* locale = Set(lcAll) ? lcAll : Set(lcMessages) ? lcMessages : lang;
    const std::string fromLocale = Set(locale) ? LanguageOf(locale) : std::string();
    if (fromLocale.empty()) {
        return {};  // gettext ignores LANGUAGE under the C locale
    }
    if (Set(language)) {
        // A list such as "ja:en": its first entry.
        const std::string_view list(language);
        const std::string first = LanguageOf(list.substr(0, list.find(':')));
        if (!first.empty()) {
            return first;
        }
    }
    return fromLocale;
}

std::string MessageLanguage() {
    return MessageLanguage(std::getenv("LANGUAGE"), std::getenv("LC_ALL"),
                           std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

}  // namespace Tq::Common
