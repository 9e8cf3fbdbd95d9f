#include "batch/pipeline/BatchPipeline.h"

#include <cstddef>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <utility>

#include "batch/pipeline/BatchJob.h"
#include "batch/pipeline/OverlappedEnhancement.h"
#include "batch/pipeline/Stopwatch.h"
#include "engine/Analysis.h"
#include "engine/Curves.h"
#include "engine/HighDepth.h"
#include "engine/InPlace.h"
#include "libs/common/Parallelism.h"
#include "libs/common/TqException.h"
#include "libs/image/Formats.h"
#include "libs/image/pixel/HighDepth.h"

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
GammaChoice ChooseGamma(const EnhanceConfig& config, std::size_t pixelCount,
                        const Histogram& histogram) {
    if (!config.IsAutoGamma()) {
        return {config.Gamma(), config.GammaLimits()};
    }
    Range domain;
    const double gamma = ToneEngine::AutoGamma(pixelCount, histogram, domain);
    return {gamma, domain};
}

LumoraMethodType CheckedMethod(const EnhanceConfig& config) {
    const LumoraMethodType method = config.LumoraMethod();
    if (method != LumoraMethodType::lumora && method != LumoraMethodType::gammaCorrection &&
        method != LumoraMethodType::mixed && method != LumoraMethodType::local) {
        throw TqException("Unknown enhancement method " +
                          std::to_string(static_cast<int32_t>(method)) + ".");
    }
    return method;
}

// What the analysis decides for one image: the method and the values it is called with.
struct Plan {
    LumoraMethodType method;
    Range target;
    GammaChoice gamma;
};

