// The format table against what is derived from it by hand: the desktop entry's media types
// and the bash completion's words, which are data files, not code.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "libs/image/Formats.h"

namespace {

using Tq::Image::Format;
using Tq::Image::ImageFileType;
using Tq::Image::kFormats;

// Checks the format table for consistency with itself, then against two hand-kept data files read
// as text from the source tree. The helpers cut a span out of such a file and split it into words;
// they do not parse the desktop or shell syntax, so they depend on the exact wording around the
// lists. A format or extension added to the table can fail here until the data files follow.
std::string ReadSource(const std::string& relative) {
    std::ifstream in(std::string(LUMORA_SOURCE_DIR) + "/" + relative);
    EXPECT_TRUE(in) << relative;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Upper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        // The cast to unsigned char matters: toupper is undefined for a negative char.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return upper;
}

// The text between the first `open` after `after` and the next `close`.
std::string Between(const std::string& text, const std::string& after, const std::string& open,
                    const std::string& close) {
    const auto at = text.find(after);
    EXPECT_NE(at, std::string::npos) << after;
    // The search starts at `after` itself, so `open` may be part of it: with "\nMimeType=" and
    // "=", the span starts right behind that same equals sign.
    const auto start = text.find(open, at == std::string::npos ? 0 : at);
    EXPECT_NE(start, std::string::npos) << open;
    if (at == std::string::npos || start == std::string::npos) {
        return {};
    }
    const auto from = start + open.size();
    // Without a closing mark find gives npos, and substr then takes the rest of the text.
    return text.substr(from, text.find(close, from) - from);
}

// `text` split at any of `separators`.
std::vector<std::string> Words(const std::string& text, const std::string& separators) {
    std::vector<std::string> words;
    std::string word;
    // The extra separator at the end flushes the last word. `separators` must not be empty, as its
    // first character is used.
    for (const char c : text + separators.front()) {
        if (separators.find(c) != std::string::npos) {
            // Adjacent, leading and trailing separators yield no empty words.
            if (!word.empty()) {
                words.push_back(word);
            }
            word.clear();
        } else {
            word += c;
        }
    }
    return words;
}

TEST(FormatTable, EveryTypeHasOneRowWhoseNameIsItsFirstExtension) {
    // Outputs are named base.NAME and the save dialog tells the format from the extension: the
    // name must be an extension of its own row and of no other.
    for (const ImageFileType type : Tq::Image::kImageFileTypes) {
        const auto rows = std::count_if(std::begin(kFormats), std::end(kFormats),
                                        [&](const Format& f) { return f.type == type; });
        EXPECT_EQ(rows, 1) << static_cast<int>(type);
        const Format* format = Tq::Image::FormatOf(type);
        // Fatal, as the lines below dereference the row.
        ASSERT_NE(format, nullptr);
        ASSERT_FALSE(format->extensions.empty());
        EXPECT_EQ(format->extensions.front(), format->name);
        EXPECT_NE(format->encode, nullptr) << format->name;
        EXPECT_EQ(Tq::Image::ImageFileTypeFromName(format->name), type);
    }
}

TEST(FormatTable, NoExtensionOrAliasBelongsToTwoFormats) {
    std::map<std::string_view, const Format*> owner;
    for (const Format& format : kFormats) {
        for (const auto& list : {format.extensions, format.otherExtensions}) {
            for (const std::string_view extension : list) {
                // emplace refuses a key that is already there, so an extension listed twice fails
                // even within one row.
                EXPECT_TRUE(owner.emplace(extension, &format).second) << extension;
            }
        }
    }
    // A second pass, so that an alias is checked against the extensions of later rows too. An
    // alias may equal an extension of its own format or of none.
    for (const Format& format : kFormats) {
        for (const std::string_view alias : format.aliases) {
            const auto found = owner.find(alias);
            EXPECT_TRUE(found == owner.end() || found->second == &format) << alias;
        }
    }
}

TEST(FormatTable, DesktopEntryListsTheTablesMediaTypes) {
    std::string expected;
    for (const Format& format : kFormats) {
        for (const std::string_view type : format.mimeTypes) {
            expected += std::string(type) + ";";
        }
    }
    // The strings are compared whole, so order and the semicolon after the last type count. The
    // leading newline ties the key to the start of a line.
    EXPECT_EQ(Between(ReadSource("data/lumora.desktop"), "\nMimeType=", "=", "\n"), expected);
}

TEST(FormatTable, BashCompletionOffersTheTablesFormatsAndExtensions) {
    // The --format values are written into the script from the option table, at build time.
    const std::string script = ReadSource("data/lumora-batch.bash.in");

    const auto offered = Words(Between(script, "_filedir '@(", "(", ")'"), "|");
    const std::set<std::string> words(offered.begin(), offered.end());
    std::set<std::string> known;
    for (const Format& format : kFormats) {
        for (const auto& list : {format.extensions, format.otherExtensions}) {
            for (const std::string_view extension : list) {
                known.insert(std::string(extension));
                known.insert(Upper(extension));
                // Every format but camera raw, whose list is LibRaw's long tail, in both cases.
                if (format.type || !format.otherExtensions.empty()) {
                    EXPECT_TRUE(words.count(std::string(extension))) << extension;
                    EXPECT_TRUE(words.count(Upper(extension))) << extension;
                }
            }
        }
    }
    for (const std::string& word : words) {
        EXPECT_TRUE(known.count(word)) << word << " is offered but no format reads it";
    }
}

}  // namespace
