#pragma once

// lumora-batch's options, one row each: the parser, --help, the bash completion and the option
// sections of both manual pages are all made from these rows (the last two at build time, by
// lumora-batch-docs), so an option is added by adding its row.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/CommandLine.h"

namespace Tq::Application::Cli {

// The headings of --help, in their order.
enum class OptionGroup { inputs, enhancement, outputFiles, cameraRaw, running };

// What the completion offers for the option's value.
enum class Offer {
    nothing,  // a switch: the next word is completed as any other
    stop,     // --help, --version: nothing follows
    folders,
    files,
    cores,  // 1 to the number of cores
    words,  // OptionRow::words
};

// Applies the option's value (empty for a switch) to `options`; returns the refusal, one line,
// or an empty text when it was taken. Bounds of the settings EnhanceConfig holds are checked
// with the others once every option is read.
using ApplyOption = std::string (*)(BatchOptions& options, std::string_view value);

struct OptionRow {
    std::string longName{};  // without "--"; also the key of the row's translations
    char shortName = '\0';
    std::string value{};  // the value as the help names it ("N", "auto|8|16"); empty for a switch
    OptionGroup group = OptionGroup::inputs;
    // The help, English, its lines apart with '\n' (the layout indents them); %1, %2... stand
    // for `args`, so that no translation spells out a bound or a default.
    std::string help{};
    std::vector<std::string> args{};
    // The English manual page's entry after its ".TP" (roff; %1... as in `help`).
    std::string manual{};
    Offer offer = Offer::nothing;
    std::string words{};  // Offer::words: the values offered, apart with blanks
    ApplyOption apply{};  // empty for --help and --version, which the parser answers
};

// Every option, in the order of --help.
std::span<const OptionRow> OptionTable();

// "  -j, --jobs N" or "      --from INDIR": the row's head in the help.
std::string OptionHead(const OptionRow& row);

// The row's help in the language of the messages (English where the catalogue has none), its
// lines apart with '\n', the arguments filled in.
std::string OptionHelp(const OptionRow& row);

// The heading of a group in the help ("Inputs and outputs:"), in the language of the messages.
std::string GroupHeading(OptionGroup group);

// The help's option sections: each group's heading and its rows laid out as --help shows them.
std::string OptionsHelp();

// The option sections of the manual pages and the bash completion's case arms and option words.
// English entries are the rows' own; Japanese ones are made from the Japanese help.
std::string ManualOptions(bool japanese);
std::string CompletionCases();
std::string CompletionWords();

// `text` with %1, %2... replaced by `args` in one pass (as Tr does).
std::string FillArgs(std::string_view text, std::span<const std::string> args);

}  // namespace Tq::Application::Cli
