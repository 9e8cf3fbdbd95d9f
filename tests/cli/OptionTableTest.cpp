// The option table against everything made from it: the parser, --help in both languages, the
// manual pages and the completion written at build time. A row that is missing somewhere, or a
// translation that spells out a bound instead of taking it from the row, fails here.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/Messages.h"
#include "cli/Options.h"
#include "tests/cli/CliSupport.h"

namespace {

using namespace Tq::Application::Cli;
namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The %1, %2... a text uses.
std::set<char> Placeholders(std::string_view text) {
    std::set<char> used;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '%' && text[i + 1] >= '1' && text[i + 1] <= '9') {
            used.insert(text[i + 1]);
        }
    }
    return used;
}

std::string Roff(std::string_view text) {
    std::string out;
    for (const char c : text) {
        out += c == '-' ? std::string("\\-") : std::string(1, c);
    }
    return out;
}

// The first Japanese character of the row's help as the manual shows it: "処\:".
std::string JapaneseParagraphStart(const OptionRow& row) {
    const std::string help = OptionHelp(row);
    std::size_t at = 0;
    while (at < help.size() && static_cast<unsigned char>(help[at]) < 0x80) {
        ++at;
    }
    std::size_t end = at + 1;
    while (end < help.size() && (static_cast<unsigned char>(help[end]) & 0xC0) == 0x80) {
        ++end;
    }
    return Roff(help.substr(0, at)) + help.substr(at, end - at) + "\\:";
}

// A language for the length of a test.
struct Language {
    explicit Language(std::string language) : before(CatalogueLanguage()) {
        SetCatalogueLanguage(std::move(language));
    }
    ~Language() { SetCatalogueLanguage(before); }
    std::string before;
};

TEST(OptionTable, EveryRowIsComplete) {
    std::set<std::string> longNames;
    std::set<char> shortNames;
    for (const OptionRow& row : OptionTable()) {
        SCOPED_TRACE(row.longName);
        EXPECT_TRUE(longNames.insert(row.longName).second) << "two rows of one name";
        if (row.shortName != '\0') {
            EXPECT_TRUE(shortNames.insert(row.shortName).second) << "two rows of one letter";
        }
        EXPECT_FALSE(row.help.empty());
        EXPECT_TRUE(row.manual.find(Roff("--" + row.longName)) != std::string::npos)
            << "the manual's entry does not name the option";
        // Every %N stands for an argument, and every argument is shown somewhere.
        std::set<char> used = Placeholders(row.help);
        const std::set<char> inManual = Placeholders(row.manual);
        used.insert(inManual.begin(), inManual.end());
        std::set<char> given;
        for (std::size_t i = 0; i < row.args.size(); ++i) {
            given.insert(static_cast<char>('1' + i));
        }
        EXPECT_EQ(used, given);
        const bool answered = row.longName == "help" || row.longName == "version";
        EXPECT_EQ(row.apply == nullptr, answered);
        // A value is always completed by something; a switch never takes the next word.
        if (row.value.empty()) {
            EXPECT_TRUE(row.offer == Offer::nothing || row.offer == Offer::stop);
        } else {
            EXPECT_TRUE(row.offer != Offer::nothing && row.offer != Offer::stop);
        }
        EXPECT_EQ(row.offer == Offer::words, !row.words.empty());
    }
}

// The Japanese help is keyed by the row, takes the row's numbers, and names no option that is
// gone.
TEST(OptionTable, JapaneseTakesTheRowsArguments) {
    std::set<std::string> rows;
    for (const OptionRow& row : OptionTable()) {
        rows.insert(row.longName);
        SCOPED_TRACE(row.longName);
        const char* japanese = JapaneseOptionHelp(row.longName);
        ASSERT_NE(japanese, nullptr) << "no Japanese help";
        EXPECT_EQ(Placeholders(japanese), Placeholders(row.help));
        EXPECT_EQ(std::string(japanese).find(FillArgs(row.help, row.args)), std::string::npos);
    }
    for (const OptionText& text : JapaneseOptionTexts()) {
        EXPECT_TRUE(rows.count(text.longName)) << "Japanese for no option: " << text.longName;
    }
}

// --help shows each row at its head, in both languages.
TEST(OptionTable, HelpShowsEveryRow) {
    for (const std::string language : {"", "ja"}) {
        const Language in(language);
        const std::string help = UsageText();
        for (const OptionRow& row : OptionTable()) {
            SCOPED_TRACE(row.longName + " " + language);
            const std::string head = OptionHead(row);
            const std::size_t at = help.find("\n" + head);
            ASSERT_NE(at, std::string::npos);
            const std::string text = OptionHelp(row);
            const std::string firstLine = text.substr(0, text.find('\n'));
            EXPECT_NE(help.find(firstLine, at), std::string::npos);
        }
    }
}

