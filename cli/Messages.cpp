#include "cli/Messages.h"

#include <optional>
#include <string_view>
#include <utility>

#include "libs/common/MessageLanguage.h"

namespace Tq::Application::Cli {

namespace {

// The one place the language is stored, shared by CatalogueLanguage() and SetCatalogueLanguage().
// An empty optional means that nobody has asked for or set a language yet, which differs from a
// language that is set to an empty string. As a static inside a function it is constructed at the
// first call, so code that runs during static initialisation can use it too.
std::optional<std::string>& Language() {
    static std::optional<std::string> language;
    return language;
}

// Marks a text as a key of the catalogue where it is not passed to Tr() directly.
constexpr const char* Marked(const char* english) {
    // The text comes back unchanged; being constexpr, the function lets the tables below stay
    // compile-time constants.
    return english;
}

// Tells the first line of an option from its continuation lines by the indent: two spaces before a
// short switch, six before an option that has only a long name. Continuation lines are indented
// further, so they match neither form, even when their text starts with dashes. A change to the
// help's indents has to be made here as well.
bool OptionHead(std::string_view line) {
    return line.starts_with("  -") || line.starts_with("      --");
}

}  // namespace

// The environment is consulted once and the answer kept, so later changes to it have no effect.
// The reference points at the shared value: a later SetCatalogueLanguage() changes what it shows,
// so copy the string to keep the old one.
const std::string& CatalogueLanguage() {
    if (!Language()) {
        Language() = Tq::Common::MessageLanguage();
    }
    return *Language();
}

// Takes any string without checking it. Everything other than exactly "ja" gives English, so a
// form with a region such as "ja_JP" would not select the Japanese table. Once this has run, the
// environment is no longer consulted.
void SetCatalogueLanguage(std::string language) {
    Language() = std::move(language);
}

// Scans the table from the front and returns the first row whose key is equal in every byte,
// spaces and line breaks included. A different indent or a missing full stop is enough to miss.
// Placeholders such as %1 are left in the result for the caller to fill.
std::string Tr(std::string_view english) {
    if (CatalogueLanguage() == "ja") {
        for (const CatalogueEntry& e : JapaneseCatalogue()) {
            if (english == e.english) {
                return e.translated;
            }
        }
    }
    // Reached in English and also in Japanese when no row has this key.
    return std::string(english);
}

// Translates the pattern first and fills it afterwards, so the key is the text with its
// placeholders and a translation may use them in another order or leave one out.
std::string Tr(std::string_view english, std::initializer_list<std::string_view> args) {
    const std::string text = Tr(english);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The last character has no successor; the NUL stands in for it, so a percent sign at the
        // very end is copied as it is.
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        // The digit becomes an index from 0: '1' gives 0, '3' gives 2. For characters below '1'
        // the value wraps to a huge number, which does no harm because the range test below comes
        // before the index is used.
        const auto n = static_cast<std::size_t>(next - '1');
        // Only one digit is read, so "%10" means %1 followed by a 0. A number beyond the arguments
        // given stays visible in the output, and so does a printf mark such as "%s".
        if (text[i] == '%' && next >= '1' && next <= '9' && n < args.size()) {
            out += *(args.begin() + n);
            // Steps over the digit as well. The argument went straight into `out`, which is not
            // scanned, so placeholders inside a value are not expanded.
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Each block is a verbatim stretch of the text without its last newline, and the blocks come in
// the order of the text. TranslatedHelp() depends on both: it searches for the blocks one after
// another, and their exact bytes are the catalogue's keys.
std::vector<std::string> HelpBlocks(const std::string& english) {
    // Paragraphs end at blank lines; within one, each option head starts a block.
    std::vector<std::string> blocks;
    std::string block;
    // Ends the current block, if there is one. Several blank lines in a row, or a blank line right
    // before an option, therefore give no empty blocks.
    const auto flush = [&] {
        if (!block.empty()) {
            block.pop_back();  // the last newline belongs to the layout, not the block
            blocks.push_back(block);
            block.clear();
        }
    };
    std::size_t start = 0;
    while (start < english.size()) {
        std::size_t end = english.find('\n', start);
        // The last line may lack its newline; it then runs to the end of the text.
        if (end == std::string::npos) {
            end = english.size();
        }
        const std::string_view line(english.data() + start, end - start);
        // The flush comes before the line is added, so an option head opens the new block and does
        // not close the old one. A heading directly above its first option becomes a block of its
        // own in this way.
        if (line.empty() || OptionHead(line)) {
            flush();
        }
        // Blank lines only separate and are not stored in a block.
        if (!line.empty()) {
            block.append(line).push_back('\n');
        }
        // After a last line without a newline this is one past the size, which ends the loop.
        start = end + 1;
    }
    // The last block has no blank line or option head after it to end it.
    flush();
    return blocks;
}

// Works on a copy of the help and swaps the blocks one at a time. A block without an entry is
// replaced by itself, so a help text with one new option shows that option in English among the
// translated ones.
std::string TranslatedHelp(const std::string& english) {
    if (CatalogueLanguage() != "ja") {
        return english;
    }
    std::string out = english;
    // Each block replaced where it stands, so the blank lines between them stay as they are.
    std::size_t from = 0;
    for (const std::string& block : HelpBlocks(english)) {
        // The search goes forward only, from the end of the previous block, so it cannot hit text
        // that is already translated or an earlier passage with the same words.
        const std::size_t at = out.find(block, from);
        if (at == std::string::npos) {
            continue;
        }
        const std::string translated = Tr(block);
        out.replace(at, block.size(), translated);
        // Moves on by the length of the translation, not of the English block, since the two
        // differ in bytes and `out` now holds the translation.
        from = at + translated.size();
    }
    return out;
}

}  // namespace Tq::Application::Cli
