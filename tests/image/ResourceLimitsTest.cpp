// The memory an image may take: a header that claims more than the byte budget is refused before
// anything grows with it, an image larger than the output format holds is refused right after
// its header, and loads that wait for the shared budget never hold more than its total at once.

#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "ImageTestSupport.h"
#include "libs/image/Variety.h"
#include "libs/raster/MemoryBudget.h"

namespace Tq::Image::Test {
namespace {

using Tq::Raster::MemoryBudget;

constexpr long kMiB = 1024;  // in the kB of ru_maxrss

// A PNG header of `width` x `height` (8 bits, `colourType`), optional chunks before the data, a
// scrap of data that decodes to nothing, and the end: only the header can be believed.
Bytes PngHeaderOnly(uint32_t width, uint32_t height, uint8_t colourType,
                    const std::vector<std::pair<const char*, Bytes>>& chunks = {}) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    PutBe32(ihdr, width);
    PutBe32(ihdr, height);
    ihdr.insert(ihdr.end(), {8, colourType, 0, 0, 0});
    PngChunk(out, "IHDR", ihdr);
    for (const auto& [type, data] : chunks) {
        PngChunk(out, type, data);
    }
    PngChunk(out, "IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
    PngChunk(out, "IEND", {});
    return out;
}

struct GifFrame {
    uint16_t left, top, width, height;
};

// A GIF with a two-colour table, the given logical screen and frames of one pixel's data each.
Bytes GifWith(uint16_t screenW, uint16_t screenH, const std::vector<GifFrame>& frames) {
    auto le16 = [](Bytes& out, uint16_t v) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    };
    Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
    le16(out, screenW);
    le16(out, screenH);
    out.insert(out.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255});
    for (const GifFrame& frame : frames) {
        out.push_back(0x2C);
        le16(out, frame.left);
        le16(out, frame.top);
        le16(out, frame.width);
        le16(out, frame.height);
        out.insert(out.end(), {0, 2, 2, 0x4C, 0x01, 0});
    }
    out.push_back(0x3B);
    return out;
}

// A real JPEG (progressive or not) whose frame header is made to claim `width` x `height`.
Bytes JpegClaiming(uint16_t width, uint16_t height, bool progressive) {
    JpegFixture fixture;
    fixture.width = 16;
    fixture.height = 16;
    fixture.progressive = progressive;
    fixture.colour = [](int32_t x, int32_t y) { return static_cast<uint32_t>(x * 8 + y * 2048); };
    Bytes bytes = MakeJpeg(fixture);
    const uint8_t marker = progressive ? 0xC2 : 0xC0;
    for (std::size_t i = 2; i + 9 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && bytes[i + 1] == marker) {
            bytes[i + 5] = static_cast<uint8_t>(height >> 8);
            bytes[i + 6] = static_cast<uint8_t>(height);
            bytes[i + 7] = static_cast<uint8_t>(width >> 8);
            bytes[i + 8] = static_cast<uint8_t>(width);
            return bytes;
        }
    }
    ADD_FAILURE() << "no frame header";
    return bytes;
}

// A valid progressive grey JPEG of 8 x 8 pixels in 64 x 11 scans.
Bytes JpegWithManyScans() {
    JpegFixture fixture;
    fixture.width = 8;
    fixture.height = 8;
    fixture.components = 1;
    fixture.colour = [](int32_t x, int32_t) { return static_cast<uint32_t>(x * 30); };
    fixture.scanPerBit = true;
    return MakeJpeg(fixture);
}

struct Bomb {
    const char* name;
    std::function<Bytes()> file;
    const char* expected;  // in the failure; "" when the file loads
};

