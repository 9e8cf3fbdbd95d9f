// The edges of hostile paths and names: odd things given as arguments behave as odd entries of a
// folder do, names too long for the output's file system are found by the plan, names reach
// JSON and stderr exactly and on one line, and the total memory budget follows RLIMIT_AS.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QString>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cli/NameText.h"
#include "libs/image/Variety.h"
#include "tests/cli/CliSupport.h"
#include "tests/pipeline/TestImages.h"

namespace {

namespace fs = std::filesystem;
using namespace LumoraTest;
using Tq::Image::ImageFileType;
using Tq::Image::Variety;

QJsonObject JsonLineFor(const std::string& out, const std::string& status) {
    for (const std::string& line : Lines(out)) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
        if (doc.object().value(QStringLiteral("status")).toString().toStdString() == status) {
            return doc.object();
        }
    }
    ADD_FAILURE() << "no " << status << " line in " << out;
    return {};
}

class CliEdgesTest : public BatchFolderTest {
  protected:
    std::string SaveGood(const std::string& name) const {
        const std::string path = (in_ / name).string();
        Variety::SaveAsImageFile(path, ImageFileType::png, MakeNoiseImage(7));
        return path;
    }
};

struct OddArgument {
    const char* name;
    std::function<std::string(const fs::path& dir)> make;  // the argument
    const char* reason;
};

const OddArgument kOddArguments[] = {
    {"dangling_link",
     [](const fs::path& d) {
         fs::create_symlink("gone.png", d / "dangling.png");
         return (d / "dangling.png").string();
     },
     "a link that leads nowhere"},
    {"link_loop",
     [](const fs::path& d) {
         fs::create_symlink("loop2.png", d / "loop1.png");
         fs::create_symlink("loop1.png", d / "loop2.png");
         return (d / "loop1.png").string();
     },
     "a loop of links"},
    {"fifo",
     [](const fs::path& d) {
         ::mkfifo((d / "pipe.png").c_str(), 0600);
         return (d / "pipe.png").string();
     },
     "a pipe, not a file"},
    {"device", [](const fs::path&) { return std::string("/dev/null"); }, "a device, not a file"},
};

class OddArgumentTest : public CliEdgesTest, public ::testing::WithParamInterface<OddArgument> {};

// Skipped with one line naming it, counted, and the run goes on with the other input.
TEST_P(OddArgumentTest, IsSkippedLikeAFoldersEntry) {
    const std::string good = SaveGood("good.png");
    const std::string odd = GetParam().make(dir_.Path());
    const RunResult r = RunProgram(batchExe, {odd, good, "--to", out_.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::is_regular_file(out_ / "good.jpg")) << r.err;
    EXPECT_TRUE(Contains(r.err, "lumora-batch: skipped " + odd + ": " + GetParam().reason + "\n"))
        << r.err;
    EXPECT_TRUE(Contains(r.err, "2 files: 1 written, 0 failed, 0 not images, 1 skipped")) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Kinds, OddArgumentTest, ::testing::ValuesIn(kOddArguments),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(CliEdgesTest, AMissingArgumentIsStillAUsageError) {
    const RunResult r = RunProgram(batchExe, {(in_ / "typo.png").string(), "--to", out_.string()});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(Contains(r.err, "no such file or folder")) << r.err;
}

TEST_F(CliEdgesTest, ABrokenOutputFolderLinkIsSaidInPlainWords) {
    SaveGood("a.png");
    fs::create_symlink("nowhere", dir_ / "dangling-out");
    fs::create_symlink("loop-b", dir_ / "loop-a");
    fs::create_symlink("loop-a", dir_ / "loop-b");
    const std::string dangling = (dir_ / "dangling-out").string();
    RunResult r = RunProgram(batchExe, {"--from", in_.string(), "--to", dangling});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "lumora-batch: --to '" + dangling +
                         "' is a link that leads nowhere ('nowhere' does not exist); create that "
                         "folder or choose another\n");
    const std::string loop = (dir_ / "loop-a").string();
    r = RunProgram(batchExe, {"--from", in_.string(), "--to", loop});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "lumora-batch: --to '" + loop +
                         "' is a loop of links; choose another output folder\n");
}

