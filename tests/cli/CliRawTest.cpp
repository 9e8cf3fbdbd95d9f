// lumora-batch on camera raw files: a RAW+JPEG folder gives one result a shot, told in the JSON
// statuses, the summaries and the dry run; --raw-develop fast develops at half size.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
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

// Each test starts from the same three inputs: IMG_1 as a raw file and as a JPEG, which form one
// shot, and IMG_2 as a JPEG alone. The tests run the batch program on that folder and check its
// output streams, its exit code and the files it leaves, so a change to these inputs changes the
// expected counts and names below.
class CliRawTest : public BatchFolderTest {
  protected:
    void SetUp() override {
        BatchFolderTest::SetUp();
        // A failed ASSERT in SetUp makes GoogleTest skip the test body, so no test runs without
        // its raw file.
        ASSERT_TRUE(Tq::Test::WriteDng((in_ / "IMG_1.NEF").string()));
        Variety::SaveAsImageFile((in_ / "IMG_1.JPG").string(), ImageFileType::jpg,
                                 MakeNoiseImage(1));
        Variety::SaveAsImageFile((in_ / "IMG_2.jpg").string(), ImageFileType::jpg,
                                 MakeNoiseImage(2));
    }
};

// The JSON objects of stdout by the file name of their input, and the summary.
std::map<std::string, QJsonObject> Objects(const std::string& out, QJsonObject& summary) {
    // Keys keep the extension but drop the folder: IMG_1.NEF and IMG_1.JPG stay apart, while equal
    // names from two folders would overwrite each other. A line that is not a JSON object lands
    // under the empty key and so upsets the size check.
    std::map<std::string, QJsonObject> objects;
    std::size_t start = 0;
    while (start < out.size()) {
        const std::size_t end = out.find('\n', start);
        // On a last line without a newline, end is npos and the huge count is cut by substr to
        // what remains.
        const QJsonObject o =
            QJsonDocument::fromJson(QByteArray::fromStdString(out.substr(start, end - start)))
                .object();
        if (o.value(QStringLiteral("type")).toString() == QStringLiteral("summary")) {
            summary = o;
        } else {
            objects[fs::path(o.value(QStringLiteral("input")).toString().toStdString())
                        .filename()
                        .string()] = o;
        }
        // Without this break, npos + 1 would wrap to 0 and the loop would start over for ever.
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return objects;
}

TEST_F(CliRawTest, PairedInJsonSummaryAndStderr) {
    const RunResult r = Run({"--from", in_.string(), "--to", out_.string(), "--json"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    QJsonObject summary;
    const auto objects = Objects(r.out, summary);
    // Stops here when lines are missing, since at() below throws for an absent name.
    ASSERT_EQ(objects.size(), 3u) << r.out;
    const auto status = [&](const char* name) {
        return objects.at(name).value(QStringLiteral("status")).toString().toStdString();
    };
    EXPECT_EQ(status("IMG_1.NEF"), "written");
    EXPECT_EQ(status("IMG_1.JPG"), "paired");
    EXPECT_EQ(status("IMG_2.jpg"), "written");
    EXPECT_TRUE(
        Contains(objects.at("IMG_1.JPG").value(QStringLiteral("message")).toString().toStdString(),
                 "IMG_1.NEF"));
    // The three inputs add up as 2 written + 1 paired + 0 clashes.
    EXPECT_EQ(summary.value(QStringLiteral("paired")).toInt(), 1);
    EXPECT_EQ(summary.value(QStringLiteral("clashes")).toInt(), 0);
    EXPECT_EQ(summary.value(QStringLiteral("written")).toInt(), 2);
    EXPECT_TRUE(Contains(r.err, "1 paired")) << r.err;
    EXPECT_FALSE(Contains(r.err, "clash")) << r.err;
    // The shot's result is the raw file developed at full size.
    EXPECT_EQ(Variety::LoadImageFile((out_ / "IMG_1.jpg").string()).Width(), 96);
}

TEST_F(CliRawTest, PreferRenderedAndDryRun) {
    const RunResult r =
        Run({"--from", in_.string(), "--to", out_.string(), "--prefer", "rendered", "--dry-run"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The roles are the reverse of the default run: here the raw file is paired and the JPEG is
    // the one to write.
    EXPECT_TRUE(Contains(r.out, "paired " + (in_ / "IMG_1.NEF").string() + ": ")) << r.out;
    EXPECT_TRUE(Contains(r.out, "write " + (in_ / "IMG_1.JPG").string() + " -> ")) << r.out;
    EXPECT_FALSE(fs::exists(out_ / "IMG_1.jpg"));
}

TEST_F(CliRawTest, KeepExtensionWritesBothAndFastIsHalfSize) {
    const RunResult r = Run({"--from", in_.string(), "--to", out_.string(), "--keep-extension",
                             "--raw-develop", "fast"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(Contains(r.err, "paired")) << r.err;
    // Half of the 96 pixels that the full development gives: 96 / 2 = 48.
    EXPECT_EQ(Variety::LoadImageFile((out_ / "IMG_1-NEF.jpg").string()).Width(), 48);
    EXPECT_TRUE(fs::exists(out_ / "IMG_1-JPG.jpg"));
}

}  // namespace
