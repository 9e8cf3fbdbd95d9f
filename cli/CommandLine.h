#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "batch/pipeline/BatchJob.h"
#include "config/EnhanceConfig.h"
#include "libs/image/Formats.h"
#include "libs/image/Variety.h"

namespace Tq::Application::Cli {

inline constexpr std::string_view programName = "lumora-batch";

// Bounds of the options that EnhanceConfig does not hold.
inline constexpr Range qualityRange{1, 100};
inline constexpr Range jobsRange{1, 256};
inline constexpr Range threadsPerImageRange{1, 256};
inline constexpr Range shardCountRange{1, 1000000};
// The default of --max-input-size: what standard input ("-") may hold.
inline constexpr uint64_t defaultMaxInputSize = uint64_t{4} << 30;

// lumora-batch's enhancement before any option: the automatic correction, with EnhanceConfig's
// defaults for everything else.
inline EnhanceConfig BatchDefaultConfig() {
    EnhanceConfig config;
    config.SetLumoraMethod(LumoraMethodType::automatic);
    return config;
}

// Everything a batch run needs, as the command line gave it (defaults filled in).
struct BatchOptions {
    std::string from;                 // --from, empty when not given
    std::vector<std::string> inputs;  // INPUT... in the order given (files and folders)
    std::string to;
    std::string output;     // -o OUT: the one INPUT written exactly there ("-": standard output)
    std::string filesFrom;  // --files-from LIST ("-": standard input), empty when not given
    bool nulSeparated = false;  // -0: the list's paths end with NUL bytes, not newlines
    std::string base;           // --base DIR: outputs keep their paths relative to DIR
    ClashPolicy onClash = ClashPolicy::last;
    ShardSpec shard;  // --shard K/N
    EnhanceConfig config = BatchDefaultConfig();
    Tq::Image::ImageFileType format = Tq::Image::ImageFileType::jpg;
    bool formatGiven = false;  // --format was given (-o otherwise takes OUT's extension)
    int32_t quality = 92;
    bool lossless = false;                                             // WebP and JPEG XL outputs
    Tq::Image::OutputDepth depth = Tq::Image::OutputDepth::automatic;  // --depth
    bool dither = false;          // --dither: 16-bit images written at 8 bits
    int32_t jobs = 0;             // 0: one per core available to this process
    int32_t threadsPerImage = 0;  // 0: the cores left over by the jobs
    bool quiet = false;
    bool verbose = false;  // a line for every input with its outcome
    bool skipExisting = false;
    // "-" as INPUT: the most standard input may hold; a longer stream is refused unread.
    uint64_t maxInputSize = defaultMaxInputSize;
    bool recursive = false;
    bool keepExtension = false;
    bool dryRun = false;
    bool json = false;
    bool timings = false;  // where each file's time went, on stderr
    // JPEG outputs' chroma subsampling.
    Tq::Image::JpegChroma chroma = Tq::Image::JpegChroma::automatic;
    Tq::Image::RawDevelop rawDevelop = Tq::Image::RawDevelop::full;  // --raw-develop
    PairPreference prefer = PairPreference::raw;                     // --prefer
};

struct ShowHelp {};
struct ShowVersion {};
struct UsageError {
    std::string message;  // one line, without the program name
};

using ParseResult = std::variant<BatchOptions, ShowHelp, ShowVersion, UsageError>;

// Parses the arguments after the program name with getopt_long: "--opt VALUE", "--opt=VALUE",
// "-j N", "-jN" and clustered short switches ("-rq") all work; a repeated option takes its last
// value; a separate value that starts with "--" is taken for a forgotten value. Arguments that
// are not options are inputs wherever they stand, and so is everything after "--". Every value is
// checked here, the enhancement settings through EnhanceConfig::Assert, so that a bad one is
// refused before any file is touched.
ParseResult ParseArguments(std::span<const std::string> args);

// The --help text.
std::string UsageText();

}  // namespace Tq::Application::Cli
