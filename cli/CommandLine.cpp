#include "cli/CommandLine.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "batch/pipeline/BatchJob.h"

namespace Tq::Application::Cli {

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
            return "--method holds an unknown method";
        case ConfigCheck::outputType:
            return "--output-range holds an unknown kind of range";
        case ConfigCheck::lowerLimit:
            return "--output-range LOWER " + Number(limits.Lower()) +
                   " is out of bounds: " + Bounds(EnhanceConfig::lowerLimitRange);
        case ConfigCheck::upperLimit:
            return "--output-range UPPER " + Number(limits.Upper()) +
                   " is out of bounds: " + Bounds(EnhanceConfig::upperLimitRange);
        case ConfigCheck::limitsOrder:
            return "--output-range LOWER must be less than UPPER, not " + Number(limits.Lower()) +
                   ":" + Number(limits.Upper());
        case ConfigCheck::gamma:
            return "--gamma " + Number(c.Gamma()) +
                   " is out of bounds: " + Bounds(EnhanceConfig::gammaRange);
        case ConfigCheck::gammaLowerLimit:
            return "--gamma-limits LOWER " + Number(gammaLimits.Lower()) +
                   " is out of bounds: " + Bounds(EnhanceConfig::gammaLowerLimitRange);
        case ConfigCheck::gammaUpperLimit:
            return "--gamma-limits UPPER " + Number(gammaLimits.Upper()) +
                   " is out of bounds: " + Bounds(EnhanceConfig::gammaUpperLimitRange);
        case ConfigCheck::gammaLimitsOrder:
            return "--gamma-limits LOWER must be less than UPPER, not " +
                   Number(gammaLimits.Lower()) + ":" + Number(gammaLimits.Upper());
    }
    return "the settings are out of bounds";
}

}  // namespace

