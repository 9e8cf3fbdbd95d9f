#include "cli/CommandLine.h"

#include <sched.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <thread>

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
        case 1:
            return "--method holds an unknown method";
        case 2:
            return "--output-range holds an unknown kind of range";
        case 3:
            return "--output-range LOWER " + Number(limits.Lower()) +
                   " is out of bounds: " + Bounds(EnhanceConfig::lowerLimitRange);
        case 4:
            return "--output-range UPPER " + Number(limits.Upper()) +
                   " is out of bounds: " + Bounds(EnhanceConfig::upperLimitRange);
        case 5:
            return "--output-range LOWER must be less than UPPER, not " + Number(limits.Lower()) +
                   ":" + Number(limits.Upper());
        case 6:
            return "--gamma " + Number(c.Gamma()) +
                   " is out of bounds: " + Bounds(EnhanceConfig::gammaRange);
        case 7:
            return "--gamma-limits LOWER " + Number(gammaLimits.Lower()) +
                   " is out of bounds: " + Bounds(EnhanceConfig::gammaLowerLimitRange);
        case 8:
            return "--gamma-limits UPPER " + Number(gammaLimits.Upper()) +
                   " is out of bounds: " + Bounds(EnhanceConfig::gammaUpperLimitRange);
        case 9:
            return "--gamma-limits LOWER must be less than UPPER, not " +
                   Number(gammaLimits.Lower()) + ":" + Number(gammaLimits.Upper());
        default:
            return "the settings are out of bounds";
    }
}

}  // namespace

ParseResult ParseArguments(std::span<const std::string> args) {
    BatchOptions options;
    bool haveFrom = false;
    bool haveTo = false;

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        if (arg == "--help" || arg == "-h") {
            return ShowHelp{};
        }
        if (arg == "--version") {
            return ShowVersion{};
        }
        if (arg.size() < 3 || arg.substr(0, 2) != "--") {
            return UsageError{"unexpected argument " + Quote(arg)};
        }

        std::string_view name = arg;
        std::optional<std::string_view> inlineValue;
        if (const auto eq = arg.find('='); eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            inlineValue = arg.substr(eq + 1);
        }

        if (name == "--quiet" || name == "--skip-existing" || name == "--lossless") {
            if (inlineValue) {
                return UsageError{std::string(name) + " takes no value"};
            }
            (name == "--quiet"           ? options.quiet
             : name == "--skip-existing" ? options.skipExisting
                                         : options.lossless) = true;
            continue;
        }

        static constexpr std::string_view valued[] = {
            "--from",         "--to",     "--method",  "--output-range", "--gamma",
            "--gamma-limits", "--format", "--quality", "--jobs"};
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
            (name == "--from" ? haveFrom : haveTo) = true;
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

    if (!haveFrom) {
        return UsageError{"--from INDIR is required"};
    }
    if (!haveTo) {
        return UsageError{"--to OUTDIR is required"};
    }
    if (!options.config.Assert()) {
        return UsageError{BoundsMessage(options.config)};
    }
    return options;
}

std::string UsageText() {
    const std::string name(programName);
    return "Usage: " + name +
           " --from INDIR --to OUTDIR [options]\n"
           "\n"
           "Enhances the brightness and contrast of every image file directly in INDIR (hidden\n"
           "files too, not subfolders) and writes each one to OUTDIR as BASE.FORMAT, where BASE\n"
           "is the file name without its last extension. Nothing in INDIR is changed. OUTDIR is\n"
           "created when it is missing and its parent folder exists.\n"
           "\n"
           "Options:\n"
           "  --from INDIR                 folder of the images to enhance\n"
           "  --to OUTDIR                  folder to write into; must differ from INDIR\n"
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
           "  --skip-existing              leave inputs whose output file already exists\n"
           "  --quiet                      no progress and no summary; failures still reported\n"
           "  --help                       show this text and exit\n"
           "  --version                    show the version and exit\n"
           "\n"
           "Files are taken in the byte order of their names. Inputs with the same BASE are\n"
           "written in that order, so the last one wins. A file that fails is skipped with a\n"
           "line on stderr. Ctrl+C stops after the files in progress; no partial file is left.\n"
           "\n"
           "Exit status: 0 all written, 1 some files failed, 2 bad usage or unusable folders,\n"
           "130 stopped by Ctrl+C (143 by SIGTERM).\n";
}

int32_t AvailableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) {
            return n;
        }
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? static_cast<int32_t>(n) : 1;
}

}  // namespace Tq::Application::Cli
