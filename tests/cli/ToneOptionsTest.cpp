// lumora-batch's strength, contrast limit, local method and JPEG chroma options.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "libs/image/Variety.h"
#include "tests/cli/CliSupport.h"
#include "tests/pipeline/TestImages.h"

namespace {

namespace fs = std::filesystem;
using namespace LumoraTest;
using Tq::Image::ImageFileType;
using Tq::Image::JpegChroma;
using Tq::Image::SaveOptions;
using Tq::Image::Variety;

// Binary mode keeps the runtime from translating line ends, so the comparison sees the file as it
// lies on disk. The braces pick the iterator-pair constructor of the string, since stream
// iterators cannot become a list of characters. A file that cannot be opened gives an empty
// string, which then differs from a non-empty expected file.
std::string Bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ToneOptionsTest : public BatchFolderTest {
  protected:
    // The type is passed apart from the name, so a JPEG input has to give both, as "s444.jpg" does
    // with ImageFileType::jpg; the default writes a PNG. The options matter to the chroma test,
    // which needs inputs of a known sampling.
    void Save(const std::string& name, const Bitmap& bmp, ImageFileType type = ImageFileType::png,
              SaveOptions options = {}) {
        Variety::SaveAsImageFile((in_ / name).string(), type, bmp, options);
    }
};

TEST_F(ToneOptionsTest, HelpNamesTheOptionsAndTheirBounds) {
    const RunResult r = RunProgram(batchExe, {"--help"});
    EXPECT_EQ(r.exitCode, 0);
    // Each text is looked for on its own, so the order and layout of the help may change freely,
    // but a changed bound or value list must be changed here too.
    for (const char* text :
         {"--method auto|lumora|gamma|mixed|local", "--tiles COLSxROWS", "--strength P",
          "from 0 to 100", "--contrast-limit L|off", "from 1 to 20", "2 is recommended",
          "--chroma auto|444|422|420", "from 1 to 64"}) {
        EXPECT_TRUE(Contains(r.out, text)) << text;
    }
}

TEST_F(ToneOptionsTest, BadValuesAreRefusedBeforeAnyFileIsTouched) {
    Save("a.png", MakeNoiseImage(1));
    const auto before = Snapshot(in_);
    // Each row pairs the arguments with the start of the message they must cause. The numbers
    // stand just outside the bounds where they can: 101 and -1 for 0 to 100, 0x8 and 8x65 for 1 to
    // 64. "-1" must be taken as the value of --strength and not as an option, and "nan" must count
    // as out of bounds although it compares false with both ends.
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"--strength", "101"}, "--strength 101 is out of bounds: from 0 to 100"},
        {{"--strength", "-1"}, "--strength -1 is out of bounds: from 0 to 100"},
        {{"--strength", "50%"}, "--strength must be a whole number of percent, not '50%'"},
        {{"--contrast-limit", "0.5"}, "--contrast-limit 0.5 is out of bounds: from 1 to 20"},
        {{"--contrast-limit", "0"}, "--contrast-limit 0 is out of bounds: from 1 to 20"},
        {{"--contrast-limit", "20.5"}, "--contrast-limit 20.5 is out of bounds: from 1 to 20"},
        {{"--contrast-limit", "nan"}, "--contrast-limit nan is out of bounds"},
        {{"--contrast-limit", "high"}, "--contrast-limit must be off or a number, not 'high'"},
        {{"--tiles", "0x8"}, "--tiles 0x8 is out of bounds: each count from 1 to 64"},
        {{"--tiles", "8x65"}, "--tiles 8x65 is out of bounds: each count from 1 to 64"},
        {{"--tiles", "8"}, "--tiles must be COLUMNSxROWS, such as 8x8, not '8'"},
        {{"--tiles", "8X8"}, "--tiles must be COLUMNSxROWS, such as 8x8, not '8X8'"},
        {{"--chroma", "411"}, "--chroma must be auto, 444, 422 or 420, not '411'"},
        {{"--method", "clahe"},
         "--method must be auto, lumora, gamma, mixed or local, not 'clahe'"},
        {{"--strength"}, "--strength needs a value"},
    };
    for (const auto& [args, message] : cases) {
        // The last row has an option without a value, so the second argument is read only when
        // there is one.
        SCOPED_TRACE(args.front() + (args.size() > 1 ? " " + args[1] : ""));
        const RunResult r = Batch(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(Contains(r.err, std::string("lumora-batch: ") + message)) << r.err;
        // The rows share one fixture, so an output folder made by one row would fail this check
        // for the rows after it as well.
        EXPECT_FALSE(fs::exists(out_)) << "the output folder was created";
    }
    EXPECT_EQ(Snapshot(in_), before);
}