ParseResult ParseArguments(std::span<const std::string> args) {
    BatchOptions options;
    bool haveTo = false;
    bool onlyInputs = false;

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        if (onlyInputs || arg.empty() || arg == "-" || arg.front() != '-') {
            if (arg.empty()) {
                return UsageError{"an INPUT is empty"};
            }
            options.inputs.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyInputs = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            return ShowHelp{};
        }
        if (arg == "--version") {
            return ShowVersion{};
        }
        if (arg == "-r") {
            arg = "--recursive";
        }
        if (arg.size() < 3 || arg.substr(0, 2) != "--") {
            return UsageError{"unknown option " + Quote(arg)};
        }

        std::string_view name = arg;
        std::optional<std::string_view> inlineValue;
        if (const auto eq = arg.find('='); eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            inlineValue = arg.substr(eq + 1);
        }

        static constexpr std::pair<std::string_view, bool BatchOptions::*> switches[] = {
            {"--quiet", &BatchOptions::quiet},
            {"--skip-existing", &BatchOptions::skipExisting},
            {"--recursive", &BatchOptions::recursive},
            {"--keep-extension", &BatchOptions::keepExtension},
            {"--dry-run", &BatchOptions::dryRun},
            {"--json", &BatchOptions::json},
            {"--lossless", &BatchOptions::lossless},
            {"--timings", &BatchOptions::timings}};
        bool isSwitch = false;
        for (const auto& [switchName, member] : switches) {
            if (switchName == name) {
                if (inlineValue) {
                    return UsageError{std::string(name) + " takes no value"};
                }
                options.*member = true;
                isSwitch = true;
            }
        }
        if (isSwitch) {
            continue;
        }

        static constexpr std::string_view valued[] = {
            "--from",   "--to",      "--method", "--output-range", "--gamma", "--gamma-limits",
            "--format", "--quality", "--jobs",   "--raw-develop",  "--prefer"};
        bool known = false;
        for (std::string_view v : valued) {
            known = known || v == name;
        }
        if (!known) {
            return UsageError{"unknown option " + Quote(name)};
        }

        std::string_view value;
        if (inlineValue) {
            value = *inlineValue;
        } else if (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) {
            value = args[++i];
        } else {
            return UsageError{std::string(name) + " needs a value"};
        }

        if (name == "--from" || name == "--to") {
            if (value.empty()) {
                return UsageError{std::string(name) + " needs a folder"};
            }
            (name == "--from" ? options.from : options.to) = std::string(value);
            haveTo = haveTo || name == "--to";
        } else if (name == "--method") {
            if (value == "lumora") {
                options.config.SetLumoraMethod(LumoraMethodType::lumora);
            } else if (value == "gamma") {
                options.config.SetLumoraMethod(LumoraMethodType::gammaCorrection);
            } else if (value == "mixed") {
                options.config.SetLumoraMethod(LumoraMethodType::mixed);
            } else {
                return UsageError{"--method must be lumora, gamma or mixed, not " + Quote(value)};
            }
        } else if (name == "--output-range") {
            if (value == "keep") {
                options.config.SetIntensityOutputMethod(IntensityOutputType::keepIntensity);
            } else if (value == "full") {
                options.config.SetIntensityOutputMethod(IntensityOutputType::outputFullRange);
            } else if (const auto range = ParseRange(value)) {
                options.config.SetIntensityOutputMethod(IntensityOutputType::manualRange);
                options.config.SetLimits(*range);
            } else {
                return UsageError{"--output-range must be keep, full or LOWER:UPPER, not " +
                                  Quote(value)};
            }
        } else if (name == "--gamma") {
            if (value == "auto") {
                options.config.SetIsAutoGamma(true);
            } else if (const auto gamma = ParseReal(value)) {
                options.config.SetIsAutoGamma(false);
                options.config.SetGamma(*gamma);
            } else {
                return UsageError{"--gamma must be auto or a number, not " + Quote(value)};
            }
        } else if (name == "--gamma-limits") {
            const auto range = ParseRange(value);
            if (!range) {
                return UsageError{"--gamma-limits must be LOWER:UPPER, not " + Quote(value)};
            }
            options.config.SetGammaLimits(*range);
        } else if (name == "--raw-develop") {
            if (value != "fast" && value != "full") {
                return UsageError{"--raw-develop must be fast or full, not " + Quote(value)};
            }
            options.rawDevelop =
                value == "fast" ? Tq::Image::RawDevelop::fast : Tq::Image::RawDevelop::full;
        } else if (name == "--prefer") {
            if (value != "raw" && value != "rendered") {
                return UsageError{"--prefer must be raw or rendered, not " + Quote(value)};
            }
            options.prefer = value == "raw" ? PairPreference::raw : PairPreference::rendered;
        } else if (name == "--format") {
            const auto type = Tq::Image::ImageFileTypeFromName(value);
            if (!type) {
                return UsageError{
                    "--format must be jpg, png, gif, tif, bmp, webp, avif or jxl, not " +
                    Quote(value)};
            }
            options.format = *type;
        } else {  // --quality, --jobs
            const bool quality = name == "--quality";
            const auto n = ParseInt(value);
            if (!n) {
                return UsageError{std::string(name) + " must be a whole number, not " +
                                  Quote(value)};
            }
            const Range bounds = quality ? qualityRange : jobsRange;
            if (!bounds.Contains(*n)) {
                return UsageError{std::string(name) + " " + Number(*n) +
                                  " is out of bounds: " + Bounds(bounds)};
            }
            (quality ? options.quality : options.jobs) = *n;
        }
    }

    if (options.from.empty() && options.inputs.empty()) {
        return UsageError{"--from INDIR or an INPUT is required"};
    }
    if (!haveTo) {
        return UsageError{"--to OUTDIR is required"};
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
    std::size_t column = 10;  // "sidecars (" opens the first line
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string word = words[i] + (i + 1 < words.size() ? "," : "");
        if (i > 0) {
            if (column + 1 + word.size() > 86) {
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
           " [--from INDIR | INPUT...] --to OUTDIR [options]\n"
           "\n"
           "Enhances the brightness and contrast of every image in INDIR and of each INPUT (an\n"
           "image file, or a folder whose images are taken) and writes each one to OUTDIR as\n"
           "BASE.FORMAT, where BASE is the file name without its last extension. Nothing in the\n"
           "input folders is changed. OUTDIR is created when it is missing and its parent folder\n"
           "exists; it may be neither an input folder nor inside one.\n"
           "\n"
           "What is not an image is passed over without failing the run: files whose first\n"
           "bytes match no format read here, hidden files (a name starting with a dot) and\n"
           "sidecars (" +
           SidecarList() +
           ").\nBroken links, pipes and devices get a line on stderr and are skipped.\n"
           "\n"
           "Options:\n"
           "  --from INDIR                 folder of the images to enhance (as an INPUT folder)\n"
           "  --to OUTDIR                  folder to write into\n"
           "  -r, --recursive              also enhance the images in subfolders, writing the\n"
           "                               same tree under OUTDIR (links to folders are not\n"
           "                               followed); without it subfolders are left out\n"
           "  --method lumora|gamma|mixed  histogram equalisation (default), a gamma curve, or\n"
           "                               the mean of the two\n"
           "  --output-range keep|full|LOWER:UPPER\n"
           "                               where the equalisation spreads the intensities: the\n"
           "                               image's own range (default), 0:255, or LOWER " +
           Bounds(EnhanceConfig::lowerLimitRange) + "\n                               and UPPER " +
           Bounds(EnhanceConfig::upperLimitRange) +
           "\n"
           "  --gamma auto|VALUE           gamma estimated for each image (default) or VALUE\n"
           "                               " +
           Bounds(EnhanceConfig::gammaRange) +
           "\n"
           "  --gamma-limits LOWER:UPPER   the domain of a set gamma (default 0:255): LOWER\n"
           "                               " +
           Bounds(EnhanceConfig::gammaLowerLimitRange) + ", UPPER " +
           Bounds(EnhanceConfig::gammaUpperLimitRange) +
           "\n"
           "  --format jpg|png|gif|tif|bmp|webp|avif|jxl\n"
           "                               output format (default jpg)\n"
           "  --quality N                  JPEG, WebP, AVIF and JPEG XL quality " +
           Bounds(qualityRange) +
           " (default 92)\n"
           "  --lossless                   WebP and JPEG XL: keep every pixel exactly\n"
           "  --jobs N                     files enhanced at once (default: the number of cores)\n"
           "  --keep-extension             write BASE-EXT.FORMAT (IMG_1.png -> IMG_1-png.jpg), so\n"
           "                               that inputs differing only in extension all stay\n"
           "  --raw-develop fast|full      camera raw files developed at full size (default), or\n"
           "                               fast: at half the width and height, about four\n"
           "                               times quicker\n"
           "  --prefer raw|rendered        of a camera raw file and a JPEG, HEIF or TIFF of the\n"
           "                               same name in one folder (RAW+JPEG), enhance the raw\n"
           "                               file (default) or the camera's rendered image; the\n"
           "                               other is reported as paired and not written\n"
           "  --skip-existing              leave inputs whose output file already exists\n"
           "  --dry-run                    print what would be written, clashes and skips\n"
           "                               included, and write nothing\n"
           "  --json                       on stdout, one JSON object a line for each input\n"
           "                               (type \"file\": input, status, output, message) and a\n"
           "                               summary (type \"summary\"); status is written, failed,\n"
           "                               skipped, not-image, clash or paired (planned: in a\n"
           "                               dry run, or left out by a stop)\n"
           "  --quiet                      no progress and no summary; failures, skips and\n"
           "                               clashes still reported\n"
           "  --timings                    on stderr, where each written file's time went\n"
           "  --help                       show this text and exit\n"
           "  --version                    show the version and exit\n"
           "\n"
           "Camera raw files (DNG, CR2, CR3, NEF, ARW, ORF, RW2, PEF, RAF and the others that\n"
           "LibRaw reads) are developed with the camera's white balance and colours into sRGB;\n"
           "they are read, never written.\n"
           "\n"
           "Inputs are taken in the order given, the files of a folder in the byte order of\n"
           "their names. Inputs that would give the same output are found before anything is\n"
           "written: the last one is written, each other one is reported as a name clash and\n"
           "counted (--keep-extension avoids most). A file that fails is skipped with a line on\n"
           "stderr. Ctrl+C, SIGTERM, SIGHUP and SIGQUIT stop after the files in progress; no\n"
           "partial file is left. Temporary files that an interrupted run left in OUTDIR are\n"
           "removed at the start.\n"
           "\n"
           "Summary: \"N files: W written, F failed, S not images\", then skipped entries, name\n"
           "clashes, paired files, outputs left by --skip-existing and files a stop left out.\n"
           "\n"
           "Exit status: 0 no failures, 1 some files failed, 2 bad usage or unusable folders,\n"
           "128+signal after a stop (130 Ctrl+C, 143 SIGTERM, 129 SIGHUP, 131 SIGQUIT).\n";
}

}  // namespace Tq::Application::Cli