const Bomb kBombs[] = {
    {"jpeg_65500_square", [] { return JpegClaiming(65500, 65500, false); },
     "the image is too large (65500 x 65500 pixels"},
    {"jpeg_wide", [] { return JpegClaiming(65500, 6000, false); },
     "the image is too large (65500 x 6000 pixels"},
    // 590 MB of pixels, but a progressive decoder keeps 2 bytes of every sample besides.
    {"jpeg_progressive_coefficients", [] { return JpegClaiming(14000, 14000, true); },
     "the image is too large (14000 x 14000 pixels"},
    {"jpeg_many_scans", [] { return JpegWithManyScans(); }, "(more than 500 scans)"},
    // The row pointers and row padding of a one-pixel-wide image cost more than its pixels.
    {"png_tall_grey", [] { return PngHeaderOnly(1, 1u << 28, 0); },
     "decoding it would take 3073 MiB, over the 1024 MiB allowed for one image"},
    {"png_wide", [] { return PngHeaderOnly(0x7FFFFFFF, 1, 2); },
     "the image is too large (2147483647 x 1 pixels"},
    {"png_square_rgba", [] { return PngHeaderOnly(20000, 20000, 6); },
     "the image is too large (20000 x 20000 pixels"},
    {"png_huge_palette",
     [] {
         return PngHeaderOnly(4, 4, 3, {{"PLTE", Bytes(3 * 40000, 7)}});
     },
     "Cannot read"},
    // A text chunk whose length field claims 1.5 GiB in a file of a few dozen bytes.
    {"png_chunk_claiming_gigabytes",
     [] {
         Bytes out = PngHeaderOnly(17, 9, 0);
         out.resize(8 + 25);  // the signature and IHDR
         PutBe32(out, 0x60000000u);
         out.insert(out.end(), {'z', 'T', 'X', 't', 'R', 'a', 'w', 0, 0, 0x78, 0x9C, 0x03, 0});
         return out;
     },
     "Cannot read"},
    {"gif_huge_canvas_small_frame",
     [] {
         return GifWith(65535, 4096, {{0, 0, 1, 1}});
     },
     "the image is too large (65535 x 4096 pixels"},
    {"gif_frame_widening_canvas",
     [] {
         return GifWith(1, 1, {{65000, 65000, 100, 100}});
     },
     "the image is too large (65100 x 65100 pixels"},
    // Only the first frame is decoded: the others cost nothing.
    {"gif_many_frames",
     [] {
         return GifWith(2, 2, std::vector<GifFrame>(50000, GifFrame{0, 0, 1, 1}));
     },
     ""},
};

class HeaderBombTest : public ::testing::TestWithParam<Bomb> {};

TEST_P(HeaderBombTest, RefusedFromTheHeaderWithLittleMemory) {
    const ScratchDir dir;
    const std::string path = dir / "bomb";
    WriteBytes(path, GetParam().file());
    const ChildOutcome outcome = RunInChild([&] { return LoadFailure(path); });
    ASSERT_TRUE(outcome.exited) << "signal " << outcome.signal;
    if (*GetParam().expected == '\0') {
        EXPECT_EQ(outcome.report, "");
    } else {
        EXPECT_NE(outcome.report.find(GetParam().expected), std::string::npos) << outcome.report;
        EXPECT_NE(outcome.report.find(path), std::string::npos) << outcome.report;
    }
    EXPECT_LT(outcome.growthKb, 64 * kMiB);
}

INSTANTIATE_TEST_SUITE_P(Formats, HeaderBombTest, ::testing::ValuesIn(kBombs),
                         [](const auto& p) { return std::string(p.param.name); });

struct OutputLimitCase {
    const char* name;
    std::function<Bytes(const ScratchDir&)> file;
    ImageFileType output;
    const char* expected;  // "" when the image loads
};

Bytes Saved(const ScratchDir& dir, int32_t w, int32_t h, ImageFileType type) {
    const std::string path = dir / ("saved." + std::string(ImageFileTypeName(type)));
    Variety::SaveAsImageFile(path, type, Blocks(w, h, PixelFormat::Format24bppRgb));
    return ReadBytes(path);
}

