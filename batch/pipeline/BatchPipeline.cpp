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
#include "engine/HighDepth.h"
#include "engine/Methods.h"
#include "libs/common/Parallelism.h"
#include "libs/common/TqException.h"
#include "libs/image/Formats.h"
#include "libs/image/pixel/HighDepth.h"

namespace Tq::Application {

using Tq::Common::TqException;
using Tq::Image::Variety;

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

// The analysed photo's enhancement made ready on bmp; every error of the method is raised
// here, before any byte is written.
Engine::CurveApplication PrepareEnhancement(Bitmap& bmp, const EnhanceConfig& config,
                                            Range intensityRange, const Histogram& histogram) {
    // The analysis has accepted the image, so it is not null and its size is its pixel count.
    const std::size_t pixelCount =
        static_cast<std::size_t>(bmp.Width()) * static_cast<std::size_t>(bmp.Height());
    return Prepare(bmp, Resolve(config, {intensityRange, histogram, pixelCount}), histogram);
}

// The method of `config` on a 16-bit image in place: the curve of the 8-bit analysis read at
// 16 bits (engine/HighDepth.h).
void EnhanceHighDepth(Bitmap& bmp, const EnhanceConfig& config) {
    Range intensityRange;
    const IntensityImage intensity = Engine::HighDepthIntensity(bmp, intensityRange);
    const Histogram histogram = ToneEngine::MakeHistogram(intensity);
    ApplyHighDepth(bmp, Resolve(config, {intensityRange, histogram, intensity.size()}), intensity,
                   histogram);
}

}  // namespace

Bitmap EnhanceWithConfig(Bitmap&& bmp, const EnhanceConfig& config) {
    MethodOf(config.LumoraMethod());  // an unknown method is refused before the analysis
    Range intensityRange;
    const Histogram histogram = Engine::AnalyseIntensity(bmp, intensityRange);
    PrepareEnhancement(bmp, config, intensityRange, histogram).ApplyAll();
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
    MethodOf(config.LumoraMethod());  // an unknown method is refused before the analysis
    // 16-bit inputs, and 8-bit ones asked for 16 bits, are enhanced at 16 bits; the writer
    // reduces them where the output holds only 8.
    const bool toSixteen =
        options.depth == Tq::Image::OutputDepth::sixteen && Tq::Image::HoldsHighDepth(type);
    if (Tq::Raster::IsHighDepth(bmp.Format()) || toSixteen) {
        if (!Tq::Raster::IsHighDepth(bmp.Format())) {
            bmp = Tq::Image::WidenToSixteenBits(bmp);
        }
        EnhanceHighDepth(bmp, config);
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
    Engine::CurveApplication curve = PrepareEnhancement(bmp, config, intensityRange, histogram);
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

void Failed(JobItem& item, Tq::Common::Failure reason, FileStage stage) {
    item.status = ItemStatus::failed;
    item.SetReason(std::move(reason));
    item.failedStage = stage;
}

}  // namespace

Tq::Image::PendingFile EncodeItem(JobItem& item, const ItemSettings& settings) {
    FileStage stage = FileStage::write;
    try {
        const std::filesystem::path folder = std::filesystem::path(item.output).parent_path();
        std::error_code ec;
        if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) {
            std::filesystem::create_directories(folder, ec);
            if (ec) {
                throw TqException(
                    Tq::Common::Failure(Tq::Common::Reason::cannotWrite, {item.output})
                        .Wrapping(Tq::Common::Failure::Text("its folder cannot be made: " +
                                                            ec.message())));
            }
        }
        return EncodeFile(item.input, item.output, settings.config, settings.format, settings.save,
                          item.timings, stage, settings.develop);
    } catch (const std::bad_alloc&) {
        Failed(item, Tq::Common::Failure(Tq::Common::Reason::noMemoryForImage), stage);
    } catch (const std::exception& e) {
        Failed(item, Tq::Common::WhyOf(e), stage);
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
        item.SetReason({});
        return;
    } catch (const std::bad_alloc&) {
        Failed(item, Tq::Common::Failure(Tq::Common::Reason::noMemoryForImage), FileStage::write);
    } catch (const std::exception& e) {
        Failed(item, Tq::Common::WhyOf(e), FileStage::write);
    }
}

void RunItem(JobItem& item, const ItemSettings& settings) {
    Tq::Image::PendingFile file = EncodeItem(item, settings);
    if (!file.Empty()) {
        CommitItem(item, std::move(file));
    }
}

}  // namespace Tq::Application
