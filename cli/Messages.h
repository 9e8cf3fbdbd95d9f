#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Tq::Application::Cli {

// lumora-batch's one small catalogue: its texts in the language of the messages
// (Tq::Common::MessageLanguage(): LANGUAGE, LC_ALL, LC_MESSAGES, LANG), looked up by their
// English text, which is the key. A text with no entry is shown in English, so the English
// output never changes. Only Japanese ("ja") has a table.

struct CatalogueEntry {
    const char* english;
    const char* translated;
};

// The Japanese table, for the check that every key has an entry.
std::span<const CatalogueEntry> JapaneseCatalogue();

// An option's help in one language, keyed by the option's long name (cli/Options.h).
struct OptionText {
    const char* longName;
    const char* help;
};
std::span<const OptionText> JapaneseOptionTexts();
// The Japanese help of the option, or nullptr.
const char* JapaneseOptionHelp(std::string_view longName);

// The language in use: from the environment at first use, or as set for a test ("" English).
const std::string& CatalogueLanguage();
void SetCatalogueLanguage(std::string language);

// `english` in the language in use.
std::string Tr(std::string_view english);

// `english` in the language in use, with %1, %2... replaced by `args` in one pass (a value that
// holds "%1" stays as it is).
std::string Tr(std::string_view english, std::initializer_list<std::string_view> args);

// The help text, translated block by block: a paragraph, a heading, or one option with its
// continuation lines. The English blocks are the keys.
std::string TranslatedHelp(const std::string& english);

// The keys of TranslatedHelp: the blocks of the English help.
std::vector<std::string> HelpBlocks(const std::string& english);

}  // namespace Tq::Application::Cli