const OutputLimitCase kOutputLimits[] = {
    {"jpeg_65500_wide_to_jpg", [](const auto& d) { return Saved(d, 65500, 2, ImageFileType::jpg); },
     ImageFileType::jpg, ""},
    {"png_65501_wide_to_jpg", [](const auto& d) { return Saved(d, 65501, 2, ImageFileType::png); },
     ImageFileType::jpg, "the image is too large for JPEG (at most 65500 pixels per side)"},
    {"png_65501_tall_to_gif", [](const auto& d) { return Saved(d, 2, 65501, ImageFileType::png); },
     ImageFileType::gif, ""},
    {"png_65536_tall_to_gif", [](const auto& d) { return Saved(d, 2, 65536, ImageFileType::png); },
     ImageFileType::gif, "the image is too large for GIF (at most 65535 pixels per side)"},
    {"png_65536_tall_to_png", [](const auto& d) { return Saved(d, 2, 65536, ImageFileType::png); },
     ImageFileType::png, ""},
    // The data after the header is not even valid: the limit is found before it is read.
    {"header_only_png_to_jpg", [](const auto&) { return PngHeaderOnly(70000, 3, 2); },
     ImageFileType::jpg, "the image is too large for JPEG (at most 65500 pixels per side)"},
    {"header_only_gif_to_jpg",
     [](const auto&) {
         return GifWith(65535, 2, {{0, 0, 1, 1}});
     },
     ImageFileType::jpg, "the image is too large for JPEG (at most 65500 pixels per side)"},
};

class OutputLimitTest : public ::testing::TestWithParam<OutputLimitCase> {};

TEST_P(OutputLimitTest, RefusedRightAfterTheHeaderNamingTheLimit) {
    const ScratchDir dir;
    const std::string path = dir / "input";
    WriteBytes(path, GetParam().file(dir));
    LoadOptions options;
    options.outputType = GetParam().output;
    const std::string failure = LoadFailure(path, options);
    if (*GetParam().expected == '\0') {
        EXPECT_EQ(failure, "");
    } else {
        EXPECT_EQ(failure, "Cannot read \"" + path + "\": " + GetParam().expected + ".");
    }
    // Without an output type only the budget applies.
    if (GetParam().name[0] != 'h') {
        EXPECT_EQ(LoadFailure(path), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, OutputLimitTest, ::testing::ValuesIn(kOutputLimits),
                         [](const auto& p) { return std::string(p.param.name); });

// A PNG of one colour that decodes to `w` x `h` x 3 bytes from a few kilobytes.
std::string FlatPng(const ScratchDir& dir, int32_t w, int32_t h) {
    const std::string path = dir / "flat.png";
    Variety::SaveAsImageFile(path, ImageFileType::png, Bitmap(w, h, PixelFormat::Format24bppRgb));
    return path;
}

// Under a limit on the address space or the data segment, the total is half of what is left
// under it, so that the decoded images of many workers cannot run the process out of it.
TEST(MemoryBudget, TheTotalStaysWellUnderTheProcesssLimits) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' shadow memory does not fit such limits";
#else
    for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        SCOPED_TRACE(resource == RLIMIT_AS ? "RLIMIT_AS" : "RLIMIT_DATA");
        const ChildOutcome outcome = RunInChild([resource]() -> std::string {
            std::ifstream status("/proc/self/status");
            const std::string key = resource == RLIMIT_AS ? "VmSize:" : "VmData:";
            std::size_t usedKb = 0;
            for (std::string line; std::getline(status, line);) {
                if (line.rfind(key, 0) == 0) {
                    usedKb = std::stoul(line.substr(key.size()));
                }
            }
            const rlimit limit{(usedKb << 10) + (std::size_t{600} << 20),
                               (usedKb << 10) + (std::size_t{600} << 20)};
            if (usedKb == 0 || ::setrlimit(resource, &limit) != 0) {
                return "cannot set the limit";
            }
            // Under RLIMIT_AS the workers' stacks and arenas still to come are set aside first.
            const std::size_t total = MemoryBudget::DefaultTotal();
            const std::size_t least = (resource == RLIMIT_AS ? std::size_t{150} : std::size_t{200})
                                      << 20;
            return total > least && total <= (std::size_t{300} << 20)
                       ? "ok"
                       : "total " + std::to_string(total >> 20) + " MiB";
        });
        ASSERT_TRUE(outcome.exited) << "signal " << outcome.signal;
        EXPECT_EQ(outcome.report, "ok");
    }
#endif
}

