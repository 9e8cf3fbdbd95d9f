/*
 * Parses the command line into BatchOptions, or into a request for help or the version, or a usage
 * error, and builds the --help text. ParseArguments drives getopt_long with tables derived once
 * from OptionTable, so an option's row decides its names, whether it takes a value and how it is
 * applied. Single values are checked as they are applied; the rules between options and the bounds
 * of the enhancement settings wait until the arguments are used up. The first error ends the
 * parsing and is returned as one message. getopt_long works through global variables, so two
 * threads must not parse at the same time.
 */
#include "cli/CommandLine.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "batch/pipeline/BatchJob.h"
#include "cli/Messages.h"
#include "cli/Options.h"
#include "cli/Values.h"

namespace Tq::Application::Cli {

namespace fs = std::filesystem;
using Tq::Image::ImageFileType;

namespace {

// Names the option behind the first EnhanceConfig check that fails, with its bounds.
std::string BoundsMessage(const EnhanceConfig& c) {
    const Range limits = c.Limits();
    const Range gammaLimits = c.GammaLimits();
    // There is no default label, so a compiler that warns about unhandled enumerators points here
    // when a ConfigCheck is added.
    switch (c.FirstFailedCheck()) {
        case ConfigCheck::passed:
            break;
        case ConfigCheck::method:
            return Tr("--method holds an unknown method");
        case ConfigCheck::outputType:
            return Tr("--output-range holds an unknown kind of range");
        case ConfigCheck::lowerLimit:
            return Tr("--output-range LOWER %1 is out of bounds: %2",
                      {Number(limits.Lower()), BoundsText(EnhanceConfig::lowerLimitRange)});
        case ConfigCheck::upperLimit:
            return Tr("--output-range UPPER %1 is out of bounds: %2",
                      {Number(limits.Upper()), BoundsText(EnhanceConfig::upperLimitRange)});
        case ConfigCheck::limitsOrder:
            return Tr("--output-range LOWER must be less than UPPER, not %1:%2",
                      {Number(limits.Lower()), Number(limits.Upper())});
        case ConfigCheck::gamma:
            return Tr("--gamma %1 is out of bounds: %2",
                      {Number(c.Gamma()), BoundsText(EnhanceConfig::gammaRange)});
        case ConfigCheck::gammaLowerLimit:
            return Tr(
                "--gamma-limits LOWER %1 is out of bounds: %2",
                {Number(gammaLimits.Lower()), BoundsText(EnhanceConfig::gammaLowerLimitRange)});
        case ConfigCheck::gammaUpperLimit:
            return Tr(
                "--gamma-limits UPPER %1 is out of bounds: %2",
                {Number(gammaLimits.Upper()), BoundsText(EnhanceConfig::gammaUpperLimitRange)});
        case ConfigCheck::gammaLimitsOrder:
            return Tr("--gamma-limits LOWER must be less than UPPER, not %1:%2",
                      {Number(gammaLimits.Lower()), Number(gammaLimits.Upper())});
        case ConfigCheck::strength:
            return Tr("--strength %1 is out of bounds: %2",
                      {Number(c.Strength()), BoundsText(EnhanceConfig::strengthRange)});
        case ConfigCheck::contrastLimit:
            return Tr("--contrast-limit %1 is out of bounds: %2",
                      {Number(c.ContrastLimit()), BoundsText(EnhanceConfig::contrastLimitRange)});
        case ConfigCheck::tiles:
            return Tr("--tiles %1x%2 is out of bounds: each count %3",
                      {Number(c.Tiles().columns), Number(c.Tiles().rows),
                       BoundsText(EnhanceConfig::tileCountRange)});
    }
    // Reached for ConfigCheck::passed and for a value outside the enumerators, so that the caller
    // still gets a message.
    return Tr("the settings are out of bounds");
}

// The option table as getopt_long wants it: a row's code is its short name, or above any
// character for a long-only one.
struct GetoptTable {
    // The names are pointers into the rows' own strings, so the rows of OptionTable must stay in
    // place as long as this table is used.
    std::vector<option> longOptions;
    std::string shortOptions;
    // Null where no option has the code.
    std::vector<const OptionRow*> rowOfCode;  // by code
};

// Built on the first call and shared from then on.
const GetoptTable& Getopt() {
    static const GetoptTable table = [] {
        GetoptTable t;
        // '-' first: inputs come back in place as code 1, so their order and places never
        // depend on POSIXLY_CORRECT; then ':' makes a missing value ':' instead of '?'.
        t.shortOptions = "-:";
        const std::span<const OptionRow> rows = OptionTable();
        // Codes 0 to 255 are for short names, and 256 + i for row i without one. A row with 'j'
        // sits at 106 and leaves its slot above 255 null; a long-only row 3 sits at 259.
        t.rowOfCode.assign(256 + rows.size(), nullptr);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const OptionRow& row = rows[i];
            // The cast to unsigned char keeps a character above 127 from becoming a negative
            // index.
            const int code = row.shortName != '\0' ? static_cast<unsigned char>(row.shortName)
                                                   : static_cast<int>(256 + i);
            // With a null flag pointer getopt_long returns the code instead of storing it, so
            // "--jobs" and "-j" come back as the same number.
            t.longOptions.push_back(option{row.longName.c_str(),
                                           row.value.empty() ? no_argument : required_argument,
                                           nullptr, code});
            t.rowOfCode[static_cast<std::size_t>(code)] = &row;
            if (row.shortName != '\0') {
                t.shortOptions += row.shortName;
                // A colon after the letter says that it takes a value: a switch 'r' and then a
                // valued 'j' turn "-:" into "-:rj:".
                t.shortOptions += row.value.empty() ? "" : ":";
            }
        }
        // getopt_long finds the end of the array by this zero entry.
        t.longOptions.push_back(option{nullptr, 0, nullptr, 0});
        return t;
    }();
    return table;
}

// Gives null for a code outside the table as well as for one without an option, so callers need a
// single test.
const OptionRow* RowOf(int code) {
    const auto& rows = Getopt().rowOfCode;
    return code >= 0 && static_cast<std::size_t>(code) < rows.size()
               ? rows[static_cast<std::size_t>(code)]
               : nullptr;
}

// "-c". Built by appending, as Quote is.
std::string ShortName(int code) {
    std::string name = "-";
    name += static_cast<char>(code);
    return name;
}

// "--name" of an option code, for messages.
std::string LongName(int code) {
    const OptionRow* row = RowOf(code);
    return row != nullptr ? "--" + row->longName : ShortName(code);
}

// How the user wrote the option that getopt_long stopped at: "--name" (without "=VALUE") for a
// long option, "-c" for a short one.
std::string WrittenName(const char* argument, int code) {
    // A string_view must not be built from a null pointer, so a missing argument becomes empty
    // text.
    const std::string_view text = argument != nullptr ? argument : "";
    // "--jobs=4" gives "--jobs"; without a '=' find returns npos and substr keeps the whole text.
    if (text.starts_with("--")) {
        return std::string(text.substr(0, text.find('=')));
    }
    // In a cluster the code picks the letter: "-rj" with code 'j' gives "-j". Code 0 means that no
    // letter is known, and the argument is shown as written.
    return code != 0 ? ShortName(code) : std::string(text);
}

// The option (with its "--") that getopt_long could not match: unknown, or a prefix of several.
std::string UnmatchedLong(std::string_view written) {
    // `written` must start with "--": substr throws when the text is shorter than two characters.
    const std::string_view stem = written.substr(2);
    std::vector<std::string> matches;
    for (const OptionRow& row : OptionTable()) {
        if (std::string_view(row.longName).starts_with(stem)) {
            matches.push_back("--" + row.longName);
        }
    }
    // A prefix of just one name is accepted by getopt_long itself, so ambiguity needs two matches.
    // An empty stem, as from "--=x", is a prefix of every name and would list the whole table, so
    // it is reported as unknown.
    if (matches.size() > 1 && !stem.empty()) {
        std::string list;
        for (const auto& m : matches) {
            list += (list.empty() ? "" : ", ") + m;
        }
        return Tr("option %1 is ambiguous: %2", {Quote(written), list});
    }
    return Tr("unknown option %1", {Quote(written)});
}

// The checks that need every option: which inputs go with which output.
std::string CheckCombination(BatchOptions& options) {
    const bool stdinInput =
        std::find(options.inputs.begin(), options.inputs.end(), "-") != options.inputs.end();
    // This branch returns on every path, so the checks below it deal with runs into a folder only.
    if (!options.output.empty()) {
        if (!options.to.empty()) {
            return Tr("-o OUT and --to OUTDIR cannot be used together");
        }
        // --from and --files-from are refused even if they would yield one file, since -o names
        // the output of one INPUT.
        if (!options.from.empty() || !options.filesFrom.empty() || options.inputs.size() != 1) {
            return Tr("-o OUT takes exactly one INPUT file (use --to OUTDIR for more)");
        }
        if (options.output == "-" && !options.formatGiven) {
            return Tr("-o - (standard output) needs --format");
        }
        if (options.output == "-" && options.json) {
            return Tr("-o - and --json would both write to standard output");
        }
        std::error_code ec;
        // The error_code overload does not throw: a path that does not exist or cannot be examined
        // counts as no folder and passes here.
        if (fs::is_directory(options.output, ec)) {
            return Tr("-o %1: a folder; to write into a folder use --to OUTDIR",
                      {Quote(options.output)});
        }
        // "-" does not get this far without --format, as it was refused above.
        if (!options.formatGiven) {
            const std::string extension = fs::path(options.output).extension().string();
            // extension() keeps the dot: "out.png" gives ".png" and looks up "png". The size test
            // rules out "out" (no extension) and "out." (a dot alone).
            const auto type = extension.size() > 1
                                  ? Tq::Image::ImageFileTypeFromAlias(extension.substr(1))
                                  : std::nullopt;
            if (!type) {
                return Tr("-o %1: the format cannot be told from the name; add --format",
                          {Quote(options.output)});
            }
            options.format = *type;
        }
        // The values are compared with their defaults, so an option given with its default cannot
        // be told from an absent one: a shard count of 1 or ClashPolicy::last passes. The first
        // entry spells out std::pair so that the list's type can be deduced.
        for (const auto& [given, name] : {std::pair{options.recursive, "--recursive"},
                                          {!options.base.empty(), "--base"},
                                          {options.shard.count > 1, "--shard"},
                                          {options.onClash != ClashPolicy::last, "--on-clash"}}) {
            if (given) {
                return Tr("%1 does not go with -o OUT (one file)", {name});
            }
        }
        return {};
    }
    if (options.from.empty() && options.inputs.empty() && options.filesFrom.empty()) {
        return Tr("--from INDIR or an INPUT is required");
    }
    if (options.to.empty()) {
        return Tr("--to OUTDIR is required (or -o OUT for one file)");
    }
    if (stdinInput) {
        return Tr("- (standard input) goes with -o OUT only");
    }
    if (options.nulSeparated && options.filesFrom.empty()) {
        return Tr("-0 goes with --files-from");
    }
    return {};
}

}  // namespace

