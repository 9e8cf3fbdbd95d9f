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
#include "engine/Methods.h"

namespace Tq::Application::Cli {

namespace fs = std::filesystem;
using Tq::Image::ImageFileType;

namespace {

// Built by appending: GCC 12 warns falsely (-Wrestrict) on "'" + std::string(s) + "'".
std::string Quote(std::string_view s) {
    std::string quoted;
    quoted.reserve(s.size() + 2);
    quoted += '\'';
    quoted += s;
    quoted += '\'';
    return quoted;
}

std::string Number(int32_t v) {
    return std::to_string(v);
}

// Shortest text that reads back as the same double ("0.7", "5", "1.25").
std::string Number(double v) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), v);
    return std::string(buffer, result.ptr);
}

std::string Bounds(Range r) {
    return "from " + Number(r.Lower()) + " to " + Number(r.Upper());
}
std::string Bounds(RangeD r) {
    return "from " + Number(r.Lower()) + " to " + Number(r.Upper());
}

// Bounds in the language of the messages; the help's stay English, the keys of its blocks.
std::string BoundsText(Range r) {
    return Tr("from %1 to %2", {Number(r.Lower()), Number(r.Upper())});
}
std::string BoundsText(RangeD r) {
    return Tr("from %1 to %2", {Number(r.Lower()), Number(r.Upper())});
}

std::string_view StripPlus(std::string_view s) {
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
    }
    return s;
}

// A whole number; values beyond int32 saturate so that the bounds check, not the parser, names
// them as out of bounds.
std::optional<int32_t> ParseInt(std::string_view text) {
    const std::string_view s = StripPlus(text);
    if (s.empty() || s.front() == '+') {
        return std::nullopt;
    }
    int64_t v = 0;
    const auto result = std::from_chars(s.data(), s.data() + s.size(), v);
    if (result.ptr != s.data() + s.size()) {
        return std::nullopt;
    }
    if (result.ec == std::errc::result_out_of_range) {
        v = s.front() == '-' ? std::numeric_limits<int64_t>::min()
                             : std::numeric_limits<int64_t>::max();
    } else if (result.ec != std::errc()) {
        return std::nullopt;
    }
    constexpr int64_t lo = std::numeric_limits<int32_t>::min();
    constexpr int64_t hi = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(v < lo ? lo : (v > hi ? hi : v));
}

std::optional<double> ParseReal(std::string_view text) {
    const std::string_view s = StripPlus(text);
    if (s.empty() || s.front() == '+') {
        return std::nullopt;
    }
    double v = 0;
    const auto result = std::from_chars(s.data(), s.data() + s.size(), v);
    if (result.ptr != s.data() + s.size()) {
        return std::nullopt;
    }
    if (result.ec == std::errc::result_out_of_range) {
        // Too large or too small in magnitude: either way it is outside every bound.
        v = s.front() == '-' ? -std::numeric_limits<double>::infinity()
                             : std::numeric_limits<double>::infinity();
    } else if (result.ec != std::errc()) {
        return std::nullopt;
    }
    return v;
}

std::optional<Range> ParseRange(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    const auto lower = ParseInt(text.substr(0, colon));
    const auto upper = ParseInt(text.substr(colon + 1));
    if (!lower || !upper) {
        return std::nullopt;
    }
    return Range{*lower, *upper};
}

// Names the option behind the first EnhanceConfig check that fails, with its bounds.
std::string BoundsMessage(const EnhanceConfig& c) {
    const Range limits = c.Limits();
    const Range gammaLimits = c.GammaLimits();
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
    return Tr("the settings are out of bounds");
}