TEST(MemoryBudget, AnImageHoldsItsShareUntilItsPixelsGo) {
    const ScratchDir dir;
    const std::string path = FlatPng(dir, 300, 200);
    const std::size_t before = MemoryBudget::Held();
    {
        Bitmap image = Variety::LoadImageFile(path);
        EXPECT_GE(image.Ticket().Bytes(), std::size_t{900 * 200});
        EXPECT_EQ(MemoryBudget::Held(), before + image.Ticket().Bytes());
        const Bitmap moved = std::move(image);
        EXPECT_EQ(MemoryBudget::Held(), before + moved.Ticket().Bytes());
        const Bitmap copy = moved;  // a copy is not a decoded image
        EXPECT_EQ(copy.Ticket().Bytes(), 0u);
    }
    EXPECT_EQ(MemoryBudget::Held(), before);
    EXPECT_NE(LoadFailure(dir / "absent.png"), "");
    EXPECT_EQ(MemoryBudget::Held(), before);  // a failed load gives its share back
}

// Every decoder takes its share through the load it decodes for: the image holds at least its
// own pixels and, for the formats read whole, the file's bytes. The 16-bit files are loaded at
// 16 bits, whose wider pixels only the decoders' later checks price.
TEST(MemoryBudget, EveryDecoderTakesItsShareThroughTheLoad) {
    const struct {
        ImageFileType type;
        PixelFormat format;
        bool sixteen;
    } cases[] = {
        {ImageFileType::jpg, PixelFormat::Format24bppRgb, false},
        {ImageFileType::png, PixelFormat::Format32bppArgb, false},
        {ImageFileType::png, PixelFormat::Format24bppRgb, true},
        {ImageFileType::gif, PixelFormat::Format24bppRgb, false},
        {ImageFileType::tif, PixelFormat::Format24bppRgb, false},
        {ImageFileType::tif, PixelFormat::Format32bppArgb, true},
        {ImageFileType::bmp, PixelFormat::Format24bppRgb, false},
        {ImageFileType::webp, PixelFormat::Format24bppRgb, false},
        {ImageFileType::avif, PixelFormat::Format24bppRgb, true},
        {ImageFileType::jxl, PixelFormat::Format32bppArgb, true},
    };
    const ScratchDir dir;
    for (const auto& c : cases) {
        const std::string path = dir / ("image." + std::string(ImageFileTypeName(c.type)));
        SaveOptions save;
        save.depth = c.sixteen ? OutputDepth::sixteen : OutputDepth::automatic;
        Variety::SaveAsImageFile(path, c.type, Blocks(300, 200, c.format), save);
        LoadOptions load;
        load.highDepth = c.sixteen;
        const Bitmap image = Variety::LoadImageFile(path, load);
        ASSERT_EQ(Tq::Raster::IsHighDepth(image.Format()), c.sixteen) << path;
        const std::size_t file =
            c.type == ImageFileType::jpg ? 0 : static_cast<std::size_t>(ReadBytes(path).size());
        EXPECT_GE(image.Ticket().Bytes(),
                  static_cast<std::size_t>(image.Stride()) * image.Height() + file)
            << path << (c.sixteen ? " at 16 bits" : "");
    }
}

// Eight workers load `path` at once under `total`, each waiting for memory, and hand their image
// to `use` (which says whether it is right); the child reports how many were, and the peak held.
ChildOutcome EightLoadsAtOnce(const std::string& path, std::size_t total,
                              const std::function<bool(const Bitmap&)>& use) {
    return RunInChild([&] {
        MemoryBudget::SetTotal(total);
        MemoryBudget::ResetPeak();
        std::latch start(8);
        std::atomic<int> loaded{0};
        std::vector<std::thread> workers;
        for (int i = 0; i < 8; ++i) {
            workers.emplace_back([&] {
                start.arrive_and_wait();
                LoadOptions options;
                options.waitForMemory = true;
                const Bitmap image = Variety::LoadImageFile(path, options);
                loaded += use(image) ? 1 : 0;
            });
        }
        for (std::thread& worker : workers) {
            worker.join();
        }
        return std::to_string(loaded.load()) + " " + std::to_string(MemoryBudget::PeakHeld());
    });
}

