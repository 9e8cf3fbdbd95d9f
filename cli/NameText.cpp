/*
 * Turns arbitrary bytes into text that can be read back: a JSON string, a base64 copy or one
 * escaped line. A single scanner decides where a well-formed UTF-8 sequence ends; the validity
 * check and the JSON writer both step through the text with it, so they agree on which bytes are
 * bad. The JSON and one-line writers share one escaper for control characters and differ in its
 * numeric form. No state is kept between calls.
 */
#include "cli/NameText.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace Tq::Application::Cli {

namespace {

// The length of the well-formed UTF-8 sequence at s[i], or 0.
std::size_t SequenceLength(std::string_view s, std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        return 1;
    }
    // Bytes 0x80 to 0xC1 and 0xF5 upwards give 0: they are continuation bytes, leads that could
    // only begin an overlong two-byte form, or leads past U+10FFFF.
    const std::size_t length = c >= 0xF0 && c < 0xF5   ? 4
                               : c >= 0xE0 && c < 0xF0 ? 3
                               : c >= 0xC2 && c < 0xE0 ? 2
                                                       : 0;
    if (length == 0 || i + length > s.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
            return 0;
        }
    }
    // s[i + 1] exists here: length is at least 2 and was checked against the end of the text.
    const auto c1 = static_cast<unsigned char>(s[i + 1]);
    // Overlong three- and four-byte forms, surrogates, and values past U+10FFFF.
    if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0) || (c == 0xF0 && c1 < 0x90) ||
        (c == 0xF4 && c1 >= 0x90)) {
        return 0;
    }
    return length;
}

// Appends the escape of a control character: \n, \t and \r by name, the others by number, as
// JSON writes them (\u00XX) or as a one-line text does (\xXX). False for any other character.
bool AppendControlEscape(std::string& out, unsigned char c, bool json) {
    switch (c) {
        case '\n':
            out += "\\n";
            return true;
        case '\t':
            out += "\\t";
            return true;
        case '\r':
            out += "\\r";
            return true;
        default:
            break;
    }
    if (c >= 0x20 && c != 0x7f) {
        return false;
    }
    char buffer[8];
    std::snprintf(buffer, sizeof(buffer), json ? "\\u%04x" : "\\x%02x", static_cast<unsigned>(c));
    out += buffer;
    return true;
}

}  // namespace

bool IsUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t length = SequenceLength(s, i);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

std::string JsonString(std::string_view s) {
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t length = SequenceLength(s, i);
        if (length == 0) {
            out += "\xEF\xBF\xBD";  // U+FFFD
            // Steps over one byte only, so that a valid character straight after a bad byte is
            // still found.
            ++i;
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (!AppendControlEscape(out, c, true)) {
            out.append(s.substr(i, length));
        }
        i += length;
    }
    out += '"';
    return out;
}

std::string JsonName(std::string_view key, std::string_view name) {
    std::string out;
    // The key is written as it stands, without escaping, so it must hold no quote, backslash or
    // control character.
    out.append(1, '"').append(key).append("\":").append(JsonString(name));
    if (!IsUtf8(name)) {
        out.append(",\"").append(key).append("_bytes\":\"").append(Base64(name)).append(1, '"');
    }
    return out;
}

std::string Base64(std::string_view bytes) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        uint32_t v = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            v = v << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        }
        for (std::size_t k = 0; k < 4; ++k) {
            // For the single byte 0x4D, n is 1 and v is 0x4D0000: the digits are 19 (T) and 16
            // (Q), and k = 2 and 3 give padding, so the result is TQ==.
            out += k <= n ? kDigits[(v >> (18 - 6 * k)) & 63] : '=';
        }
    }
    return out;
}

std::string OneLine(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\\') {
            out += "\\\\";
        } else if (!AppendControlEscape(out, c, false)) {
            out += ch;
        }
    }
    return out;
}

}  // namespace Tq::Application::Cli
