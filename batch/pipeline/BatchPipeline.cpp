#include "batch/pipeline/BatchPipeline.h"

#include <filesystem>
#include <string>
#include <utility>

#include "libs/common/TqException.h"

namespace Tq::Application {

using Tq::Common::TqException;
using Tq::Image::Variety;

namespace {

// The range the equalisation spreads the intensities into.
Range TargetRange(const EnhanceConfig& config, Range intensityRange) {
    switch (config.IntensityOutputMethod()) {
        case IntensityOutputType::keepIntensity:
            return intensityRange;
        case IntensityOutputType::outputFullRange:
            return Range{0, 255};
        case IntensityOutputType::manualRange:
            return config.Limits();
    }
    // Neither the window nor the command line builds such a config; refusing it beats guessing.
    throw TqException("Unknown intensity output method " +
                      std::to_string(static_cast<int32_t>(config.IntensityOutputMethod())) + ".");
}

struct GammaChoice {
    double gamma;
    Range domain;
};

// Automatic gamma is estimated anew for every image; the config's gamma is then not read.
GammaChoice ChooseGamma(const EnhanceConfig& config, const IntensityImage& intensityImage,
                        const Histogram& histogram) {
    if (!config.IsAutoGamma()) {
        return {config.Gamma(), config.GammaLimits()};
    }
    Range domain;
    const double gamma = ToneEngine::AutoGamma(intensityImage, histogram, domain);
    return {gamma, domain};
}

}  // namespace

std::string BaseName(const std::string& path) {
    const std::string name = std::filesystem::path(path).filename().string();
    // Leading dots belong to the name, not to an extension: ".hidden" stays ".hidden", as users
    // of hidden files expect, while ".hidden.png" gives ".hidden" and "a." gives "a".
    const auto firstNonDot = name.find_first_not_of('.');
    if (firstNonDot == std::string::npos) {
        return name;
    }
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot < firstNonDot) {
        return name;
    }
    return name.substr(0, dot);
}

std::string OutputPath(const std::string& inputPath, const std::string& outputFolder,
                       ImageFileType type) {
    std::string fileName = BaseName(inputPath);
    fileName += '.';
    fileName += Tq::Image::ImageFileTypeName(type);
    return (std::filesystem::path(outputFolder) / fileName).string();
}

Bitmap EnhanceWithConfig(const Bitmap& bmp, const EnhanceConfig& config) {
    const LumoraMethodType method = config.LumoraMethod();
    if (method != LumoraMethodType::lumora && method != LumoraMethodType::gammaCorrection &&
        method != LumoraMethodType::mixed) {
        throw TqException("Unknown enhancement method " +
                          std::to_string(static_cast<int32_t>(method)) + ".");
    }

    Range intensityRange;
    IntensityImage intensityImage = ToneEngine::MakeIntensityImage(bmp, intensityRange);
    const Histogram histogram = ToneEngine::MakeHistogram(intensityImage);

    // gammaCorrection never reads the target range, so it neither depends on nor validates the
    // output-range settings.
    const bool needsTarget = method != LumoraMethodType::gammaCorrection;
    const bool needsGamma = method != LumoraMethodType::lumora;
    const Range target = needsTarget ? TargetRange(config, intensityRange) : Range{};
    const GammaChoice gamma =
        needsGamma ? ChooseGamma(config, intensityImage, histogram) : GammaChoice{};

    // The intensity image is as large as a third of the picture; free it before the enhanced
    // copy is allocated so that it does not add to the peak.
    IntensityImage().swap(intensityImage);

    switch (method) {
        case LumoraMethodType::lumora:
            return ToneEngine::Lumora(bmp, histogram, target);
        case LumoraMethodType::gammaCorrection:
            return ToneEngine::GammaCorrection(bmp, gamma.gamma, gamma.domain);
        case LumoraMethodType::mixed:
            break;
    }
    return ToneEngine::Mixed(bmp, histogram, target, gamma.gamma, gamma.domain);
}

std::string ExecuteFile(const std::string& inputPath, const EnhanceConfig& config,
                        ImageFileType type, const std::string& outputFolder,
                        const Tq::Image::SaveOptions& options) {
    const std::string outputPath = OutputPath(inputPath, outputFolder, type);
    Bitmap enhanced;
    {
        // The loaded image is released before writing: only one full-size image is alive while
        // the encoder runs.
        const Bitmap loaded = Variety::LoadImageFile(inputPath);
        enhanced = EnhanceWithConfig(loaded, config);
        if (!enhanced.Metadata()) {
            enhanced.SetMetadata(loaded.Metadata());
        }
    }
    Variety::SaveAsImageFile(outputPath, type, enhanced, options);
    return outputPath;
}

}  // namespace Tq::Application