// Eight workers load an image of 55 MiB each at once under a total of 64 MiB: they take turns.
TEST(MemoryBudget, EightWorkersNeverHoldMoreThanTheTotal) {
    const ScratchDir dir;
    const std::string path = FlatPng(dir, 4400, 4400);  // 58 MB as 24-bit pixels
    constexpr std::size_t kTotal = std::size_t{64} << 20;
    const ChildOutcome outcome = EightLoadsAtOnce(path, kTotal, [](const Bitmap& image) {
        // Work on the pixels for a while, as the enhancement would.
        uint64_t sum = 0;
        for (int pass = 0; pass < 4; ++pass) {
            for (std::size_t at = 0; at < std::size_t{4400} * 13200; at += 64) {
                sum += image.Bits()[at];
            }
        }
        return sum == 0;
    });
    ASSERT_TRUE(outcome.exited) << "signal " << outcome.signal;
    std::size_t peak = 0;
    int loaded = 0;
    ASSERT_EQ(std::sscanf(outcome.report.c_str(), "%d %zu", &loaded, &peak), 2) << outcome.report;
    EXPECT_EQ(loaded, 8);
    EXPECT_GT(peak, std::size_t{55} << 20);
    EXPECT_LE(peak, kTotal);
    // Resident memory: one image at a time, with room for the threads and the file buffers;
    // eight at once would be 460 MB.
    EXPECT_LT(outcome.growthKb, 64 * kMiB + 48 * kMiB);
}

// Loads of files as large as their images (noise PNGs) under a total that holds one: the files
// read by the loads that wait stay counted, so the process never holds more than about the
// total (eight files held outside it would be 100 MB more).
TEST(MemoryBudget, TheFilesOfWaitingLoadsStayCounted) {
    const ScratchDir dir;
    const std::string path = dir / "noise.png";
    // Hashed colours: deflate cannot shrink them, so the file is about the image's 14 MB.
    const Bitmap noise =
        MakeImage(2400, 2000, PixelFormat::Format24bppRgb, [](int32_t x, int32_t y) {
            uint32_t n =
                static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u;
            n ^= n >> 13;
            n *= 0x5bd1e995u;
            return 0xFF000000u | (n & 0xFFFFFFu);
        });
    Variety::SaveAsImageFile(path, ImageFileType::png, noise);
    constexpr std::size_t kTotal = std::size_t{40} << 20;
    const ChildOutcome outcome =
        EightLoadsAtOnce(path, kTotal, [](const Bitmap& image) { return image.Width() == 2400; });
    ASSERT_TRUE(outcome.exited) << "signal " << outcome.signal;
    EXPECT_EQ(outcome.report.substr(0, outcome.report.find(' ')), "8") << outcome.report;
    EXPECT_LT(outcome.growthKb, 40 * kMiB + 32 * kMiB);
}

// No waiting for what nobody will give back: an image larger than the whole total loads when it
// is alone, an image held by a load that does not wait (the viewer's) blocks nobody, and a thread
// never waits for the image it holds itself.
TEST(MemoryBudget, LoadsThatCannotFitAreAdmittedWithoutDeadlock) {
    const ScratchDir dir;
    const std::string path = FlatPng(dir, 2000, 2000);  // 12 MB
    const ChildOutcome outcome = RunInChild(
        [&] {
            MemoryBudget::SetTotal(std::size_t{8} << 20);
            LoadOptions waiting;
            waiting.waitForMemory = true;
            std::string failures = LoadFailure(path, waiting);
            const Bitmap viewer = Variety::LoadImageFile(path);
            std::thread([&] {
                failures += LoadFailure(path, waiting);
                const Bitmap own = Variety::LoadImageFile(path, waiting);
                failures += LoadFailure(path, waiting);
            }).join();
            return failures;
        },
        60);
    ASSERT_TRUE(outcome.exited) << "signal " << outcome.signal << " (SIGALRM: a load never ended)";
    EXPECT_EQ(outcome.report, "");
}

}  // namespace
}  // namespace Tq::Image::Test
