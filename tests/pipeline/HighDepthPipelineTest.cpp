// 16-bit inputs through the batch's per-file step: enhanced at 16 bits with the curve of the
// 8-bit analysis, written at 16 bits by PNG and TIFF and at 8 by the other formats; a gradient
// keeps no bands; 8-bit inputs give the bytes they always gave, whatever --depth and --dither say.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "batch/pipeline/BatchJob.h"
#include "batch/pipeline/BatchPipeline.h"
#include "engine/Curves.h"
#include "engine/HighDepth.h"
#include "libs/image/Formats.h"
#include "libs/image/Variety.h"
#include "libs/image/pixel/HighDepth.h"
#include "tests/pipeline/TestImages.h"
#include "tests/support/HighDepthSupport.h"

namespace {

using namespace LumoraTest;
using Tq::Image::ImageFileType;
using Tq::Image::OutputDepth;
using Tq::Image::SaveOptions;
using Tq::Image::Variety;
using Tq::Test::Channels16;
using Tq::Test::Depth;
using Tq::Test::HighDepthLoad;
using Tq::Test::Lossless;
using Tq::Test::Row16;
namespace Engine = Tq::Application::Engine;

// One file through the batch's per-file step, written to exactly `out`; a failure throws.
void WriteEnhancedFile(const std::string& in, const std::string& out,
                       const Tq::Application::EnhanceConfig& config, ImageFileType type,
                       const SaveOptions& options = {}) {
    Tq::Application::JobItem item{in, out, Tq::Application::ItemStatus::planned, {}};
    Tq::Application::RunItem(item, {config, type, options});
    if (item.status != Tq::Application::ItemStatus::written) {
        throw std::runtime_error(item.message);
    }
}

EnhanceConfig Config(LumoraMethodType method) {
    EnhanceConfig config;
    config.SetLumoraMethod(method);
    config.SetIntensityOutputMethod(IntensityOutputType::outputFullRange);
    return config;
}

// A 16-bit image whose brightest sample runs across `from`..`to` (x), with colour ratios and
// alpha that vary down the rows.
Bitmap Ramp16(PixelFormat format, int32_t width, int32_t height, int from, int to) {
    Bitmap bmp(width, height, format);
    const int channels = Channels16(format);
    for (int32_t y = 0; y < height; ++y) {
        auto* row =
            reinterpret_cast<uint16_t*>(bmp.Bits() + static_cast<std::size_t>(y) * bmp.Stride());
        for (int32_t x = 0; x < width; ++x) {
            const int v = from + static_cast<int>(int64_t{to - from} * x / std::max(width - 1, 1));
            uint16_t* p = row + x * channels;
            p[0] = static_cast<uint16_t>(v);
            if (channels >= 3) {
                p[1] = static_cast<uint16_t>(v * (y % 4 + 1) / 5);
                p[2] = static_cast<uint16_t>(v * (y % 3 + 1) / 4);
            }
            if (channels == 4) {
                p[3] = static_cast<uint16_t>(y * 4099 % 65536);
            }
        }
    }
    return bmp;
}

// The ramp of the target: 8192..16383 across, equalised to the full range. At 16 bits no step
// between neighbours passes 16 (about twice the stretch of 8 per input step); reduced to 8 bits
// (--depth 8) every level inside the output's range is used. Both with and without --dither.
TEST(HighDepthPipeline, RampKeepsNoBands) {
    TempDir dir;
    const Bitmap ramp = Ramp16(PixelFormat::Format16bppGrayScale, 8192, 2, 8192, 16383);
    const std::string in = (dir / "ramp.png").string();
    Variety::SaveAsImageFile(in, ImageFileType::png, ramp);
    const std::string out = (dir / "out.png").string();
    WriteEnhancedFile(in, out, Config(LumoraMethodType::lumora), ImageFileType::png);
    const Bitmap wide = Variety::LoadImageFile(out, HighDepthLoad());
    ASSERT_EQ(wide.Format(), PixelFormat::Format16bppGrayScale);
    int largest = 0;
    for (int32_t x = 1; x < wide.Width(); ++x) {
        largest = std::max(largest, std::abs(Row16(wide, 0)[x] - Row16(wide, 0)[x - 1]));
    }
    EXPECT_LE(largest, 16);
    // Stretched over (nearly) the whole range: the ends lie between the curve's entries.
    EXPECT_LT(Row16(wide, 0)[0], 1500);
    EXPECT_GT(Row16(wide, 0)[wide.Width() - 1], 65000);

    for (const bool dither : {false, true}) {
        SCOPED_TRACE(dither);
        WriteEnhancedFile(in, out, Config(LumoraMethodType::lumora), ImageFileType::png,
                          Depth(OutputDepth::eight, dither));
        const Bitmap eight = Variety::LoadImageFile(out, HighDepthLoad());
        ASSERT_EQ(eight.Format(), PixelFormat::Format8bppIndexed);
        std::set<int> levels(eight.Bits(), eight.Bits() + eight.Width());
        EXPECT_EQ(static_cast<int>(levels.size()), *levels.rbegin() - *levels.begin() + 1);
        EXPECT_GE(*levels.rbegin() - *levels.begin(), 250);
    }
}

struct InputCase {
    const char* name;
    PixelFormat format;
    ImageFileType type;
};

struct Case {
    InputCase input;
    LumoraMethodType method;
    ImageFileType output;
};

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    const char* methods[] = {"lumora", "gamma", "mixed", "local"};
    return std::string(info.param.input.name) + "_" + methods[static_cast<int>(info.param.method)] +
           "_" + std::string(Tq::Image::ImageFileTypeName(info.param.output));
}