// An output name over NAME_MAX is a failure of the plan: shown by --dry-run, and reported
// before any file is decoded in a real run.
TEST_F(CliEdgesTest, AnOutputNameTooLongForTheFileSystemIsFoundByThePlan) {
    const std::string base(250, 'n');
    const std::string input = SaveGood(base + ".tiff");  // 255 bytes: the most a name may have
    SaveGood("short.png");
    const std::string reason =
        "its output name would be 259 bytes long, more than the 255 bytes "
        "a name may have on the output's file system";
    RunResult r = RunProgram(
        batchExe, {"--from", in_.string(), "--to", out_.string(), "--keep-extension", "--dry-run"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Contains(r.out, "fail " + input + ": " + reason + "\n")) << r.out;
    EXPECT_TRUE(Contains(r.out, "write " + (in_ / "short.png").string())) << r.out;

    r = RunProgram(batchExe,
                   {"--from", in_.string(), "--to", out_.string(), "--keep-extension", "--json"});
    EXPECT_EQ(r.exitCode, 1);
    const QJsonObject failed = JsonLineFor(r.out, "failed");
    EXPECT_EQ(failed.value(QStringLiteral("message")).toString().toStdString(), reason);
    EXPECT_TRUE(fs::is_regular_file(out_ / "short-png.jpg"));
    // Reported with the plan, before the first file's count.
    const std::size_t line = r.err.find("skipped " + input + ": " + reason);
    ASSERT_NE(line, std::string::npos) << r.err;
    EXPECT_LT(line, r.err.find("1/1")) << r.err;
}

// Raw bytes that are not UTF-8 come back exactly through input_bytes; a UTF-8 name that looks
// the same in Latin-1 has no such field.
TEST_F(CliEdgesTest, JsonCarriesANamesExactBytes) {
    const std::string raw = "\xff\xfe";
    const std::string utf8 = "\xc3\xbf\xc3\xbe";  // the same letters, spelled in UTF-8
    SaveGood(raw + ".png");
    SaveGood(utf8 + ".png");
    const RunResult r = RunProgram(
        batchExe, {"--from", in_.string(), "--to", out_.string(), "--json", "--dry-run"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    int seen = 0;
    for (const std::string& line : Lines(r.out)) {
        const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        if (o.value(QStringLiteral("type")).toString() != QStringLiteral("file")) {
            continue;
        }
        const std::string input = o.value(QStringLiteral("input")).toString().toStdString();
        if (o.contains(QStringLiteral("input_bytes"))) {
            ++seen;
            EXPECT_EQ(input, (in_ / "\xef\xbf\xbd\xef\xbf\xbd.png").string());
            EXPECT_EQ(
                QByteArray::fromBase64(o.value(QStringLiteral("input_bytes")).toString().toLatin1())
                    .toStdString(),
                (in_ / (raw + ".png")).string());
            EXPECT_EQ(QByteArray::fromBase64(
                          o.value(QStringLiteral("output_bytes")).toString().toLatin1())
                          .toStdString(),
                      (out_ / (raw + ".jpg")).string());
        } else {
            ++seen;
            EXPECT_EQ(input, (in_ / (utf8 + ".png")).string());
            EXPECT_FALSE(o.contains(QStringLiteral("output_bytes"))) << line;
        }
    }
    EXPECT_EQ(seen, 2) << r.out;
}

// A newline in a name stays inside its failure line; a backslash is doubled so that escapes
// read back one way.
TEST_F(CliEdgesTest, StderrKeepsEachNameOnItsLine) {
    const std::string name = "bad\nname\\x.png";
    // A PNG signature and nothing after it: listed as an image, fails to decode.
    WriteFile(in_ / name, std::string("\x89PNG\r\n\x1a\n", 8));
    const RunResult r = RunProgram(batchExe, {"--from", in_.string(), "--to", out_.string()});
    EXPECT_EQ(r.exitCode, 1);
    const std::string shown = in_.string() + "/bad\\nname\\\\x.png";
    bool found = false;
    for (const std::string& line : Lines(r.err)) {
        if (line.rfind("lumora-batch: skipped ", 0) == 0) {
            found = true;
            EXPECT_EQ(
                line.rfind("lumora-batch: skipped " + shown + ": Cannot read \"" + shown + "\": ",
                           0),
                0u)
                << line;
        }
    }
    EXPECT_TRUE(found) << r.err;
}

TEST(NameText, EscapesAreStandardAndUnambiguous) {
    using namespace Tq::Application::Cli;
    struct Case {
        std::string in, json, oneLine;
        bool utf8;
    };
    const Case cases[] = {
        {"plain.png", "\"plain.png\"", "plain.png", true},
        {"a\"b\\c", "\"a\\\"b\\\\c\"", "a\"b\\\\c", true},
        {"t\tn\nr\r\x01\x7f", "\"t\\tn\\nr\\r\\u0001\\u007f\"", "t\\tn\\nr\\r\\x01\\x7f", true},
        {"\xc3\xbf", "\"\xc3\xbf\"", "\xc3\xbf", true},
        {"\xff\xfe", "\"\xef\xbf\xbd\xef\xbf\xbd\"", "\xff\xfe", false},
        // Overlong, surrogate and cut sequences are not UTF-8.
        {"\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\"", "\xc0\xaf", false},
        {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\"", "\xed\xa0\x80", false},
        {"x\xe2\x82", "\"x\xef\xbf\xbd\xef\xbf\xbd\"", "x\xe2\x82", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(JsonString(c.in), c.json);
        EXPECT_EQ(OneLine(c.in), c.oneLine);
        EXPECT_EQ(IsUtf8(c.in), c.utf8);
        EXPECT_EQ(
            JsonName("input", c.in),
            "\"input\":" + c.json + (c.utf8 ? "" : ",\"input_bytes\":\"" + Base64(c.in) + "\""));
    }
    // RFC 4648's test vectors.
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [in, out] : vectors) {
        EXPECT_EQ(Base64(in), out);
    }
}

// Under a low address-space limit, eight jobs wait for each other instead of failing for want
// of memory: the total budget comes from the limit.
TEST_F(CliEdgesTest, EightJobsUnderALowAddressSpaceLimitWriteEveryFile) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than any such limit";
#else
    // 6 megapixels of a smooth ramp: small files, full-size decodes.
    Bitmap ramp(3000, 2000, PixelFormat::Format24bppRgb);
    for (int32_t y = 0; y < ramp.Height(); ++y) {
        uint8_t* row = ramp.Bits() + static_cast<std::ptrdiff_t>(y) * ramp.Stride();
        for (int32_t x = 0; x < ramp.Width() * 3; ++x) {
            row[x] = static_cast<uint8_t>(40 + (x / 3 + y) % 150);
        }
    }
    const std::string first = (in_ / "p1.png").string();
    Variety::SaveAsImageFile(first, ImageFileType::png, ramp);
    for (const char* name :
         {"p2.png", "p3.png", "p4.png", "p5.png", "p6.png", "p7.png", "p8.png"}) {
        fs::copy_file(first, in_ / name);
    }
    // 400 MB: room for two or three of these at once, not eight.
    const RunResult r = RunProgram(
        "/bin/sh", {"-c", "ulimit -v 400000 && exec \"$0\" --from \"$1\" --to \"$2\" --jobs 8",
                    batchExe, in_.string(), out_.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Contains(r.err, "8 files: 8 written, 0 failed")) << r.err;
#endif
}

}  // namespace