// The three methods as they have always been, called one by one.
Bitmap EnhanceAsBefore(const Bitmap& bmp, LumoraMethodType method) {
    // The order of calls matters: range goes through MakeIntensityImage, and domain through
    // AutoGamma, before the methods below take them.
    Range range;
    const auto intensity = ToneEngine::MakeIntensityImage(bmp, range);
    const auto histogram = ToneEngine::MakeHistogram(intensity);
    Range domain;
    const double gamma = ToneEngine::AutoGamma(intensity, histogram, domain);
    // Only the three methods of the test's own table are passed in, so the default branch stands
    // for lumora.
    switch (method) {
        case LumoraMethodType::gammaCorrection:
            return ToneEngine::GammaCorrection(bmp, gamma, domain);
        case LumoraMethodType::mixed:
            return ToneEngine::Mixed(bmp, histogram, range, gamma, domain);
        default:
            return ToneEngine::Lumora(bmp, histogram, range);
    }
}

// Full strength and no limit, said or left unsaid, give the files the three methods have always
// given, byte for byte, in every format (JPEG at 4:2:0, the old sampling).
TEST_F(ToneOptionsTest, DefaultsGiveTheOldBytesForEveryMethodAndFormat) {
    // One picture for each kind of pixel data: the helper's default format, 8-bit indexed and
    // 32-bit with alpha.
    const std::pair<const char*, Bitmap> images[] = {
        {"colour.png", MakeNoiseImage(31, 30, 200)},
        {"grey.png", MakeNoiseImage(32, 10, 120, 33, 17, PixelFormat::Format8bppIndexed)},
        {"alpha.png", MakeNoiseImage(33, 60, 250, 20, 20, PixelFormat::Format32bppArgb)}};
    for (const auto& [name, bmp] : images) {
        Save(name, bmp);
    }
    const std::pair<const char*, LumoraMethodType> methods[] = {
        {"lumora", LumoraMethodType::lumora},
        {"gamma", LumoraMethodType::gammaCorrection},
        {"mixed", LumoraMethodType::mixed}};
    const TempDir expectedDir;
    for (const ImageFileType type : {ImageFileType::jpg, ImageFileType::png, ImageFileType::tif,
                                     ImageFileType::bmp, ImageFileType::gif, ImageFileType::webp}) {
        // The one name serves twice, as the word given to --format and as the ending of the files
        // that are then compared.
        const std::string extension(Tq::Image::ImageFileTypeName(type));
        for (const auto& [methodName, method] : methods) {
            // Both rounds are held to the same expected bytes, which shows that leaving the two
            // options out equals strength 100 and limit off.
            for (const bool spelledOut : {false, true}) {
                SCOPED_TRACE(extension + " " + methodName + (spelledOut ? " spelled out" : ""));
                // The sampling has to be given: under auto, a PNG input at the default quality is
                // written at 4:4:4, and the JPEG bytes would not match the 4:2:0 files made below.
                // The other formats must accept the option too.
                std::vector<std::string> args{"--format", extension,  "--method",
                                              methodName, "--chroma", "420"};
                if (spelledOut) {
                    args.insert(args.end(), {"--strength", "100", "--contrast-limit", "off"});
                }
                const RunResult r = Batch(args);
                ASSERT_EQ(r.exitCode, 0) << r.err;
                for (const auto& [name, bmp] : images) {
                    const std::string base = fs::path(name).stem().string();
                    const fs::path expected = expectedDir / (base + "." + extension);
                    SaveOptions options;
                    options.jpegChroma = JpegChroma::s420;
                    // The input is loaded back from its file instead of using the bitmap in
                    // memory, so both sides start from what the loader returns. The expected file
                    // is overwritten for each method and round.
                    Variety::SaveAsImageFile(
                        expected.string(), type,
                        EnhanceAsBefore(Variety::LoadImageFile(In(name)), method), options);
                    // Comparing whole files covers the encoder's settings as well as the pixels,
                    // and EXPECT_TRUE keeps the binary contents out of a failure message.
                    EXPECT_TRUE(Bytes(expected) == Bytes(Out(base + "." + extension))) << name;
                }
            }
        }
    }
}