class HighDepthFormats : public ::testing::TestWithParam<Case> {};

// Each 16-bit input through each method into each format: 16 bits out of PNG, TIFF and JPEG XL
// (lossless) with the samples of the engine's 16-bit functions (the equalisation checked sample
// by sample), 12 out of AVIF, 8 bits elsewhere; alpha untouched; metadata kept.
TEST_P(HighDepthFormats, DepthSamplesAlphaAndMetadata) {
    const Case& c = GetParam();
    TempDir dir;
    Bitmap source = Ramp16(c.input.format, 40, 12, 3000, 40000);
    auto metadata = std::make_shared<Tq::Raster::ImageMetadata>();
    const std::string xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"></x:xmpmeta>";
    metadata->xmp.assign(xmp.begin(), xmp.end());
    source.SetMetadata(metadata);
    const std::string in =
        (dir / ("in." + std::string(Tq::Image::ImageFileTypeName(c.input.type)))).string();
    Variety::SaveAsImageFile(in, c.input.type, source);
    const std::string out =
        (dir / ("out." + std::string(Tq::Image::ImageFileTypeName(c.output)))).string();
    WriteEnhancedFile(in, out, Config(c.method), c.output, Lossless());

    const Bitmap result = Variety::LoadImageFile(out, HighDepthLoad());
    const bool sixteen = Tq::Image::HoldsHighDepth(c.output);
    ASSERT_EQ(Tq::Raster::IsHighDepth(result.Format()), sixteen);
    if (c.output != ImageFileType::gif && c.output != ImageFileType::bmp) {
        ASSERT_TRUE(result.Metadata());
        EXPECT_EQ(result.Metadata()->xmp, metadata->xmp);
    }
    if (!sixteen) {
        return;
    }
    ASSERT_EQ(result.Format(), c.input.format);
    if (c.output == ImageFileType::avif) {
        return;  // lossy, at 12 bits: its samples are the codec's tests' business
    }
    const int channels = Channels16(c.input.format);
    if (c.method == LumoraMethodType::lumora) {
        Bitmap expected = source;
        Range range;
        const auto intensity = Engine::HighDepthIntensity(expected, range);
        Engine::ApplyCurveHighDepth(
            expected, Engine::MakeLumoraCurve(Engine::PixelCount(expected),
                                              ToneEngine::MakeHistogram(intensity), Range{0, 255}));
        for (int32_t y = 0; y < source.Height(); ++y) {
            for (int32_t i = 0; i < source.Width() * channels; ++i) {
                ASSERT_EQ(Row16(result, y)[i], Row16(expected, y)[i]) << i << "," << y;
            }
        }
    }
    if (channels == 4) {
        for (int32_t y = 0; y < source.Height(); ++y) {
            for (int32_t x = 0; x < source.Width(); ++x) {
                ASSERT_EQ(Row16(result, y)[x * 4 + 3], Row16(source, y)[x * 4 + 3]);
            }
        }
    }
}

