/*
 * Compares the batch pipeline with the tone engine called directly, and pins down its output
 * names, its refusals and what it leaves on disk. A table of ConfigCase rows feeds the
 * parameterised tests, where the same image goes through EnhanceByEngine and through
 * EnhanceWithConfig and the two results must agree. Agreement alone would not show that a setting
 * has an effect, so further tests change settings and compare the results with each other. The
 * last tests go through ExecuteFile, which works on real files in a temporary folder and turns a
 * failed item into an exception.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "batch/pipeline/BatchJob.h"
#include "batch/pipeline/BatchPipeline.h"
#include "libs/common/TqException.h"
#include "libs/image/Variety.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/pipeline/TestImages.h"

namespace {

namespace fs = std::filesystem;
using namespace LumoraTest;
using Tq::Application::BaseName;
using Tq::Application::EnhanceWithConfig;
using Tq::Common::TqException;
using Tq::Image::ImageFileType;
using Tq::Image::Variety;

// The output a window batch gives `input` in `folder`.
std::string OutputPath(const std::string& input, const std::string& folder, ImageFileType type) {
    return Tq::Application::PlannedOutput(input, folder, {}, type, false);
}

// The per-file step as the window's Execute runs it: RunItem on an item named as the batch names
// it; a failure comes back as the TqException the window raises. Returns the path written.
std::string ExecuteFile(const std::string& input, const Tq::Application::EnhanceConfig& config,
                        ImageFileType type, const std::string& folder) {
    Tq::Application::JobItem item{
        input, OutputPath(input, folder, type), Tq::Application::ItemStatus::planned, {}};
    // RunItem reports through the item it is given: status, message and output are read from it
    // afterwards, so the item must be a modifiable local.
    Tq::Application::RunItem(item, {config, type});
    if (item.status != Tq::Application::ItemStatus::written) {
        throw TqException(item.message);
    }
    return item.output;
}

TEST(BaseNameTest, DropsOnlyTheLastExtensionOfTheFileName) {
    const struct {
        const char* path;
        const char* base;
    } cases[] = {
        {"a.b.png", "a.b"},
        {"photo.jpeg", "photo"},
        {"README", "README"},
        {"folder/sub/photo.JPG", "photo"},
        {"x.y/z", "z"},      // dots in a folder name are not an extension
        {"x.y/z.tif", "z"},  //
        {"/abs/path/img.2024.01.bmp", "img.2024.01"},
        {".hidden", ".hidden"},      // a hidden file keeps its whole name
        {"dir/.hidden", ".hidden"},  //
        {".hidden.png", ".hidden"},  //
        {"..double", "..double"},    // all leading dots belong to the name
        {"a.", "a"},                 // a trailing dot is an empty extension
        {"a..", "a."},               //
        {"photo name.jpg", "photo name"},
    };
    for (const auto& c : cases) {
        // The path is added to the failure text because the two base names alone would not tell
        // which row failed: three rows expect .hidden.
        EXPECT_EQ(BaseName(c.path), c.base) << "path: " << c.path;
    }
}

TEST(OutputPathTest, JoinsFolderBaseNameAndTheFormatsExtension) {
    const struct {
        ImageFileType type;
        const char* extension;
    } types[] = {{ImageFileType::jpg, "jpg"},
                 {ImageFileType::png, "png"},
                 {ImageFileType::gif, "gif"},
                 {ImageFileType::tif, "tif"},
                 {ImageFileType::bmp, "bmp"}};
    for (const auto& t : types) {
        EXPECT_EQ(OutputPath("in/photo.jpeg", "out", t.type),
                  (fs::path("out") / (std::string("photo.") + t.extension)).string());
        // A folder that already ends in a slash gets no second one, and only the last extension
        // goes: a.b.png as tif becomes /tmp/out/a.b.tif.
        EXPECT_EQ(OutputPath("in/a.b.png", "/tmp/out/", t.type),
                  std::string("/tmp/out/a.b.") + t.extension);
    }
    // Two inputs that differ only in their extension meet at one output.
    EXPECT_EQ(OutputPath("in/a.png", "out", ImageFileType::jpg),
              OutputPath("in/a.jpg", "out", ImageFileType::jpg));
    EXPECT_EQ(OutputPath("in/.hidden", "out", ImageFileType::png), "out/.hidden.png");
}

// One row of the parameterised tests. The name also becomes the last part of the test's name, so
// it must be unique within its instantiation and made of letters, digits and underscores.
struct ConfigCase {
    const char* name;
    EnhanceConfig config;
    // Test names and failure output show the row's name, not its bytes.
    friend void PrintTo(const ConfigCase& c, std::ostream* os) { *os << c.name; }
};

EnhanceConfig Config(LumoraMethodType method, IntensityOutputType output, Range limits = {0, 255},
                     bool autoGamma = true, double gamma = 1.2, Range gammaLimits = {0, 255}) {
    return EnhanceConfig(method, output, limits, autoGamma, gamma, gammaLimits);
}

// The same with the settings that shape the curve, and the local method's tiles.
EnhanceConfig Shaped(EnhanceConfig config, int32_t strength, double contrastLimit,
                     Tq::Application::TileGrid tiles = {}) {
    // config was taken by value, so these setters change a copy and the caller's config stays as
    // it was. Leaving out tiles sets a default TileGrid.
    config.SetStrength(strength);
    config.SetContrastLimit(contrastLimit);
    config.SetTiles(tiles);
    return config;
}

// Carries nothing but the parameter. Both tests below run for each row of the two instantiations,
// nine and five, so a new row is checked by both.
class EnhanceWithConfigTest : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(EnhanceWithConfigTest, EqualsTheEngineCalledDirectly) {
    for (const PixelFormat format : {PixelFormat::Format24bppRgb, PixelFormat::Format32bppRgb,
                                     PixelFormat::Format8bppIndexed}) {
        const Bitmap image = MakeNoiseImage(7, 40, 180, 37, 23, format);
        const Bitmap expected = EnhanceByEngine(image, GetParam().config);
        // EnhanceWithConfig gets a temporary copy, which leaves image intact for the format check
        // that follows.
        const Bitmap actual = EnhanceWithConfig(Bitmap(image), GetParam().config);
        EXPECT_EQ(actual.Format(), image.Format());
        EXPECT_TRUE(SamePixels(expected, actual)) << "format " << static_cast<int>(format);
    }
}

// Byte for byte what the engine's copying operations give, for every accepted format, with
// random padding, fourth bytes and palettes, and rows longer than one analysis stretch.
TEST_P(EnhanceWithConfigTest, EqualsTheEngineCopiesByteForByte) {
    // The seed moves on by one for each image, so the contents differ between formats and sizes
    // yet repeat from run to run and from row to row.
    uint32_t seed = 20;
    for (const PixelFormat format : EngineTest::kAcceptedFormats) {
        for (const auto& [width, height] :
             {std::pair{37, 23}, std::pair{2, 9}, std::pair{4099, 2}}) {
            std::mt19937 rng(seed++);
            Bitmap image(width, height, format);
            EngineTest::FillRandom(image, rng);
            if (format == PixelFormat::Format8bppIndexed) {
                std::vector<uint32_t> palette(256);
                for (auto& entry : palette) {
                    entry = static_cast<uint32_t>(rng());
                }
                image.SetPalette(std::move(palette));
            }
            image.SetMetadata(std::make_shared<Tq::Raster::ImageMetadata>());
            const Bitmap expected = EnhanceByEngine(image, GetParam().config);
            const Bitmap actual = EnhanceWithConfig(Bitmap(image), GetParam().config);
            EXPECT_TRUE(EngineTest::SameBytes(expected, actual))
                << EngineTest::FormatName(format) << " " << width << "x" << height;
        }
    }
}

using M = LumoraMethodType;
using O = IntensityOutputType;
// The last argument builds the test name from the row, for example
// Methods/EnhanceWithConfigTest.EqualsTheEngineCalledDirectly/gamma_auto, so one row can be run
// alone with a filter. The manual gamma rows pass false for autoGamma, without which their gamma
// and domain would go unused. The wide domain, -50 to 305, reaches 50 beyond both ends of the 0 to
// 255 scale.
INSTANTIATE_TEST_SUITE_P(
    Methods, EnhanceWithConfigTest,
    ::testing::Values(ConfigCase{"lumora_keep", Config(M::lumora, O::keepIntensity)},
                      ConfigCase{"lumora_full", Config(M::lumora, O::outputFullRange)},
                      ConfigCase{"lumora_manual", Config(M::lumora, O::manualRange, {20, 230})},
                      ConfigCase{"gamma_auto", Config(M::gammaCorrection, O::keepIntensity)},
                      ConfigCase{"gamma_manual", Config(M::gammaCorrection, O::keepIntensity,
                                                        {0, 255}, false, 2.2, {10, 240})},
                      ConfigCase{"gamma_manual_wide_domain",
                                 Config(M::gammaCorrection, O::keepIntensity, {0, 255}, false, 0.8,
                                        {-50, 305})},
                      ConfigCase{"mixed_auto_keep", Config(M::mixed, O::keepIntensity)},
                      ConfigCase{"mixed_auto_manual", Config(M::mixed, O::manualRange, {50, 150})},
                      ConfigCase{"mixed_manual_full", Config(M::mixed, O::outputFullRange, {0, 255},
                                                             false, 3.0, {30, 200})}),
    [](const auto& param) { return std::string(param.param.name); });

// These rows go through Shaped where the curve settings matter: local_tiles_strength takes
// strength 70, contrast limit 6.0 and a 3, 5 tile grid, whereas local_default keeps whatever
// EnhanceConfig starts with.
INSTANTIATE_TEST_SUITE_P(
    ShapedAndLocal, EnhanceWithConfigTest,
    ::testing::Values(
        ConfigCase{"lumora_strength_limit", Shaped(Config(M::lumora, O::keepIntensity), 60, 2.5)},
        ConfigCase{"gamma_strength", Shaped(Config(M::gammaCorrection, O::keepIntensity), 35, 4.0)},
        ConfigCase{"mixed_limit", Shaped(Config(M::mixed, O::outputFullRange), 100, 1.0)},
        ConfigCase{"local_default", Config(M::local, O::keepIntensity)},
        ConfigCase{"local_tiles_strength",
                   Shaped(Config(M::local, O::manualRange, {10, 240}), 70, 6.0, {3, 5})}),
    [](const auto& param) { return std::string(param.param.name); });

// The cases above only prove agreement with the reference; these prove that each setting
// reaches the result at all.
TEST(EnhanceWithConfigSettingsTest, OutputRangeChangesLumoraAndMixed) {
    const Bitmap image = MakeNoiseImage(3, 60, 160);
    // gammaCorrection is left out since it ignores the output range, which the next test checks.
    for (const M method : {M::lumora, M::mixed}) {
        const Bitmap keep = EnhanceWithConfig(Bitmap(image), Config(method, O::keepIntensity));
        const Bitmap full = EnhanceWithConfig(Bitmap(image), Config(method, O::outputFullRange));
        const Bitmap manual =
            EnhanceWithConfig(Bitmap(image), Config(method, O::manualRange, {100, 120}));
        // Keep is compared with full, and full with manual. The manual range 100 to 120 holds only
        // 21 levels, so a result that honours it can hardly equal one spread over the full range.
        EXPECT_FALSE(SamePixels(keep, full)) << static_cast<int>(method);
        EXPECT_FALSE(SamePixels(full, manual)) << static_cast<int>(method);
    }
}

TEST(EnhanceWithConfigSettingsTest, GammaCorrectionIgnoresTheOutputRange) {
    const Bitmap image = MakeNoiseImage(4, 60, 160);
    for (const bool autoGamma : {true, false}) {
        const Bitmap reference = EnhanceWithConfig(
            Bitmap(image), Config(M::gammaCorrection, O::keepIntensity, {0, 255}, autoGamma, 2.0));
        for (const auto& [output, limits] :
             {std::pair{O::outputFullRange, Range{0, 255}},
              std::pair{O::manualRange, Range{100, 120}},
              // Not a member of the enumeration: gammaCorrection never looks.
              std::pair{static_cast<O>(7), Range{5, 6}}}) {
            EXPECT_TRUE(SamePixels(
                reference, EnhanceWithConfig(Bitmap(image), Config(M::gammaCorrection, output,
                                                                   limits, autoGamma, 2.0))))
                << "output method " << static_cast<int>(output) << ", auto " << autoGamma;
        }
    }
}

TEST(EnhanceWithConfigSettingsTest, AutoGammaIgnoresTheConfigsGammaAndDomain) {
    const Bitmap image = MakeNoiseImage(5, 20, 120);
    for (const M method : {M::gammaCorrection, M::mixed}) {
        // a and b share everything but gamma, 0.7 against 5.0, and domain, -50 to 305 against 100
        // to 101. With autoGamma on, these must not matter.
        const Bitmap a = EnhanceWithConfig(
            Bitmap(image), Config(method, O::outputFullRange, {0, 255}, true, 0.7, {-50, 305}));
        const Bitmap b = EnhanceWithConfig(
            Bitmap(image), Config(method, O::outputFullRange, {0, 255}, true, 5.0, {100, 101}));
        EXPECT_TRUE(SamePixels(a, b)) << static_cast<int>(method);
        // The control: the same 5.0 and 100 to 101 as b, but with autoGamma off. Without it, the
        // test would also pass if gamma and domain never reached the engine.
        const Bitmap manual = EnhanceWithConfig(
            Bitmap(image), Config(method, O::outputFullRange, {0, 255}, false, 5.0, {100, 101}));
        EXPECT_FALSE(SamePixels(a, manual)) << static_cast<int>(method);
    }
}

TEST(EnhanceWithConfigSettingsTest, AutoGammaIsEstimatedForEachImage) {
    // A dark and a bright image get different automatic gammas; the same config gives each the
    // result of its own estimate.
    const EnhanceConfig config = Config(M::gammaCorrection, O::keepIntensity);
    // One config serves both images, so an estimate kept from the dark image would show as a wrong
    // result for the bright one.
    for (const auto& image : {MakeNoiseImage(8, 5, 60), MakeNoiseImage(9, 180, 250)}) {
        EXPECT_TRUE(
            SamePixels(EnhanceByEngine(image, config), EnhanceWithConfig(Bitmap(image), config)));
    }
}

TEST(EnhanceWithConfigSettingsTest, UnknownValuesAreRefusedWithAClearText) {
    const Bitmap image = MakeNoiseImage(10);
    try {
        // 4 is the automatic correction: 5 is the first value that names none.
        EnhanceWithConfig(Bitmap(image), Config(static_cast<M>(5), O::keepIntensity));
        FAIL() << "no exception";
    } catch (const TqException& e) {
        EXPECT_NE(std::string(e.what()).find("Unknown enhancement method 5"), std::string::npos)
            << e.what();
    }
    // The methods listed are ones that read the output setting; gammaCorrection accepts an unknown
    // value there, as shown above with 7.
    for (const M method : {M::lumora, M::mixed, M::local}) {
        try {
            EnhanceWithConfig(Bitmap(image), Config(method, static_cast<O>(-1)));
            FAIL() << "no exception";
        } catch (const TqException& e) {
            EXPECT_NE(std::string(e.what()).find("Unknown intensity output method -1"),
                      std::string::npos)
                << e.what();
        }
    }
}

// Every refusal of the engine's analysis comes with the engine's text, an unknown setting with
// its own, and the image handed in is left as it was.
TEST(EnhanceWithConfigSettingsTest, FailsWithTheEnginesTextAndChangesNothing) {
    struct Case {
        std::string name;
        Bitmap image;
        EnhanceConfig config;
        bool lock;
        std::string expected = "";  // empty: the text of ToneEngine::MakeIntensityImage
    };
    std::vector<Case> cases;
    for (const PixelFormat format : EngineTest::kRejectedFormats) {
        cases.push_back(
            {EngineTest::FormatName(format), Bitmap(6, 4, format), EnhanceConfig(), false});
    }
    cases.push_back({"null image", Bitmap(), EnhanceConfig(), false});
    // Each accepted format adds eight cases: one constant image, five locked ones and two with an
    // unknown setting.
    for (const PixelFormat format : EngineTest::kAcceptedFormats) {
        const std::string name = EngineTest::FormatName(format);
        Bitmap flat(7, 3, format);
        // The fill covers the whole buffer, so pixels of one, three or four bytes all come out
        // alike and the image has no contrast to analyse.
        std::fill(flat.Bits(), flat.Bits() + EngineTest::BufferSize(flat), uint8_t{90});
        cases.push_back({"constant " + name, flat, EnhanceConfig(), false});
        const Bitmap noise = MakeNoiseImage(13, 30, 200, 9, 5, format);
        for (const M method : {M::lumora, M::gammaCorrection, M::mixed, M::local, M::automatic}) {
            cases.push_back({"locked " + name, noise, Config(method, O::keepIntensity), true});
        }
        cases.push_back({"unknown method " + name, noise,
                         Config(static_cast<M>(5), O::keepIntensity), false,
                         "Unknown enhancement method 5."});
        cases.push_back({"unknown output " + name, noise, Config(M::mixed, static_cast<O>(-1)),
                         false, "Unknown intensity output method -1."});
    }
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Copied before the lock and the call, as the reference for the final byte comparison.
        const Bitmap original(c.image);
        std::unique_ptr<Tq::Raster::BitmapLock> lock;
        if (c.lock) {
            lock = std::make_unique<Tq::Raster::BitmapLock>(c.image,
                                                            Tq::Raster::ImageLockMode::ReadOnly);
        }
        // The engine is asked first, on the same image and under the same lock, so both texts
        // describe one state. range only fills the parameter; its value is not read.
        Range range;
        const std::string expected = c.expected.empty() ? EngineTest::TqMessageOf([&] {
            (void)ToneEngine::MakeIntensityImage(c.image, range);
        })
                                                        : c.expected;
        // An empty text here would mean there is no refusal to compare with, and ASSERT ends the
        // test before the comparison loses its meaning.
        ASSERT_NE(expected, "");
        // std::move only permits the call to take the bitmap. A refused call must not have done
        // so, which is why c.image is examined again below.
        EXPECT_EQ(expected, EngineTest::TqMessageOf(
                                [&] { (void)EnhanceWithConfig(std::move(c.image), c.config); }));
        // The caller's lock must outlive the refusal, and an image that came unlocked must not be
        // left locked.
        EXPECT_EQ(c.lock, c.image.IsLocked());
        lock.reset();
        EXPECT_TRUE(EngineTest::SameBytes(original, c.image));
    }
}

TEST(ExecuteFileTest, WritesTheEnhancedImageUnderTheOutputName) {
    TempDir dir;
    fs::create_directory(dir / "in");
    fs::create_directory(dir / "out");
    const std::string input = (dir / "in" / "a.b.png").string();
    // PNG keeps pixels exactly, which the pixel comparison at the end relies on; a JPEG round trip
    // would alter them.
    Variety::SaveAsImageFile(input, ImageFileType::png, MakeNoiseImage(11));
    const EnhanceConfig config = Config(M::mixed, O::manualRange, {10, 240});

    const std::string written =
        ExecuteFile(input, config, ImageFileType::png, (dir / "out").string());

    EXPECT_EQ(written, (dir / "out" / "a.b.png").string());
    EXPECT_EQ(Names(dir / "out"), std::vector<std::string>{"a.b.png"});
    // The reference starts from the input as loaded from disk, the same starting point ExecuteFile
    // has, not from the generated bitmap.
    EXPECT_TRUE(SamePixels(EnhanceByEngine(Variety::LoadImageFile(input), config),
                           Variety::LoadImageFile(written)));
}

TEST(ExecuteFileTest, AFileThatFailsThrowsAndWritesNothing) {
    TempDir dir;
    fs::create_directory(dir / "in");
    fs::create_directory(dir / "out");
    WriteFile(dir / "in" / "notes.png", "this is not an image\n");
    Variety::SaveAsImageFile((dir / "in" / "flat.png").string(), ImageFileType::png,
                             MakeConstantImage(128));
    Variety::SaveAsImageFile((dir / "in" / "good.png").string(), ImageFileType::png,
                             MakeNoiseImage(12));
    // Taken once the three inputs exist and compared at the end, so they must come through six
    // failing runs, three cases in two formats, unchanged.
    const auto before = Snapshot(dir / "in");

    // The three rows fail for different reasons: text that is no image, an image without contrast,
    // and a good image with an unknown method. textPart needs only to occur somewhere in the
    // message.
    const struct {
        const char* file;
        EnhanceConfig config;
        const char* textPart;
    } cases[] = {
        {"notes.png", EnhanceConfig(), "notes.png"},
        {"flat.png", EnhanceConfig(), "5:The brightness is constant."},
        {"good.png", Config(static_cast<M>(9), O::keepIntensity), "Unknown enhancement method"},
    };
    for (const auto& c : cases) {
        for (const ImageFileType type : {ImageFileType::jpg, ImageFileType::png}) {
            try {
                ExecuteFile((dir / "in" / c.file).string(), c.config, type, (dir / "out").string());
                // ADD_FAILURE, unlike FAIL, lets the remaining cases run.
                ADD_FAILURE() << c.file << ": no exception";
            } catch (const TqException& e) {
                EXPECT_NE(std::string(e.what()).find(c.textPart), std::string::npos)
                    << c.file << ": " << e.what();
            }
            // Checked after each run, so a stray file is reported with the first input that left
            // it.
            EXPECT_TRUE(Names(dir / "out").empty()) << c.file;
        }
    }
    EXPECT_EQ(Snapshot(dir / "in"), before);
}

}  // namespace