ParseResult ParseArguments(std::span<const std::string> args) {
    BatchOptions options;

    // getopt_long may reorder its array: it gets copies of the pointers, never the caller's.
    std::vector<std::string> own;
    own.reserve(args.size() + 1);
    own.emplace_back(programName);
    own.insert(own.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // Taken only after `own` is complete: growth could move the strings, and the characters of a
    // short string lie inside the string object. `own` must outlive the use of argv.
    for (auto& a : own) {
        argv.push_back(a.data());
    }
    // The array ends with a null pointer, as main's does; argc does not count it.
    argv.push_back(nullptr);
    const int argc = static_cast<int>(own.size());

    // Silences getopt_long's own messages, so that an error is reported only through UsageError.
    opterr = 0;
    optind = 0;  // glibc: start afresh, as for a new argument vector
    for (;;) {
        const GetoptTable& table = Getopt();
        const int code = getopt_long(argc, argv.data(), table.shortOptions.c_str(),
                                     table.longOptions.data(), nullptr);
        // Comes at the end of the arguments or at "--"; optind then stands at the first argument
        // not yet read.
        if (code == -1) {
            break;
        }
        // Once an argument is used up optind points past it, so the one before is the option just
        // read, or its value when that was given apart.
        const char* last =
            optind > 0 && optind <= argc ? argv[static_cast<std::size_t>(optind) - 1] : nullptr;
        if (code == 1) {
            if (*optarg == '\0') {
                return UsageError{Tr("an INPUT is empty")};
            }
            options.inputs.emplace_back(optarg);
            continue;
        }
        if (code == ':') {
            return UsageError{Tr("%1 needs a value", {WrittenName(last, optopt)})};
        }
        if (code == '?') {
            // optopt is 0 for a long option that matched none, the option's code for a switch
            // given a value ("--quiet=yes"), and the character of an unknown short option.
            if (optopt == 0) {
                return UsageError{UnmatchedLong(WrittenName(last, 0))};
            }
            // The message uses the table's name even if the user shortened it: "--qui=yes" is
            // reported as "--quiet".
            if (RowOf(optopt) != nullptr) {
                return UsageError{Tr("%1 takes no value", {LongName(optopt)})};
            }
            return UsageError{Tr("unknown option %1", {Quote(ShortName(optopt))})};
        }
        const OptionRow* row = RowOf(code);
        // The special codes 1, ':' and '?' are dealt with above; this test protects the uses of
        // `row` below.
        if (row == nullptr) {
            return UsageError{Tr("unknown option %1", {Quote(ShortName(code))})};
        }
        // Returns at once, without the checks at the end: "--help --bogus" shows the help, while
        // "--bogus --help" is an error.
        if (row->longName == "help") {
            return ShowHelp{};
        }
        if (row->longName == "version") {
            return ShowVersion{};
        }
        if (row->value.empty()) {
            row->apply(options, {});
            continue;
        }
        // A value given apart that looks like an option was most likely one: "--jobs --quiet".
        if (optarg != nullptr && optarg == last && std::string_view(optarg).starts_with("--")) {
            // The value is at optind - 1 and its option just before it, at optind - 2. Both exist
            // here, as argv[0] is the program name.
            return UsageError{Tr("%1 needs a value",
                                 {WrittenName(argv[static_cast<std::size_t>(optind) - 2], code)})};
        }
        // An empty string means that the value was accepted. Options are applied in the order
        // given, so a repeated one ends with its last value.
        if (std::string error = row->apply(options, optarg != nullptr ? optarg : "");
            !error.empty()) {
            return UsageError{error};
        }
    }
    // Everything after "--" is an input.
    for (int i = optind; i < argc; ++i) {
        const std::string_view input = argv[static_cast<std::size_t>(i)];
        if (input.empty()) {
            return UsageError{Tr("an INPUT is empty")};
        }
        options.inputs.emplace_back(input);
    }

    // Waits until every option is known, since "-o a.png" may come before or after its --format.
    // It also sets options.format from OUT's extension when --format was not given.
    if (std::string error = CheckCombination(options); !error.empty()) {
        return UsageError{error};
    }
    if (!options.config.Assert()) {
        return UsageError{BoundsMessage(options.config)};
    }
    return options;
}

namespace {

// The sidecars as the help shows them, wrapped to the help's width.
std::string SidecarList() {
    std::vector<std::string> words;
    // Extensions get a leading dot, while whole file names are shown as they are.
    for (const auto extension : sidecarExtensions) {
        std::string word = ".";
        word += extension;
        words.push_back(std::move(word));
    }
    for (const auto fileName : sidecarFileNames) {
        words.emplace_back(fileName);
    }
    std::string list;
    std::size_t column = 22;  // "folder, and sidecars (" opens the first line
    for (std::size_t i = 0; i < words.size(); ++i) {
        // The comma is part of the word, so it counts toward the width and cannot start a line.
        const std::string word = words[i] + (i + 1 < words.size() ? "," : "");
        if (i > 0) {
            // The 1 is the space before the word. At column 70 a word of 8 ends at 79 and stays;
            // one of 9 would end at 80 and moves to a new line. A word is never split, however
            // long.
            if (column + 1 + word.size() > 79) {
                list += '\n';
                column = 0;
            } else {
                list += ' ';
                ++column;
            }
        }
        list += word;
        column += word.size();
    }
    return list;
}

// The help's prose before the options, in English: its blocks are the keys of their
// translations.
std::string HelpBeforeOptions() {
    // A std::string is needed because string literals and a string_view cannot be joined with +.
    const std::string name(programName);
    // Rewording a block changes its key, so the translation must be changed with it. The sidecar
    // list is inside such a block: a new sidecar changes the key too.
    return "Usage: " + name +
           " [OPTION]... [--from INDIR] [INPUT]... [--files-from LIST]\n"
           "                    --to OUTDIR\n"
           "  or:  " +
           name +
           " [OPTION]... INPUT -o OUT\n"
           "\n"
           "Enhances the brightness and contrast of every image in INDIR, of each INPUT (an\n"
           "image file, or a folder whose images are taken) and of each path in LIST, and\n"
           "writes each one to OUTDIR as BASE.FORMAT, where BASE is the file name without\n"
           "its last extension. Nothing in the input folders is changed. OUTDIR is created\n"
           "when it is missing and its parent folder exists; it may be neither an input\n"
           "folder nor inside one.\n"
           "\n"
           "With -o, the one INPUT is written to exactly OUT, in the format of OUT's\n"
           "extension unless --format is given; '-' as INPUT reads standard input, and -o -\n"
           "writes standard output (--format needed then).\n"
           "\n"
           "What is not an image is passed over without failing the run: files whose first\n"
           "bytes match no format read here, hidden files (a name starting with a dot) in a\n"
           "folder, and sidecars (" +
           SidecarList() +
           ").\nBroken links, pipes and devices get a line on stderr and are skipped.\n"
           "\n";
}

// The help's prose after the options.
std::string HelpAfterOptions() {
    // These blocks are looked up for translation as well. The exit statuses are written out by
    // hand and must agree with the constants in cli/BatchRun.h.
    return "Camera raw files (DNG, CR2, CR3, NEF, ARW, ORF, RW2, PEF, RAF and the others\n"
           "that LibRaw reads) are developed with the camera's white balance and colours\n"
           "into sRGB; they are read, never written.\n"
           "\n"
           "Inputs are taken in the order given, the files of a folder in the byte order of\n"
           "their names. Inputs that would give the same output, from one folder or several,\n"
           "are found before anything is written, decided by --on-clash, and reported as\n"
           "name clashes. A file that fails is skipped with a line on stderr.\n"
           "Ctrl+C, SIGTERM, SIGHUP and SIGQUIT stop after the files in progress; no partial\n"
           "file is left. Temporary files that an interrupted run left in OUTDIR are removed\n"
           "at the start.\n"
           "\n"
           "Summary: \"N files: W written, F failed, S not images\", then skipped entries,\n"
           "name clashes, paired files, outputs left by --skip-existing and files a stop\n"
           "left out.\n"
           "\n"
           "Exit status: 0 no failures, 1 some files failed (or, with -o, the file was not\n"
           "written; with --on-clash fail, a clash), 2 bad usage or unusable folders,\n"
           "128+signal after a stop (130 Ctrl+C, 143 SIGTERM, 129 SIGHUP, 131 SIGQUIT).\n";
}

}  // namespace

// Only the two prose parts go through TranslatedHelp; the text of OptionsHelp is put between them
// as it comes.
std::string UsageText() {
    return TranslatedHelp(HelpBeforeOptions()) + OptionsHelp() + "\n" +
           TranslatedHelp(HelpAfterOptions());
}

}  // namespace Tq::Application::Cli