// --strength, --contrast-limit, --tiles and --chroma: nullopt for another option, an empty text
// when the value was taken, the error otherwise. Bounds of the settings EnhanceConfig holds are
// checked with the others, after every option is read.
std::optional<std::string> ParseToneOption(std::string_view name, std::string_view value,
                                           BatchOptions& options) {
    if (name == "--strength") {
        const auto n = ParseInt(value);
        if (!n) {
            return Tr("--strength must be a whole number of percent, not %1", {Quote(value)});
        }
        options.config.SetStrength(*n);
    } else if (name == "--contrast-limit") {
        if (value == "off") {
            options.config.SetContrastLimit(0.0);
            return std::string();
        }
        const auto limit = ParseReal(value);
        if (!limit) {
            return Tr("--contrast-limit must be off or a number, not %1", {Quote(value)});
        }
        // 0 would mean off inside the settings; on the command line that is spelled "off".
        if (!EnhanceConfig::contrastLimitRange.Contains(*limit)) {
            return Tr("--contrast-limit %1 is out of bounds: %2",
                      {Number(*limit), BoundsText(EnhanceConfig::contrastLimitRange)});
        }
        options.config.SetContrastLimit(*limit);
    } else if (name == "--tiles") {
        const auto x = value.find('x');
        const auto columns =
            x == std::string_view::npos ? std::nullopt : ParseInt(value.substr(0, x));
        const auto rows =
            x == std::string_view::npos ? std::nullopt : ParseInt(value.substr(x + 1));
        if (!columns || !rows) {
            return Tr("--tiles must be COLUMNSxROWS, such as 8x8, not %1", {Quote(value)});
        }
        options.config.SetTiles({*columns, *rows});
    } else if (name == "--chroma") {
        using Tq::Image::JpegChroma;
        static constexpr std::pair<std::string_view, JpegChroma> kinds[] = {
            {"auto", JpegChroma::automatic},
            {"444", JpegChroma::s444},
            {"422", JpegChroma::s422},
            {"420", JpegChroma::s420}};
        for (const auto& [kindName, kind] : kinds) {
            if (kindName == value) {
                options.chroma = kind;
                return std::string();
            }
        }
        return Tr("--chroma must be auto, 444, 422 or 420, not %1", {Quote(value)});
    } else {
        return std::nullopt;
    }
    return std::string();
}

}  // namespace