// The arguments and the config must say the same thing in two ways, since the test compares the
// program run with the first to the engine run with the second. GoogleTest finds PrintTo through
// the argument's type and shows the row's name.
struct ToneCase {
    const char* name;
    std::vector<std::string> args;
    EnhanceConfig config;
    friend void PrintTo(const ToneCase& c, std::ostream* os) { *os << c.name; }
};

// A limit of 0.0 stands for no limit: rows without --contrast-limit pass it, although 0 typed on
// the command line is refused.
EnhanceConfig With(LumoraMethodType method, int32_t strength, double limit,
                   Tq::Application::TileGrid tiles = {},
                   IntensityOutputType output = IntensityOutputType::keepIntensity) {
    EnhanceConfig c;
    c.SetLumoraMethod(method);
    c.SetIntensityOutputMethod(output);
    c.SetStrength(strength);
    c.SetContrastLimit(limit);
    c.SetTiles(tiles);
    return c;
}

// The parameter comes through WithParamInterface because the fixture already derives from
// testing::Test, and TestWithParam would bring in that base a second time.
class ToneEndToEndTest : public ToneOptionsTest, public ::testing::WithParamInterface<ToneCase> {};

TEST_P(ToneEndToEndTest, OutputEqualsTheEngineCalledDirectly) {
    Save("colour.png", MakeNoiseImage(41, 5, 90, 70, 50));
    Save("grey.png", MakeNoiseImage(42, 10, 120, 33, 17, PixelFormat::Format8bppIndexed));
    Save("alpha.png", MakeNoiseImage(43, 60, 250, 20, 20, PixelFormat::Format32bppArgb));
    // PNG is lossless, so the pixels read back from the output can be compared exactly with the
    // engine's result.
    std::vector<std::string> args{"--format", "png"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const RunResult r = Batch(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char* name : {"colour.png", "grey.png", "alpha.png"}) {
        SCOPED_TRACE(name);
        const Bitmap input = Variety::LoadImageFile(In(name));
        const Bitmap output = Variety::LoadImageFile(Out(name));
        EXPECT_TRUE(SamePixels(EnhanceByEngine(input, GetParam().config), output));
        // Every row here changes the picture: the option reached the engine.
        EXPECT_FALSE(SamePixels(EnhanceByEngine(input, EnhanceConfig()), output));
    }
}

using M = LumoraMethodType;
// The rows also cover both spellings of a value, "--strength 40" and "--strength=70". "3x2" must
// arrive as the grid {3, 2}, columns first, and "local" without --tiles must match a default grid.
// GoogleTest accepts only letters, digits and underscores in these names.
INSTANTIATE_TEST_SUITE_P(
    Options, ToneEndToEndTest,
    ::testing::Values(
        ToneCase{"strength", {"--method", "lumora", "--strength", "40"}, With(M::lumora, 40, 0.0)},
        ToneCase{
            "limit", {"--method", "lumora", "--contrast-limit", "1.5"}, With(M::lumora, 100, 1.5)},
        ToneCase{"auto_strength", {"--strength", "40"}, With(M::automatic, 40, 0.0)},
        ToneCase{"mixed_both",
                 {"--method", "mixed", "--strength=70", "--contrast-limit=2"},
                 With(M::mixed, 70, 2.0)},
        ToneCase{"gamma_strength",
                 {"--method", "gamma", "--strength", "55"},
                 With(M::gammaCorrection, 55, 0.0)},
        ToneCase{"local_defaults", {"--method", "local"}, With(M::local, 100, 0.0)},
        ToneCase{"local_tiles_limit_full",
                 {"--method", "local", "--tiles", "3x2", "--contrast-limit", "6", "--output-range",
                  "full", "--strength", "80"},
                 With(M::local, 80, 6.0, {3, 2}, IntensityOutputType::outputFullRange)}),
    [](const auto& param) { return std::string(param.param.name); });

// The pair is the chroma step across and down: (1, 1) for 4:4:4, (2, 1) for 4:2:2, (2, 2) for
// 4:2:0. Without metadata it is (0, 0), which equals no expected value, so the check fails instead
// of dereferencing nothing.
std::pair<int, int> SamplingOf(const std::string& path) {
    const Bitmap image = Variety::LoadImageFile(path);
    const auto& metadata = image.Metadata();
    if (!metadata) {
        return {0, 0};
    }
    return {metadata->jpegChromaAcross, metadata->jpegChromaDown};
}

// auto: a JPEG keeps its own sampling; anything else gets 4:4:4 at quality 90 and above and
// 4:2:0 below. A given sampling is used whatever the input.
TEST_F(ToneOptionsTest, ChromaKeepsTheInputsSamplingOrFollowsTheQuality) {
    const Bitmap photo = MakeNoiseImage(51, 20, 220, 64, 48);
    const std::pair<const char*, JpegChroma> jpegs[] = {{"s444.jpg", JpegChroma::s444},
                                                        {"s422.jpg", JpegChroma::s422},
                                                        {"s420.jpg", JpegChroma::s420}};
    for (const auto& [name, chroma] : jpegs) {
        SaveOptions options;
        options.jpegChroma = chroma;
        Save(name, photo, ImageFileType::jpg, options);
    }
    Save("drawing.png", photo);
    // The inputs are checked first, because the results below prove nothing about kept sampling
    // unless the three JPEGs really differ.
    EXPECT_EQ(SamplingOf(In("s444.jpg")), std::pair(1, 1));
    EXPECT_EQ(SamplingOf(In("s422.jpg")), std::pair(2, 1));
    EXPECT_EQ(SamplingOf(In("s420.jpg")), std::pair(2, 2));

    struct Case {
        std::vector<std::string> args;
        // The expected sampling of each output, named after its input; png is for drawing.png,
        // which has no sampling of its own to keep.
        std::pair<int, int> s444, s422, s420, png;
    };
    // Qualities 89 and 90 lie on either side of the switch, and only the PNG's result moves, from
    // (2, 2) to (1, 1). In the last row a given 444 wins over both the inputs' sampling and the
    // low quality, which under auto would give the PNG (2, 2).
    const Case cases[] = {
        {{}, {1, 1}, {2, 1}, {2, 2}, {1, 1}},
        {{"--quality", "89"}, {1, 1}, {2, 1}, {2, 2}, {2, 2}},
        {{"--chroma", "auto", "--quality", "90"}, {1, 1}, {2, 1}, {2, 2}, {1, 1}},
        {{"--chroma", "420"}, {2, 2}, {2, 2}, {2, 2}, {2, 2}},
        {{"--chroma", "422"}, {2, 1}, {2, 1}, {2, 1}, {2, 1}},
        {{"--chroma", "444", "--quality", "50"}, {1, 1}, {1, 1}, {1, 1}, {1, 1}},
    };
    for (const Case& c : cases) {
        // Every row that has arguments has at least two, which the use of c.args[1] relies on.
        SCOPED_TRACE(c.args.empty() ? std::string("defaults") : c.args.front() + " " + c.args[1]);
        const RunResult r = Batch(c.args);
        // Each run writes the same output names, so the test stops at a failed run instead of
        // measuring files left by the row before.
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(SamplingOf(Out("s444.jpg")), c.s444);
        EXPECT_EQ(SamplingOf(Out("s422.jpg")), c.s422);
        EXPECT_EQ(SamplingOf(Out("s420.jpg")), c.s420);
        EXPECT_EQ(SamplingOf(Out("drawing.jpg")), c.png);
    }
}

}  // namespace
