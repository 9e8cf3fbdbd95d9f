// lumora-batch over files that crash the library that decodes them, among good photos: each such
// file fails alone, by name, and the run goes on to write every other one, its JSON whole.

#include <gtest/gtest.h>

#include <QJsonObject>
#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "libs/image/Variety.h"
#include "tests/cli/CliSupport.h"
#include "tests/pipeline/TestImages.h"
#include "tests/support/DngWriter.h"

namespace {

namespace fs = std::filesystem;
using namespace LumoraTest;
using Tq::Image::ImageFileType;
using Tq::Image::Variety;

// The extension picks the folder each name is copied from in SetUp: ".tif" comes from fuzz_raw,
// the others from fuzz_heif. A name added here also changes the totals of 14 files and 5 failures
// that the test expects.
const std::vector<std::string> kCrashers = {"heif_assert.avif", "heif_crash1.avif",
                                            "heif_crash2.avif", "heif_crash3.avif",
                                            "libraw_segv.tif"};

class CliHostileTest : public BatchFolderTest {
  protected:
    void SetUp() override {
        // GoogleTest calls only the most derived SetUp, so the base's must be called by hand,
        // before in_ is first used.
        BatchFolderTest::SetUp();
        const fs::path kept = fs::path(LUMORA_SOURCE_DIR) / "tests/fuzz_regressions";
        for (const std::string& name : kCrashers) {
            fs::copy_file(kept / (name.ends_with(".tif") ? "fuzz_raw" : "fuzz_heif") / name,
                          in_ / name);
        }
        // Seeds 1 to 6 here, then 7 and 8 below, so no two of these images share a seed.
        for (int i = 0; i < 6; ++i) {
            Variety::SaveAsImageFile(In("photo" + std::to_string(i) + ".jpg"), ImageFileType::jpg,
                                     MakeNoiseImage(i + 1));
        }
        // Good files of the formats decoded apart, beside those that crash their decoders.
        Variety::SaveAsImageFile(In("heif.avif"), ImageFileType::avif, MakeNoiseImage(7));
        Variety::SaveAsImageFile(In("jxl.jxl"), ImageFileType::jxl, MakeNoiseImage(8));
        Tq::Test::DngOptions o;
        o.scene = [](int32_t x, int32_t y) {
            return std::array<double, 3>{x / 120.0, y / 80.0, 0.3};
        };
        const auto dng = Tq::Test::MakeDng(o);
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // raw.dng before the program runs.
        std::ofstream(in_ / "raw.dng", std::ios::binary)
            .write(reinterpret_cast<const char*>(dng.data()),
                   static_cast<std::streamsize>(dng.size()));
    }
};

TEST_F(CliHostileTest, EachCrashingFileFailsByNameAndEveryOtherIsWritten) {
    // The same files go through one job and then four, with the same results expected.
    for (const char* jobs : {"1", "4"}) {
        SCOPED_TRACE(std::string("--jobs ") + jobs);
        // Without this, outputs left by the first pass could satisfy the file checks of the
        // second.
        fs::remove_all(out_);
        const RunResult r = Batch({"--jobs", jobs, "--json"});
        EXPECT_EQ(r.exitCode, 1) << r.err;
        std::map<std::string, std::string> status;
        std::map<std::string, std::string> message;
        QJsonObject summary;
        for (const QJsonObject& o : JsonLines(r.out)) {
            // The summary is kept apart, so the two maps hold only entries for input files.
            if (o.value(QStringLiteral("type")).toString() == QStringLiteral("summary")) {
                summary = o;
                continue;
            }
            const std::string input =
                fs::path(o.value(QStringLiteral("input")).toString().toStdString())
                    .filename()
                    .string();
            status[input] = o.value(QStringLiteral("status")).toString().toStdString();
            message[input] = o.value(QStringLiteral("message")).toString().toStdString();
        }
        for (const std::string& name : kCrashers) {
            // A crasher with no JSON line reads as an empty string through operator[], so it fails
            // here.
            EXPECT_EQ(status[name], "failed") << name;
            EXPECT_EQ(message[name],
                      "Cannot read \"" + In(name) + "\": the decoder crashed on this file.");
            EXPECT_TRUE(Contains(r.err, In(name) + "\": the decoder crashed on this file")) << name;
        }
        // Base names differ across all inputs, so swapping the extension for .jpg causes no clash:
        // heif.avif becomes heif.jpg.
        for (const std::string name :
             {"photo0", "photo1", "photo2", "photo3", "photo4", "photo5", "heif", "jxl", "raw"}) {
            EXPECT_TRUE(fs::is_regular_file(Out(name + ".jpg"))) << name;
        }
        ASSERT_FALSE(summary.isEmpty()) << r.out;
        // 14 is 5 crashers, 6 photos and one each of AVIF, JPEG XL and DNG; the last nine are
        // written.
        EXPECT_EQ(summary.value(QStringLiteral("files")).toInt(), 14);
        EXPECT_EQ(summary.value(QStringLiteral("written")).toInt(), 9);
        EXPECT_EQ(summary.value(QStringLiteral("failed")).toInt(), 5);
    }
}

}  // namespace