namespace {

// The options, in one table for getopt_long. Long-only options get codes above any character.
enum OptionCode : int {
    optFrom = 256,
    optTo,
    optMethod,
    optOutputRange,
    optGamma,
    optGammaLimits,
    optFormat,
    optQuality,
    optLossless,
    optKeepExtension,
    optSkipExisting,
    optDryRun,
    optJson,
    optTimings,
    optThreadsPerImage,
    optFilesFrom,
    optBase,
    optShard,
    optOnClash,
    optStrength,
    optContrastLimit,
    optTiles,
    optChroma,
    optRawDevelop,
    optPrefer,
    optDepth,
    optDither,
};

constexpr option longOptions[] = {
    // Inputs and outputs.
    {"from", required_argument, nullptr, optFrom},
    {"to", required_argument, nullptr, optTo},
    {"output", required_argument, nullptr, 'o'},
    {"recursive", no_argument, nullptr, 'r'},
    {"files-from", required_argument, nullptr, optFilesFrom},
    {"null", no_argument, nullptr, '0'},
    {"base", required_argument, nullptr, optBase},
    {"shard", required_argument, nullptr, optShard},
    {"keep-extension", no_argument, nullptr, optKeepExtension},
    {"on-clash", required_argument, nullptr, optOnClash},
    {"skip-existing", no_argument, nullptr, optSkipExisting},
    // Enhancement.
    {"method", required_argument, nullptr, optMethod},
    {"output-range", required_argument, nullptr, optOutputRange},
    {"gamma", required_argument, nullptr, optGamma},
    {"gamma-limits", required_argument, nullptr, optGammaLimits},
    {"strength", required_argument, nullptr, optStrength},
    {"contrast-limit", required_argument, nullptr, optContrastLimit},
    {"tiles", required_argument, nullptr, optTiles},
    // Output files.
    {"format", required_argument, nullptr, optFormat},
    {"quality", required_argument, nullptr, optQuality},
    {"lossless", no_argument, nullptr, optLossless},
    {"chroma", required_argument, nullptr, optChroma},
    {"depth", required_argument, nullptr, optDepth},
    {"dither", no_argument, nullptr, optDither},
    // Camera raw files.
    {"raw-develop", required_argument, nullptr, optRawDevelop},
    {"prefer", required_argument, nullptr, optPrefer},
    // Running and reporting.
    {"jobs", required_argument, nullptr, 'j'},
    {"threads-per-image", required_argument, nullptr, optThreadsPerImage},
    {"dry-run", no_argument, nullptr, optDryRun},
    {"json", no_argument, nullptr, optJson},
    {"quiet", no_argument, nullptr, 'q'},
    {"verbose", no_argument, nullptr, 'v'},
    {"timings", no_argument, nullptr, optTimings},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};
// '-' first: inputs come back in place as code 1, so their order and places never depend on
// POSIXLY_CORRECT; then ':' makes a missing value ':' instead of '?'.
constexpr char shortOptions[] = "-:o:rj:0qvhV";

// "-c". Built by appending, as Quote is.
std::string ShortName(int code) {
    std::string name = "-";
    name += static_cast<char>(code);
    return name;
}

// "--name" of an option code, for messages.
std::string LongName(int code) {
    for (const option& o : longOptions) {
        if (o.name != nullptr && o.val == code) {
            return std::string("--") + o.name;
        }
    }
    return ShortName(code);
}

bool IsOptionCode(int code) {
    return std::any_of(std::begin(longOptions), std::end(longOptions),
                       [code](const option& o) { return o.name != nullptr && o.val == code; });
}

// How the user wrote the option that getopt_long stopped at: "--name" (without "=VALUE") for a
// long option, "-c" for a short one.
std::string WrittenName(const char* argument, int code) {
    const std::string_view text = argument != nullptr ? argument : "";
    if (text.starts_with("--")) {
        return std::string(text.substr(0, text.find('=')));
    }
    return code != 0 ? ShortName(code) : std::string(text);
}

std::string ApplyValue(BatchOptions& options, int code, std::string_view value) {
    const std::string name = LongName(code);
    switch (code) {
        case optFrom:
        case optTo:
        case optBase:
            if (value.empty()) {
                return Tr("%1 needs a folder", {name});
            }
            (code == optFrom ? options.from : code == optTo ? options.to : options.base) = value;
            return {};
        case 'o':
        case optFilesFrom:
            if (value.empty()) {
                return Tr("%1 needs a file", {name});
            }
            (code == 'o' ? options.output : options.filesFrom) = value;
            return {};
        case optMethod:
            if (const MethodRow* row = FindMethod(value)) {
                options.config.SetLumoraMethod(row->method);
                return {};
            }
            return Tr("--method must be lumora, gamma, mixed or local, not %1", {Quote(value)});
        case optStrength:
        case optContrastLimit:
        case optTiles:
        case optChroma:
            return ParseToneOption(name, value, options).value_or(std::string());
        case optOutputRange:
            if (value == "keep") {
                options.config.SetIntensityOutputMethod(IntensityOutputType::keepIntensity);
            } else if (value == "full") {
                options.config.SetIntensityOutputMethod(IntensityOutputType::outputFullRange);
            } else if (const auto range = ParseRange(value)) {
                options.config.SetIntensityOutputMethod(IntensityOutputType::manualRange);
                options.config.SetLimits(*range);
            } else {
                return Tr("--output-range must be keep, full or LOWER:UPPER, not %1",
                          {Quote(value)});
            }
            return {};
        case optGamma:
            if (value == "auto") {
                options.config.SetIsAutoGamma(true);
            } else if (const auto gamma = ParseReal(value)) {
                options.config.SetIsAutoGamma(false);
                options.config.SetGamma(*gamma);
            } else {
                return Tr("--gamma must be auto or a number, not %1", {Quote(value)});
            }
            return {};
        case optGammaLimits: {
            const auto range = ParseRange(value);
            if (!range) {
                return Tr("--gamma-limits must be LOWER:UPPER, not %1", {Quote(value)});
            }
            options.config.SetGammaLimits(*range);
            return {};
        }
        case optRawDevelop:
            if (value != "fast" && value != "full") {
                return Tr("--raw-develop must be fast or full, not %1", {Quote(value)});
            }
            options.rawDevelop =
                value == "fast" ? Tq::Image::RawDevelop::fast : Tq::Image::RawDevelop::full;
            return {};
        case optDepth:
            if (value == "auto") {
                options.depth = Tq::Image::OutputDepth::automatic;
            } else if (value == "8") {
                options.depth = Tq::Image::OutputDepth::eight;
            } else if (value == "16") {
                options.depth = Tq::Image::OutputDepth::sixteen;
            } else {
                return Tr("--depth must be auto, 8 or 16, not %1", {Quote(value)});
            }
            return {};
        case optPrefer:
            if (value != "raw" && value != "rendered") {
                return Tr("--prefer must be raw or rendered, not %1", {Quote(value)});
            }
            options.prefer = value == "raw" ? PairPreference::raw : PairPreference::rendered;
            return {};
        case optFormat: {
            const auto type = Tq::Image::ImageFileTypeFromAlias(value);
            if (!type) {
                const std::string names = Tq::Image::ImageFileTypeNames(", ", " or ");
                return Tr("--format must be %1, not %2", {names, Quote(value)});
            }
            options.format = *type;
            options.formatGiven = true;
            return {};
        }
        case optOnClash:
            if (value == "last") {
                options.onClash = ClashPolicy::last;
            } else if (value == "fail") {
                options.onClash = ClashPolicy::fail;
            } else if (value == "keep-both") {
                options.onClash = ClashPolicy::keepBoth;
            } else {
                return Tr("--on-clash must be last, fail or keep-both, not %1", {Quote(value)});
            }
            return {};
        case optShard: {
            const auto slash = value.find('/');
            const auto k = ParseInt(value.substr(0, slash));
            const auto n =
                slash == std::string_view::npos ? std::nullopt : ParseInt(value.substr(slash + 1));
            if (!k || !n) {
                return Tr("--shard must be K/N, not %1", {Quote(value)});
            }
            if (!shardCountRange.Contains(*n)) {
                return Tr("--shard N %1 is out of bounds: %2",
                          {Number(*n), BoundsText(shardCountRange)});
            }
            if (*k < 1 || *k > *n) {
                return Tr("--shard K %1 is out of bounds: %2",
                          {Number(*k), BoundsText(Range(1, *n))});
            }
            options.shard = {static_cast<uint32_t>(*k - 1), static_cast<uint32_t>(*n)};
            return {};
        }
        case optQuality:
        case 'j':
        case optThreadsPerImage: {
            const auto n = ParseInt(value);
            if (!n) {
                return Tr("%1 must be a whole number, not %2", {name, Quote(value)});
            }
            const Range bounds = code == optQuality ? qualityRange
                                 : code == 'j'      ? jobsRange
                                                    : threadsPerImageRange;
            if (!bounds.Contains(*n)) {
                return Tr("%1 %2 is out of bounds: %3", {name, Number(*n), BoundsText(bounds)});
            }
            (code == optQuality ? options.quality
             : code == 'j'      ? options.jobs
                                : options.threadsPerImage) = *n;
            return {};
        }
        default:
            return Tr("unknown option %1", {Quote(name)});
    }
}

// Sets a switch; false for a code that is not one.
bool ApplySwitch(BatchOptions& options, int code) {
    switch (code) {
        case 'r':
            options.recursive = true;
            return true;
        case '0':
            options.nulSeparated = true;
            return true;
        case 'q':
            options.quiet = true;
            return true;
        case 'v':
            options.verbose = true;
            return true;
        case optLossless:
            options.lossless = true;
            return true;
        case optDither:
            options.dither = true;
            return true;
        case optKeepExtension:
            options.keepExtension = true;
            return true;
        case optSkipExisting:
            options.skipExisting = true;
            return true;
        case optDryRun:
            options.dryRun = true;
            return true;
        case optJson:
            options.json = true;
            return true;
        case optTimings:
            options.timings = true;
            return true;
        default:
            return false;
    }
}

// The option (with its "--") that getopt_long could not match: unknown, or a prefix of several.
std::string UnmatchedLong(std::string_view written) {
    const std::string_view stem = written.substr(2);
    std::vector<std::string> matches;
    for (const option& o : longOptions) {
        if (o.name != nullptr && std::string_view(o.name).starts_with(stem)) {
            matches.push_back(std::string("--") + o.name);
        }
    }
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
    if (!options.output.empty()) {
        if (!options.to.empty()) {
            return Tr("-o OUT and --to OUTDIR cannot be used together");
        }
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
        if (fs::is_directory(options.output, ec)) {
            return Tr("-o %1: a folder; to write into a folder use --to OUTDIR",
                      {Quote(options.output)});
        }
        if (!options.formatGiven) {
            const std::string extension = fs::path(options.output).extension().string();
            const auto type = extension.size() > 1
                                  ? Tq::Image::ImageFileTypeFromAlias(extension.substr(1))
                                  : std::nullopt;
            if (!type) {
                return Tr("-o %1: the format cannot be told from the name; add --format",
                          {Quote(options.output)});
            }
            options.format = *type;
        }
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
    for (auto& a : own) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    const int argc = static_cast<int>(own.size());

    opterr = 0;
    optind = 0;  // glibc: start afresh, as for a new argument vector
    for (;;) {
        const int code = getopt_long(argc, argv.data(), shortOptions, longOptions, nullptr);
        if (code == -1) {
            break;
        }
        const char* last =
            optind > 0 && optind <= argc ? argv[static_cast<std::size_t>(optind) - 1] : nullptr;
        if (code == 1) {
            if (*optarg == '\0') {
                return UsageError{Tr("an INPUT is empty")};
            }
            options.inputs.emplace_back(optarg);
            continue;
        }
        if (code == 'h') {
            return ShowHelp{};
        }
        if (code == 'V') {
            return ShowVersion{};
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
            if (IsOptionCode(optopt)) {
                return UsageError{Tr("%1 takes no value", {LongName(optopt)})};
            }
            return UsageError{Tr("unknown option %1", {Quote(ShortName(optopt))})};
        }
        if (ApplySwitch(options, code)) {
            continue;
        }
        // A value given apart that looks like an option was most likely one: "--jobs --quiet".
        if (optarg != nullptr && optarg == last && std::string_view(optarg).starts_with("--")) {
            return UsageError{Tr("%1 needs a value",
                                 {WrittenName(argv[static_cast<std::size_t>(optind) - 2], code)})};
        }
        if (std::string error = ApplyValue(options, code, optarg != nullptr ? optarg : "");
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
        const std::string word = words[i] + (i + 1 < words.size() ? "," : "");
        if (i > 0) {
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

}  // namespace

std::string UsageText() {
    const std::string name(programName);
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
           "\n"
           "Inputs and outputs:\n"
           "      --from INDIR            folder of the images to enhance (as an INPUT\n"
           "                              folder)\n"
           "      --to OUTDIR             folder to write into\n"
           "  -o, --output OUT            write the one INPUT to the file OUT (- for\n"
           "                              standard output)\n"
           "  -r, --recursive             also enhance the images in subfolders, writing\n"
           "                              the same tree under OUTDIR (links to folders are\n"
           "                              not followed)\n"
           "      --files-from LIST       also the files and folders named in LIST, one a\n"
           "                              line (- for standard input)\n"
           "  -0, --null                  the paths in LIST end with NUL bytes, as from\n"
           "                              find -print0\n"
           "      --base DIR              write each input to OUTDIR/PATH, PATH being its\n"
           "                              folder relative to DIR (keeps a listed tree)\n"
           "      --shard K/N             take only the K-th of N disjoint parts of the\n"
           "                              inputs (by a fixed hash of each output name), for\n"
           "                              runs on several machines into one OUTDIR\n"
           "      --keep-extension        write BASE-EXT.FORMAT (IMG_1.png ->\n"
           "                              IMG_1-png.jpg), so that inputs differing only in\n"
           "                              extension all stay\n"
           "      --on-clash last|fail|keep-both\n"
           "                              inputs with one output name: the last is written\n"
           "                              (default), nothing is written and the exit\n"
           "                              status is 1, or BASE-1.FORMAT, BASE-2.FORMAT...\n"
           "      --skip-existing         leave inputs whose output file already exists\n"
           "\n"
           "Enhancement:\n"
           "      --method lumora|gamma|mixed|local\n"
           "                              histogram equalisation (default), a gamma\n"
           "                              curve, the mean of the two, or equalisation\n"
           "                              tile by tile, blended between the tiles\n"
           "      --strength P            percent of the change applied, " +
           Bounds(EnhanceConfig::strengthRange) +
           "\n"
           "                              (default 100)\n"
           "      --contrast-limit L|off  the equalisation's steepest slope, L " +
           Bounds(EnhanceConfig::contrastLimitRange) +
           ":\n"
           "                              lower keeps flat areas calm; " +
           Number(EnhanceConfig::recommendedContrastLimit) +
           " is recommended;\n"
           "                              off (default) except for the local method\n"
           "      --tiles COLSxROWS       the local method's tiles (default 8x8), each\n"
           "                              count " +
           Bounds(EnhanceConfig::tileCountRange) +
           "\n"
           "      --output-range keep|full|LOWER:UPPER\n"
           "                              where the equalisation spreads the intensities:\n"
           "                              the image's own range (default), 0:255, or LOWER\n"
           "                              " +
           Bounds(EnhanceConfig::lowerLimitRange) + " and UPPER " +
           Bounds(EnhanceConfig::upperLimitRange) +
           "\n"
           "      --gamma auto|VALUE      gamma estimated for each image (default) or\n"
           "                              VALUE " +
           Bounds(EnhanceConfig::gammaRange) +
           "\n"
           "      --gamma-limits LOWER:UPPER\n"
           "                              the domain of a set gamma (default 0:255):\n"
           "                              LOWER " +
           Bounds(EnhanceConfig::gammaLowerLimitRange) + ", UPPER " +
           Bounds(EnhanceConfig::gammaUpperLimitRange) +
           "\n"
           "\n"
           "Output files:\n"
           "      --format " +
           Tq::Image::ImageFileTypeNames("|", "|") +
           "\n"
           "                              output format (default jpg; jpeg, jpe and tiff\n"
           "                              too, in any letter case)\n"
           "      --quality N             JPEG, WebP, AVIF and JPEG XL quality " +
           Bounds(qualityRange) +
           "\n"
           "                              (default 92)\n"
           "      --lossless              WebP and JPEG XL: keep every pixel exactly\n"
           "      --chroma auto|444|422|420\n"
           "                              JPEG colour resolution; auto (default): a JPEG\n"
           "                              input's own, else 444 at quality 90 and above,\n"
           "                              420 below\n"
           "      --depth auto|8|16       bits per sample: auto (default) keeps a 16-bit\n"
           "                              input's 16 bits where the format holds them (PNG,\n"
           "                              TIFF, JPEG XL; AVIF at 12), 8 makes every output\n"
           "                              8-bit, 16 writes those at full depth; the other\n"
           "                              formats get 8\n"
           "      --dither                a 16-bit image written at 8 bits gets a fixed\n"
           "                              ordered pattern instead of plain rounding\n"
           "\n"
           "Camera raw files:\n"
           "      --raw-develop fast|full developed at full size (default), or fast: at\n"
           "                              half the width and height, about four times\n"
           "                              quicker\n"
           "      --prefer raw|rendered   of a camera raw file and a JPEG, HEIF or TIFF of\n"
           "                              the same name in one folder (RAW+JPEG), enhance\n"
           "                              the raw file (default) or the camera's rendered\n"
           "                              image; the other is reported as paired and not\n"
           "                              written\n"
           "\n"
           "Running and reporting:\n"
           "  -j, --jobs N                files enhanced at once (default: the cores this\n"
           "                              process may use, CPU quota included)\n"
           "      --threads-per-image N   threads for each file's own work (default: the\n"
           "                              cores left over by the jobs)\n"
           "      --dry-run               print what would be written, clashes and skips\n"
           "                              included, and write nothing\n"
           "      --json                  on stdout, one JSON object a line for each input,\n"
           "                              in input order (type \"file\": input, status,\n"
           "                              output, message) and a summary (type \"summary\");\n"
           "                              status is written, failed, skipped, not-image or\n"
           "                              clash or paired (planned: in a dry run, or left\n"
           "                              out by a stop); output is null unless written\n"
           "  -q, --quiet                 no progress and no summary; failures, skips and\n"
           "                              clashes still reported\n"
           "  -v, --verbose               a line on stderr for every input with its outcome\n"
           "      --timings               on stderr, where each written file's time went\n"
           "  -h, --help                  show this text and exit\n"
           "  -V, --version               show the version and exit\n"
           "\n"
           "Camera raw files (DNG, CR2, CR3, NEF, ARW, ORF, RW2, PEF, RAF and the others\n"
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

}  // namespace Tq::Application::Cli
