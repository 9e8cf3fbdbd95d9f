#pragma once

// How file names, which may hold any byte but '/' and NUL, are written where a reader must get
// them back exactly: in JSON, and in the one-line messages on stderr.

#include <string>
#include <string_view>

namespace Tq::Application::Cli {

// True when `s` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool IsUtf8(std::string_view s);

// A JSON string (quotes included) that stays valid UTF-8: quote, backslash and control
// characters escaped the standard way, each byte of an ill-formed sequence replaced by U+FFFD.
std::string JsonString(std::string_view s);

// `"key":"name"`, and when `name` is not valid UTF-8 also `,"key_bytes":"<base64>"` with its
// exact bytes (RFC 4648 base64 with padding), since the string then lost some of them.
std::string JsonName(std::string_view key, std::string_view name);

// RFC 4648 base64 with padding.
std::string Base64(std::string_view bytes);

// `text` made safe for one line of stderr: a backslash becomes "\\", a control character (below
// 0x20, and 0x7f) "\n", "\t", "\r" or "\xNN"; every other byte is kept. Unambiguous: each
// backslash in the result starts an escape.
std::string OneLine(std::string_view text);

}  // namespace Tq::Application::Cli
