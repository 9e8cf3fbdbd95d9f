// The format table against what is derived from it by hand: the desktop entry's media types
// and the bash completion's words, which are data files, not code.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "libs/image/Formats.h"

namespace {

using Tq::Image::Format;
using Tq::Image::ImageFileType;
using Tq::Image::kFormats;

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
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return upper;
}

// The words of the first match of `pattern`'s group 1, split at any of `separators`.
std::vector<std::string> Words(const std::string& text, const std::string& pattern,
                               const std::string& separators) {
    std::smatch match;
    EXPECT_TRUE(std::regex_search(text, match, std::regex(pattern))) << pattern;
    std::vector<std::string> words;
    std::string word;
    for (const char c : match.size() > 1 ? match[1].str() : std::string()) {
        if (separators.find(c) != std::string::npos) {
            if (!word.empty()) {
                words.push_back(word);
            }
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) {
        words.push_back(word);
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
                EXPECT_TRUE(owner.emplace(extension, &format).second) << extension;
            }
        }
    }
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
    const std::string entry = ReadSource("data/lumora.desktop");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(entry, match, std::regex("\nMimeType=([^\n]*)")));
    EXPECT_EQ(match[1].str(), expected);
}

TEST(FormatTable, BashCompletionOffersTheTablesFormatsAndExtensions) {
    const std::string script = ReadSource("data/lumora-batch.bash");
    const auto formats =
        Words(script, "--format\\)\\s*COMPREPLY=\\(\\$\\(compgen -W '([^']*)'", " ");
    EXPECT_EQ(formats, Words(Tq::Image::ImageFileTypeNames(" ", " "), "(.*)", " "));

    const auto offered = Words(script, "_filedir '@\\(([^)]*)\\)'", "|");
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