// The parser knows every row by its long name and its short one, and tells a switch given a
// value and a value option given none.
TEST(OptionTable, ParserTakesEveryRow) {
    for (const OptionRow& row : OptionTable()) {
        SCOPED_TRACE(row.longName);
        std::vector<std::string> names{"--" + row.longName};
        if (row.shortName != '\0') {
            names.push_back(std::string("-") + row.shortName);
        }
        for (const std::string& name : names) {
            std::vector<std::string> args{"in.png", "-o", "out.png"};
            if (row.value.empty()) {
                args.insert(args.begin(), name);
            } else {
                args.push_back(name);  // last: its value is missing
            }
            const ParseResult result = ParseArguments(args);
            if (row.longName == "help") {
                EXPECT_TRUE(std::holds_alternative<ShowHelp>(result));
            } else if (row.longName == "version") {
                EXPECT_TRUE(std::holds_alternative<ShowVersion>(result));
            } else if (row.value.empty()) {
                // Accepted, or refused for the combination, never as unknown.
                if (const auto* error = std::get_if<UsageError>(&result)) {
                    EXPECT_EQ(error->message.find("unknown option"), std::string::npos)
                        << error->message;
                }
            } else {
                const auto* error = std::get_if<UsageError>(&result);
                ASSERT_NE(error, nullptr);
                EXPECT_NE(error->message.find("needs a value"), std::string::npos)
                    << error->message;
            }
        }
        if (row.value.empty() && row.apply != nullptr) {
            const ParseResult given = ParseArguments(
                std::vector<std::string>{"--" + row.longName + "=yes", "in.png", "-o", "o.png"});
            const auto* error = std::get_if<UsageError>(&given);
            ASSERT_NE(error, nullptr);
            EXPECT_NE(error->message.find("takes no value"), std::string::npos) << error->message;
        }
    }
}

// What the build wrote from the table: each manual page has an entry for every row, the
// Japanese one in Japanese, and the completion offers every name and every value list.
TEST(OptionTable, BuiltManualsAndCompletionHoldEveryRow) {
    const fs::path data = LUMORA_DATA_BUILD_DIR;
    const std::string english = ReadFile(data / "man" / "lumora-batch.1");
    const std::string japanese = ReadFile(data / "man" / "ja" / "lumora-batch.1");
    const std::string completion = ReadFile(data / "lumora-batch.bash");
    ASSERT_FALSE(english.empty());
    ASSERT_FALSE(japanese.empty());
    ASSERT_FALSE(completion.empty());
    for (const std::string& text : {english, japanese, completion}) {
        EXPECT_EQ(text.find("@OPTIONS@"), std::string::npos);
        EXPECT_EQ(text.find("@COMPLETION_"), std::string::npos);
        EXPECT_EQ(text.find("@PROJECT_VERSION@"), std::string::npos);
    }
    std::set<std::string> offered;
    {
        const std::size_t from = completion.find("compgen -W '--") + 12;
        std::istringstream words(completion.substr(from, completion.find('\'', from) - from));
        for (std::string word; words >> word;) {
            offered.insert(word);
        }
    }
    const Language in("ja");
    for (const OptionRow& row : OptionTable()) {
        SCOPED_TRACE(row.longName);
        std::vector<std::string> args;
        for (const std::string& arg : row.args) {
            args.push_back(Roff(arg));
        }
        EXPECT_NE(english.find(".TP\n" + FillArgs(row.manual, args) + "\n"), std::string::npos);
        const std::string head = OptionHead(row);
        const std::string name = Roff(head.substr(head.find_first_not_of(' ')));
        const std::string entry = name.find(' ') != std::string::npos
                                      ? ".TP\n.B \"" + name + "\"\n" + JapaneseParagraphStart(row)
                                      : ".TP\n.B " + name + "\n" + JapaneseParagraphStart(row);
        EXPECT_NE(japanese.find(entry), std::string::npos) << entry;
        EXPECT_TRUE(offered.count("--" + row.longName));
        if (row.shortName != '\0') {
            EXPECT_TRUE(offered.count(std::string("-") + row.shortName));
        }
        if (row.offer == Offer::words) {
            EXPECT_NE(completion.find("compgen -W '" + row.words + "'"), std::string::npos);
        }
    }
}

}  // namespace