Plan MakePlan(LumoraMethodType method, const EnhanceConfig& config, Range intensityRange,
              std::size_t pixelCount, const Histogram& histogram) {
    // gammaCorrection never reads the target range, so it neither depends on nor validates the
    // output-range settings.
    const bool needsTarget = method != LumoraMethodType::gammaCorrection;
    const bool needsGamma =
        method == LumoraMethodType::gammaCorrection || method == LumoraMethodType::mixed;
    const Range target = needsTarget ? TargetRange(config, intensityRange) : Range{};
    const GammaChoice gamma =
        needsGamma ? ChooseGamma(config, pixelCount, histogram) : GammaChoice{};
    return {method, target, gamma};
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

namespace {

// The curve of config's method for bmp, made ready from its analysis; every error of the
// method is raised here, before any byte is written.
Engine::CurveApplication PrepareEnhancement(Bitmap& bmp, LumoraMethodType method,
                                            const EnhanceConfig& config, Range intensityRange,
                                            const Histogram& histogram) {
    // The analysis has accepted the image, so it is not null and its size is its pixel count.
    const std::size_t pixelCount =
        static_cast<std::size_t>(bmp.Width()) * static_cast<std::size_t>(bmp.Height());
    const Plan plan = MakePlan(method, config, intensityRange, pixelCount, histogram);
    const CurveShape shape = ShapeOf(config);
    switch (plan.method) {
        case LumoraMethodType::lumora:
            return Engine::PrepareLumora(bmp, histogram, plan.target, shape);
        case LumoraMethodType::gammaCorrection:
            return Engine::PrepareGammaCorrection(bmp, plan.gamma.gamma, plan.gamma.domain, shape);
        case LumoraMethodType::local:
            return Engine::PrepareLocal(bmp, plan.target, config.Tiles(), shape);
        case LumoraMethodType::mixed:
            break;
    }
    return Engine::PrepareMixed(bmp, histogram, plan.target, plan.gamma.gamma, plan.gamma.domain,
                                shape);
}

// The method of `config` on a 16-bit image in place: the curve of the 8-bit analysis read at
// 16 bits (engine/HighDepth.h).
void EnhanceHighDepth(Bitmap& bmp, LumoraMethodType method, const EnhanceConfig& config) {
    Range intensityRange;
    const IntensityImage intensity = Engine::HighDepthIntensity(bmp, intensityRange);
    const Histogram histogram = ToneEngine::MakeHistogram(intensity);
    const std::size_t pixelCount = intensity.size();
    const Plan plan = MakePlan(method, config, intensityRange, pixelCount, histogram);
    const CurveShape shape = ShapeOf(config);
    const int32_t count = Engine::PixelCount(bmp);
    switch (plan.method) {
        case LumoraMethodType::lumora:
            Engine::ApplyCurveHighDepth(
                bmp, Engine::MakeLumoraCurve(count, histogram, plan.target, shape));
            return;
        case LumoraMethodType::gammaCorrection:
            Engine::ApplyCurveHighDepth(
                bmp, Engine::MakeGammaCurve(plan.gamma.gamma, plan.gamma.domain, shape));
            return;
        case LumoraMethodType::local:
            Engine::ApplyLocalHighDepth(bmp, intensity, plan.target, config.Tiles(), shape);
            return;
        case LumoraMethodType::mixed:
            break;
    }
    Engine::ApplyCurveHighDepth(
        bmp, Engine::MakeMixedCurve(count, histogram, plan.target, plan.gamma.gamma,
                                    plan.gamma.domain, shape));
}

}  // namespace

Bitmap EnhanceWithConfig(Bitmap&& bmp, const EnhanceConfig& config) {
    const LumoraMethodType method = CheckedMethod(config);
    Range intensityRange;
    const Histogram histogram = Engine::AnalyseIntensity(bmp, intensityRange);
    PrepareEnhancement(bmp, method, config, intensityRange, histogram).ApplyAll();
    return std::move(bmp);
}

namespace {

// The loaded image and the helper that works on its rows beside the codecs, owned together: the
// helper is stopped in the destructor's body, so before the image goes whatever the members'
// order.
struct ImageAtWork {
    explicit ImageAtWork(bool helperThread) : beside(helperThread) {}
    ~ImageAtWork() { beside.Stop(); }
    ImageAtWork(const ImageAtWork&) = delete;
    ImageAtWork& operator=(const ImageAtWork&) = delete;

    OverlappedEnhancement beside;
    Bitmap image;
};

// Loads `inputPath`, enhances it and writes it to exactly `outputPath` up to the last step: the
// file is written whole, then flushed to disk and named when it is committed. `step` follows the
// step under way, so that after a throw it names the step that failed.
Tq::Image::PendingFile EncodeFile(const std::string& inputPath, const std::string& outputPath,
                                  const EnhanceConfig& config, ImageFileType type,
                                  const Tq::Image::SaveOptions& options, FileTimings& timings,
                                  FileStage& step, Tq::Image::RawDevelop develop) {
    Stopwatch clock;
    step = FileStage::read;
    // The loaded image is enhanced in its own buffer: it is needed for nothing else, and one
    // full-size image is all that is alive from decoder to encoder. The analysis runs while the
    // decoder produces rows, and for JPEG, whose encoder reads rows in order, the curve runs a
    // band ahead of the encoder; with a second thread for the image, both on that thread.
    ImageAtWork work(Tq::Common::ThreadsPerImage() > 1);
    OverlappedEnhancement& beside = work.beside;
    Bitmap& bmp = work.image;
    bmp = Variety::LoadImageFile(inputPath, {.outputType = type,
                                             .waitForMemory = true,
                                             .rowListener = &beside,
                                             .rawDevelop = develop,
                                             .highDepth = true});
    const double loaded = clock.Lap();

    step = FileStage::enhance;
    const LumoraMethodType method = CheckedMethod(config);
    // 16-bit inputs, and 8-bit ones asked for 16 bits, are enhanced at 16 bits; the writer
    // reduces them where the output holds only 8.
    const bool toSixteen =
        options.depth == Tq::Image::OutputDepth::sixteen && Tq::Image::HoldsHighDepth(type);
    if (Tq::Raster::IsHighDepth(bmp.Format()) || toSixteen) {
        if (!Tq::Raster::IsHighDepth(bmp.Format())) {
            bmp = Tq::Image::WidenToSixteenBits(bmp);
        }
        EnhanceHighDepth(bmp, method, config);
        const double prepared = clock.Lap();
        step = FileStage::write;
        Tq::Image::PendingFile file = Variety::WriteImageFile(outputPath, type, bmp, options);
        timings.load = loaded;
        timings.prepare = prepared;
        timings.encode = clock.Lap();
        return file;
    }
    Range intensityRange;
    const Histogram histogram = beside.Analyse(bmp, intensityRange);
    Engine::CurveApplication curve =
        PrepareEnhancement(bmp, method, config, intensityRange, histogram);
    const double prepared = clock.Lap();
    Tq::Image::SaveOptions saveOptions = options;
    double curveBefore = 0;
    if (type == ImageFileType::jpg) {
        beside.ApplyAhead(std::move(curve), bmp);
        saveOptions.rowGate = &beside;
    } else {
        curve.ApplyAll();
        curveBefore = clock.Lap();
    }
    step = FileStage::write;
    Tq::Image::PendingFile file = Variety::WriteImageFile(outputPath, type, bmp, saveOptions);
    const OverlappedEnhancement::Times times = beside.TimesSoFar();
    timings.load = loaded;
    timings.analysis = times.analysis;
    timings.analysisWait = times.analysisWait;
    timings.prepare = prepared;
    timings.encode = clock.Lap();
    timings.curve = curveBefore + times.curve;
    timings.curveWait = times.curveWait;
    timings.analysisBeside = times.helper;
    timings.curveBeside = times.helper && type == ImageFileType::jpg;
    return file;
}

void Failed(JobItem& item, std::string message, FileStage stage) {
    item.status = ItemStatus::failed;
    item.message = std::move(message);
    item.failedStage = stage;
}

}  // namespace

Tq::Image::PendingFile EncodeItem(JobItem& item, const EnhanceConfig& config, ImageFileType format,
                                  const Tq::Image::SaveOptions& options,
                                  Tq::Image::RawDevelop develop) {
    FileStage stage = FileStage::write;
    try {
        const std::filesystem::path folder = std::filesystem::path(item.output).parent_path();
        std::error_code ec;
        if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) {
            std::filesystem::create_directories(folder, ec);
            if (ec) {
                throw TqException("Cannot write \"" + item.output +
                                  "\": its folder cannot be made: " + ec.message() + ".");
            }
        }
        return EncodeFile(item.input, item.output, config, format, options, item.timings, stage,
                          develop);
    } catch (const std::bad_alloc&) {
        Failed(item, "not enough memory for this image", stage);
    } catch (const std::exception& e) {
        Failed(item, e.what(), stage);
    }
    return {};
}

void CommitItem(JobItem& item, Tq::Image::PendingFile&& file) {
    Stopwatch clock;
    try {
        Tq::Image::PendingFile own = std::move(file);
        own.Commit();
        item.timings.commit = clock.Lap();
        item.status = ItemStatus::written;
        item.message.clear();
        return;
    } catch (const std::bad_alloc&) {
        Failed(item, "not enough memory for this image", FileStage::write);
    } catch (const std::exception& e) {
        Failed(item, e.what(), FileStage::write);
    }
}

void RunItem(JobItem& item, const EnhanceConfig& config, ImageFileType format,
             const Tq::Image::SaveOptions& options, Tq::Image::RawDevelop develop) {
    Tq::Image::PendingFile file = EncodeItem(item, config, format, options, develop);
    if (!file.Empty()) {
        CommitItem(item, std::move(file));
    }
}

}  // namespace Tq::Application
