// The formats decoded in the helper process (io/DecoderProcess.h): the same image as in this
// process, a helper that dies or hangs failing only its file, by name, and the helper's sandbox.

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "libs/common/TqException.h"
#include "libs/image/Variety.h"
#include "libs/image/io/DecoderProcess.h"
#include "libs/raster/MemoryBudget.h"
#include "tests/image/ImageTestSupport.h"
#include "tests/support/DngWriter.h"
#include "tests/support/PixelCompare.h"

namespace Tq::Image::Test {
namespace {

namespace fs = std::filesystem;
using Tq::Common::TqException;
using Tq::Raster::PixelFormat;
using namespace std::chrono_literals;

// Gives the text of the refusal, or an empty string when the file loads, so comparing the result
// with an expected message also fails if nothing was thrown. Only TqException is caught; an
// exception of another type escapes and fails the calling test.
std::string LoadFailure(const std::string& path, const LoadOptions& options = {}) {
    try {
        (void)Variety::LoadImageFile(path, options);
    } catch (const TqException& error) {
        return error.what();
    }
    return "";
}

std::string Regression(const std::string& name) {
    return std::string(LUMORA_FUZZ_REGRESSIONS) + "/" + name;
}

// A copy whose metadata (compared apart, block by block) is gone.
Bitmap WithoutMetadata(const Bitmap& bmp) {
    // The metadata is taken off a copy because the caller still compares the original's blocks
    // afterwards.
    Bitmap copy = bmp;
    copy.SetMetadata(nullptr);
    return copy;
}

// Decoding in this process for the length of a test.
struct InProcess {
    // The destructor turns decoding apart on whatever it was before, so these guards must not be
    // nested: the inner one would end the outer one's effect early.
    InProcess() { Detail::SetDecodingApart(false); }
    ~InProcess() { Detail::SetDecodingApart(true); }
};

// Another helper for the length of a test.
struct FakeHelper {
    // The mode travels in the environment, where the fake helper reads it when it starts, so the
    // guard must exist before the load that is meant to meet it.
    FakeHelper(const char* mode, std::chrono::milliseconds limit = Detail::kDecoderTimeLimit) {
        ::setenv("LUMORA_FAKE_DECODER", mode, 1);
        Detail::SetDecoderHelperForTesting(LUMORA_FAKE_DECODER, limit);
    }
    // Running as a destructor, this undoes both settings even when a failed ASSERT leaves the test
    // early, so that no later test meets the fake.
    ~FakeHelper() {
        Detail::SetDecoderHelperForTesting({}, Detail::kDecoderTimeLimit);
        ::unsetenv("LUMORA_FAKE_DECODER");
    }
};

TEST(DecoderProcess, FilesThatCrashTheirLibraryFailAloneByName) {
    // One test process loads all five files in turn, so reaching the next name already shows that
    // the last crash stayed outside it. EXPECT lets the remaining files be tried after a mismatch.
    for (const char* name :
         {"fuzz_heif/heif_assert.avif", "fuzz_heif/heif_crash1.avif", "fuzz_heif/heif_crash2.avif",
          "fuzz_heif/heif_crash3.avif", "fuzz_raw/libraw_segv.tif"}) {
        SCOPED_TRACE(name);
        const std::string path = Regression(name);
        EXPECT_EQ(LoadFailure(path),
                  "Cannot read \"" + path + "\": " +
                      Tq::Common::LibraryEnglish(Tq::Common::Reason::decoderCrashed) + ".");
    }
}

// Each decoded apart and here: the same bytes, metadata and all.
TEST(DecoderProcess, GivesTheImageThatThisProcessDecodes) {
    ScratchDir dir;
    // An odd width leaves rows that do not end on a four-byte boundary: 67 pixels of 3 bytes are
    // 201 bytes.
    Bitmap colour = Gradient(67, 41, PixelFormat::Format24bppRgb);
    auto metadata = std::make_shared<Tq::Raster::ImageMetadata>();
    metadata->exif = MakeExif(1, false, 67, 41);
    metadata->icc = AdobeRgbProfile();
    colour.SetMetadata(metadata);
    const Bitmap alpha = Gradient(33, 20, PixelFormat::Format32bppArgb);
    Variety::SaveAsImageFile(dir / "colour.avif", ImageFileType::avif, colour);
    Variety::SaveAsImageFile(dir / "alpha.avif", ImageFileType::avif, alpha);
    Variety::SaveAsImageFile(dir / "colour.jxl", ImageFileType::jxl, colour);
    Variety::SaveAsImageFile(dir / "grey.jxl", ImageFileType::jxl,
                             Gradient(30, 17, PixelFormat::Format8bppIndexed));
    Tq::Test::DngOptions dng;
    dng.width = 96;
    dng.height = 64;
    // Orientation 6 stands for a quarter turn, which swaps the sides: 96 by 64 becomes 64 by 96
    // once upright. Both ways of decoding must treat it alike.
    dng.orientation = 6;
    WriteBytes(dir / "shot.dng", Tq::Test::MakeDng(dng));
    struct Case {
        const char* file;
        LoadOptions options;
    };
    LoadOptions deep;
    deep.highDepth = true;
    LoadOptions fast;
    fast.rawDevelop = RawDevelop::fast;
    // Some files come again with highDepth or the fast raw development, so that the comparison
    // also covers loads whose options are not the defaults.
    const Case cases[] = {
        {"colour.avif", {}}, {"alpha.avif", {}}, {"colour.jxl", {}}, {"colour.jxl", deep},
        {"grey.jxl", {}},    {"shot.dng", {}},   {"shot.dng", deep}, {"shot.dng", fast},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir / c.file;
        // This load has to come before the guard below exists, while decoding apart is still on.
        // `here` is declared outside the inner block so that it outlives the guard, which must be
        // gone before the next case.
        const Bitmap apart = Variety::LoadImageFile(path, c.options);
        Bitmap here;
        {
            InProcess inProcess;
            here = Variety::LoadImageFile(path, c.options);
        }
        EXPECT_TRUE(Tq::Test::SameBytes(WithoutMetadata(here), WithoutMetadata(apart)));
        // Either both images carry metadata or neither does. This has to be an ASSERT, because
        // with only one of them set the lines below would follow a null pointer.
        ASSERT_EQ(apart.Metadata() != nullptr, here.Metadata() != nullptr);
        if (here.Metadata() != nullptr) {
            const Tq::Raster::ImageMetadata& a = *apart.Metadata();
            const Tq::Raster::ImageMetadata& h = *here.Metadata();
            EXPECT_EQ(a.exif, h.exif);
            EXPECT_EQ(a.xmp, h.xmp);
            EXPECT_EQ(a.iptc, h.iptc);
            EXPECT_EQ(a.icc, h.icc);
            EXPECT_EQ(a.jpegChromaAcross, h.jpegChromaAcross);
            EXPECT_EQ(a.jpegChromaDown, h.jpegChromaDown);
        }
        // Its share of the budget is held here, as for any image decoded here.
        EXPECT_EQ(apart.Ticket().Bytes(), here.Ticket().Bytes());
    }
}

// The checks that need the loader's side (the output type's limit, the budget) are made
// there, with the same words.
TEST(DecoderProcess, SizeChecksGiveTheSameRefusals) {
    ScratchDir dir;
    Variety::SaveAsImageFile(dir / "wide.avif", ImageFileType::avif,
                             Gradient(300, 8, PixelFormat::Format24bppRgb));
    LoadOptions toGif;
    toGif.outputType = ImageFileType::gif;
    LoadOptions toJpeg;
    toJpeg.outputType = ImageFileType::jpg;
    for (const LoadOptions& options : {toGif, toJpeg}) {
        // The guard made next lasts until the end of the iteration, so the load in the helper must
        // come first. Its destructor then switches decoding apart back on for the next options.
        const std::string apart = LoadFailure(dir / "wide.avif", options);
        InProcess inProcess;
        EXPECT_EQ(apart, LoadFailure(dir / "wide.avif", options));
    }
}

TEST(DecoderProcess, AHelperThatEndsWithoutItsImageFailsTheFile) {
    ScratchDir dir;
    Variety::SaveAsImageFile(dir / "good.avif", ImageFileType::avif,
                             Gradient(16, 16, PixelFormat::Format24bppRgb));
    const std::string path = dir / "good.avif";
    const std::string crashed =
        "Cannot read \"" + path +
        "\": " + Tq::Common::LibraryEnglish(Tq::Common::Reason::decoderCrashed) + ".";
    // Four different ends share one message: death by SIGSEGV, death by abort, a normal exit
    // without a word, and a claim to be done over bytes that are no result. Only the helper that
    // never answers has a reason of its own.
    const std::map<std::string, std::string> cases = {
        {"segv", crashed},
        {"abort", crashed},
        {"silent", crashed},
        {"garbage", crashed},
        {"hang", "Cannot read \"" + path +
                     "\": " + Tq::Common::LibraryEnglish(Tq::Common::Reason::decoderHung) + "."},
    };
    for (const auto& [mode, expected] : cases) {
        SCOPED_TRACE(mode);
        // The hanging helper pauses for ever, so the limit decides how long that case takes; one
        // second replaces the usual limit. The guard is made anew for each mode and undone before
        // the next.
        FakeHelper fake(mode.c_str(), 1s);
        EXPECT_EQ(LoadFailure(path), expected);
    }
    // A helper asking for more than any image may take is refused by the loader's own check,
    // and killed.
    FakeHelper fake("greedy", 1s);
    // After its request the greedy helper also pauses for ever. The text looked for therefore
    // shows that the size was refused, not that the time ran out.
    EXPECT_NE(LoadFailure(path).find("the image is too large"), std::string::npos);
    // No bitmap is alive at this point, so anything still held would be a share left over from a
    // failed load.
    EXPECT_EQ(Tq::Raster::MemoryBudget::Held(), 0u);
}

TEST(DecoderProcess, AMissingHelperIsNamed) {
    ScratchDir dir;
    Variety::SaveAsImageFile(dir / "good.jxl", ImageFileType::jxl,
                             Gradient(16, 16, PixelFormat::Format24bppRgb));
    // The path lies in the fresh scratch directory, where nothing has that name. The setting is
    // put back right after the load, before the result is checked.
    Detail::SetDecoderHelperForTesting(dir / "no-such-helper", Detail::kDecoderTimeLimit);
    const std::string failure = LoadFailure(dir / "good.jxl");
    Detail::SetDecoderHelperForTesting({}, Detail::kDecoderTimeLimit);
    EXPECT_NE(failure.find("no-such-helper could not be started"), std::string::npos) << failure;
}

// The helper's sandbox, entered by a probe of its own: the refusals and what stays allowed.
TEST(DecoderSandbox, RefusesWritingSocketsAndProcessesButNotReading) {
    ScratchDir dir;
    WriteBytes(dir / "existing", Bytes{1, 2, 3});
    // popen hands the line to a shell, so the paths are quoted to keep one with spaces a single
    // argument.
    const std::string command =
        std::string(LUMORA_SANDBOX_PROBE) + " '" + dir.Path() + "' '" + (dir / "existing") + "'";
    FILE* probe = ::popen(command.c_str(), "r");
    ASSERT_NE(probe, nullptr);
    std::map<std::string, std::string> said;
    char line[256];
    while (std::fgets(line, sizeof line, probe) != nullptr) {
        std::string text(line);
        // fgets keeps the newline, which is cut here. For a line of nothing but a newline the
        // search gives npos, and npos + 1 wraps to 0, so the whole text is erased.
        text.erase(text.find_last_not_of('\n') + 1);
        const auto space = text.find(' ');
        // "fork EPERM" is stored as "EPERM" under "fork". A line without a space becomes both key
        // and value, which the comparison of the maps then rejects.
        said[text.substr(0, space)] = text.substr(space + 1);
    }
    // Zero means a normal exit with status 0, so a probe killed halfway fails here whatever it had
    // printed.
    EXPECT_EQ(::pclose(probe), 0);
    // Whole maps are compared, so an answer that is missing or unexpected fails as well as a wrong
    // one. Threads must still start although fork is refused, so the sandbox has to tell the two
    // apart.
    const std::map<std::string, std::string> expected = {
        {"create", "EPERM"},
        {"create-read-only", "EPERM"},
        {"write-existing", "EPERM"},
        {"read-write-existing", "EPERM"},
        {"truncate-existing", "EPERM"},
        {"unlink", "EPERM"},
        {"mkdir", "EPERM"},
        {"rename", "EPERM"},
        {"socket-inet", "EPERM"},
        {"socket-unix", "EPERM"},
        {"fork", "EPERM"},
        {"exec", "EPERM"},
        {"read-existing", "ok"},
        {"thread", "ok"},
    };
    EXPECT_EQ(said, expected);
    // The answers above are the probe's own word; these two checks look at the directory from
    // outside the sandbox.
    EXPECT_FALSE(fs::exists(dir / "created"));
    EXPECT_EQ(ReadBytes(dir / "existing"), (Bytes{1, 2, 3}));
}

}  // namespace
}  // namespace Tq::Image::Test
