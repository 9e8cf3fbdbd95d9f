// The batch's per-file step runs the enhancement beside the codecs (the histogram while the
// decoder produces rows, the curve a band ahead of the JPEG encoder, on a helper thread or on
// the codec's own). Its files must be byte for byte those of the plain order: load the whole
// image, enhance it, save it.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "batch/pipeline/BatchJob.h"
#include "libs/common/Parallelism.h"
#include "libs/common/TqException.h"
#include "libs/image/Variety.h"
#include "tests/pipeline/TestImages.h"
#include "tests/support/PoolHeld.h"
#include "tests/support/ThreadsPerImage.h"

namespace {

namespace fs = std::filesystem;
using namespace LumoraTest;
using Tq::Application::EnhanceWithConfig;
using Tq::Common::TqException;
using Tq::Image::ImageFileType;
using Tq::Image::SaveOptions;
using Tq::Image::Variety;
using M = LumoraMethodType;
using O = IntensityOutputType;

using Tq::Test::ThreadsPerImage;

// The batch's per-file step writing `input` to exactly `output`; a failure comes back as a
// TqException with the item's message.
void WriteEnhancedFile(const std::string& input, const std::string& output,
                       const EnhanceConfig& config, ImageFileType type,
                       const SaveOptions& options = {}) {
    Tq::Application::JobItem item{input, output, Tq::Application::ItemStatus::planned, {}};
    Tq::Application::RunItem(item, {config, type, options});
    if (item.status != Tq::Application::ItemStatus::written) {
        throw TqException(item.message);
    }
}

// The file the plain order writes.
std::string PlainOrder(const std::string& input, const EnhanceConfig& config, ImageFileType type,
                       const fs::path& output, const SaveOptions& options) {
    Variety::SaveAsImageFile(output.string(), type,
                             EnhanceWithConfig(Variety::LoadImageFile(input), config), options);
    return ReadFile(output);
}

const ImageFileType kAllTypes[] = {ImageFileType::jpg,  ImageFileType::png, ImageFileType::gif,
                                   ImageFileType::tif,  ImageFileType::bmp, ImageFileType::webp,
                                   ImageFileType::avif, ImageFileType::jxl};

TEST(OverlappedEnhancementTest, EveryMethodAndFormatWritesThePlainOrdersBytes) {
    TempDir dir;
    // Inputs: colour and grey JPEGs tall enough for several decoder groups and curve bands, a
    // PNG with alpha (its decoder hands on rows too), and a TIFF, whose decoder hands on none,
    // so that the analysis falls back to a scan of the whole image.
    const std::vector<std::string> inputs = {
        (dir / "colour.jpg").string(), (dir / "grey.jpg").string(), (dir / "alpha.png").string(),
        (dir / "plain.tif").string()};
    Variety::SaveAsImageFile(inputs[0], ImageFileType::jpg, MakeNoiseImage(1, 20, 180, 211, 517));
    Variety::SaveAsImageFile(inputs[1], ImageFileType::jpg,
                             MakeNoiseImage(2, 40, 220, 149, 1203, PixelFormat::Format8bppIndexed));
    Variety::SaveAsImageFile(inputs[2], ImageFileType::png,
                             MakeNoiseImage(3, 10, 250, 97, 301, PixelFormat::Format32bppArgb));
    Variety::SaveAsImageFile(inputs[3], ImageFileType::tif, MakeNoiseImage(5, 30, 200, 133, 257));

    const struct {
        const char* name;
        EnhanceConfig config;
    } methods[] = {
        {"lumora", EnhanceConfig(M::lumora, O::outputFullRange, {0, 255}, true, 1.2, {0, 255})},
        {"gamma",
         EnhanceConfig(M::gammaCorrection, O::keepIntensity, {0, 255}, false, 0.8, {10, 230})},
        {"mixed", EnhanceConfig(M::mixed, O::manualRange, {15, 240}, true, 1.2, {0, 255})},
    };
    const SaveOptions options{85, false};
    // Two threads with the pool held elsewhere: the helper asked for never starts, and the
    // codec's thread takes its work back.
    for (const auto& [threads, poolHeld] :
         {std::pair{1, false}, std::pair{2, false}, std::pair{2, true}}) {
        const ThreadsPerImage guard(threads);
        std::optional<Tq::Test::PoolHeld> held;
        if (poolHeld) {
            held.emplace();
        }
        for (const auto& input : inputs) {
            for (const auto& method : methods) {
                for (const ImageFileType type : kAllTypes) {
                    const std::string what =
                        fs::path(input).filename().string() + " " + method.name + " " +
                        std::string(ImageFileTypeName(type)) + " on " + std::to_string(threads) +
                        " thread(s)" + (poolHeld ? ", the pool held" : "");
                    const fs::path overlapped = dir / "overlapped";
                    WriteEnhancedFile(input, overlapped.string(), method.config, type, options);
                    const std::string expected =
                        PlainOrder(input, method.config, type, dir / "plain", options);
                    // Compared whole, reported briefly: the files are binary.
                    EXPECT_TRUE(ReadFile(overlapped) == expected) << what << ": the files differ";
                }
            }
        }
    }
}

// A JPEG that breaks off halfway fails as the load alone fails, after the decoder has handed
// on rows, and nothing is written; the helper has let go of the rows before they were freed.
TEST(OverlappedEnhancementTest, ADecoderThatFailsHalfwayFailsCleanly) {
    TempDir dir;
    const fs::path whole = dir / "whole.jpg";
    Variety::SaveAsImageFile(whole.string(), ImageFileType::jpg,
                             MakeNoiseImage(4, 0, 255, 640, 480));
    const std::string bytes = ReadFile(whole);
    const fs::path cut = dir / "cut.jpg";
    WriteFile(cut, bytes.substr(0, bytes.size() / 2));

    std::string alone;
    try {
        (void)Variety::LoadImageFile(cut.string());
    } catch (const TqException& e) {
        alone = e.what();
    }
    ASSERT_FALSE(alone.empty()) << "a JPEG cut in half loaded";
    for (const auto& [threads, poolHeld] :
         {std::pair{1, false}, std::pair{2, false}, std::pair{2, true}}) {
        const ThreadsPerImage guard(threads);
        std::optional<Tq::Test::PoolHeld> held;
        if (poolHeld) {
            held.emplace();
        }
        const fs::path out = dir / "out.jpg";
        try {
            WriteEnhancedFile(cut.string(), out.string(), EnhanceConfig(), ImageFileType::jpg);
            ADD_FAILURE() << "no error on " << threads << " thread(s)";
        } catch (const TqException& e) {
            EXPECT_EQ(std::string(e.what()), alone);
        }
        EXPECT_FALSE(fs::exists(out));
    }
}

}  // namespace