std::vector<Case> AllCases() {
    const InputCase inputs[] = {
        {"GreyPng", PixelFormat::Format16bppGrayScale, ImageFileType::png},
        {"RgbPng", PixelFormat::Format48bppRgb, ImageFileType::png},
        {"RgbaPng", PixelFormat::Format64bppArgb, ImageFileType::png},
        {"GreyTif", PixelFormat::Format16bppGrayScale, ImageFileType::tif},
        {"RgbTif", PixelFormat::Format48bppRgb, ImageFileType::tif},
        {"RgbaTif", PixelFormat::Format64bppArgb, ImageFileType::tif},
    };
    std::vector<Case> cases;
    for (const InputCase& input : inputs) {
        for (const LumoraMethodType method :
             {LumoraMethodType::lumora, LumoraMethodType::gammaCorrection, LumoraMethodType::mixed,
              LumoraMethodType::local}) {
            for (const ImageFileType output :
                 {ImageFileType::jpg, ImageFileType::png, ImageFileType::gif, ImageFileType::tif,
                  ImageFileType::bmp, ImageFileType::webp, ImageFileType::avif,
                  ImageFileType::jxl}) {
                cases.push_back({input, method, output});
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(All, HighDepthFormats, ::testing::ValuesIn(AllCases()), CaseName);

// 8-bit inputs: --depth auto and 8 and --dither leave every format's bytes as they were.
TEST(HighDepthPipeline, EightBitInputsKeepTheirBytes) {
    TempDir dir;
    const Bitmap sources[] = {MakeNoiseImage(1),
                              MakeNoiseImage(2, 10, 240, 37, 23, PixelFormat::Format32bppArgb),
                              MakeNoiseImage(3, 20, 220, 37, 23, PixelFormat::Format8bppIndexed)};
    int n = 0;
    for (const Bitmap& source : sources) {
        const std::string in = (dir / ("in" + std::to_string(n++) + ".png")).string();
        Variety::SaveAsImageFile(in, ImageFileType::png, source);
        for (const ImageFileType type :
             {ImageFileType::jpg, ImageFileType::png, ImageFileType::gif, ImageFileType::tif,
              ImageFileType::bmp, ImageFileType::webp, ImageFileType::jxl}) {
            for (const LumoraMethodType method :
                 {LumoraMethodType::lumora, LumoraMethodType::local}) {
                SCOPED_TRACE(std::string(Tq::Image::ImageFileTypeName(type)) + " " + in);
                const fs::path plain = dir / "plain";
                const fs::path other = dir / "other";
                WriteEnhancedFile(in, plain.string(), Config(method), type);
                const std::string bytes = ReadFile(plain);
                for (const SaveOptions options :
                     {Depth(OutputDepth::automatic, true), Depth(OutputDepth::eight),
                      Depth(OutputDepth::eight, true)}) {
                    WriteEnhancedFile(in, other.string(), Config(method), type, options);
                    EXPECT_TRUE(ReadFile(other) == bytes);
                }
            }
        }
    }
}

}  // namespace
