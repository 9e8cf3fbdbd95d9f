// lumora-batch as a front end of the batch job: inputs, subfolders, dry runs, JSON, folders that
// must not be used, and what an interrupted run left behind.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "libs/image/Variety.h"
#include "tests/cli/CliSupport.h"
#include "tests/pipeline/TestImages.h"

namespace {

namespace fs = std::filesystem;
using namespace LumoraTest;
using Tq::Image::ImageFileType;
using Tq::Image::Variety;

class CliJobTest : public BatchFolderTest {
  protected:
    void Save(const fs::path& relative, uint32_t seed, ImageFileType type = ImageFileType::png) {
        fs::create_directories((in_ / relative).parent_path());
        Variety::SaveAsImageFile((in_ / relative).string(), type, MakeNoiseImage(seed));
    }
};

// --recursive writes the tree of INDIR under OUTDIR, each file byte for byte what a run on that
// file alone writes; links to folders (one of them a loop) are not followed, hidden folders are
// not walked.
TEST_F(CliJobTest, RecursiveMirrorsTheTreeByteForByte) {
    Save("a.png", 1);
    Save("2024-01/b.png", 2);
    Save("2024-01/c.jpg", 3, ImageFileType::jpg);
    Save("2024-02/d.bmp", 4, ImageFileType::bmp);
    Save("2024-02/deep/e.png", 5);
    Save(".thumbnails/f.png", 6);
    fs::create_directory_symlink("2024-01", in_ / "link-to-month");
    fs::create_directory_symlink("..", in_ / "2024-02" / "loop");

    const RunResult r = Run(
        {"--from", in_.string(), "--to", out_.string(), "-r", "--format", "png", "--jobs", "2"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Contains(r.err, "left out 2 links to folders (links to folders are not followed)"))
        << r.err;
    EXPECT_TRUE(Contains(r.err, "5 files: 5 written, 0 failed, 0 not images;")) << r.err;

    const auto tree = Tree(out_);
    std::set<std::string> names;
    for (const auto& [name, content] : tree) {
        names.insert(name);
    }
    EXPECT_EQ(names, (std::set<std::string>{"a.png", "2024-01/b.png", "2024-01/c.png",
                                            "2024-02/d.png", "2024-02/deep/e.png"}));
    const std::map<std::string, std::string> inputs = {
        {"a.png", "a.png"},
        {"2024-01/b.png", "2024-01/b.png"},
        {"2024-01/c.png", "2024-01/c.jpg"},
        {"2024-02/d.png", "2024-02/d.bmp"},
        {"2024-02/deep/e.png", "2024-02/deep/e.png"}};
    for (const auto& [output, input] : inputs) {
        SCOPED_TRACE(input);
        const fs::path single = dir_ / "single" / fs::path(input).parent_path();
        fs::create_directories(single);
        const RunResult one =
            Run({"--to", single.string(), "--format", "png", (in_ / input).string()});
        ASSERT_EQ(one.exitCode, 0) << one.err;
        ASSERT_TRUE(tree.count(output));
        EXPECT_EQ(tree.at(output), ReadFile(single / fs::path(output).filename()));
    }

    // Without --recursive the subfolders are left out, once, with the way to include them.
    const RunResult flat = Run({"--from", in_.string(), "--to", (dir_ / "flat").string()});
    EXPECT_EQ(flat.exitCode, 0) << flat.err;
    EXPECT_TRUE(Contains(flat.err,
                         "lumora-batch: left out 3 subfolders; add --recursive (-r) to "
                         "include them\n"))
        << flat.err;
    EXPECT_EQ(Names(dir_ / "flat"), std::vector<std::string>{"a.jpg"});
}

// A dry run says what would happen and touches nothing: not the output folder (hashed before
// and after), not a missing one, not an interrupted run's temporary file.
TEST_F(CliJobTest, DryRunWritesNothing) {
    Save("a.png", 7);
    Save("x.jpg", 8, ImageFileType::jpg);
    Save("x.png", 9);
    WriteFile(in_ / "notes.txt", "text\n");
    fs::create_directory(out_);
    WriteFile(out_ / "a.jpg", "an earlier output");
    WriteFile(out_ / ".a.jpg.1f2e3d.lumora-tmp", "left by a killed run");
    fs::last_write_time(out_ / ".a.jpg.1f2e3d.lumora-tmp",
                        fs::file_time_type::clock::now() - std::chrono::hours(1));
    const auto before = Snapshot(out_);
    const auto inputs = Snapshot(in_);

    const RunResult r = Run({"--from", in_.string(), "--to", out_.string(), "--dry-run"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Snapshot(out_), before);
    EXPECT_EQ(Snapshot(in_), inputs);
    const std::string a = (in_ / "a.png").string();
    EXPECT_TRUE(Contains(r.out, "write " + a + " -> " + (out_ / "a.jpg").string() + "\n")) << r.out;
    EXPECT_TRUE(Contains(r.out, "clash " + (in_ / "x.jpg").string() + " -> ")) << r.out;
    EXPECT_TRUE(Contains(r.out, "write " + (in_ / "x.png").string() + " -> ")) << r.out;
    EXPECT_TRUE(Contains(r.out, "not-image " + (in_ / "notes.txt").string() + ": ")) << r.out;
    EXPECT_TRUE(Contains(r.err,
                         "dry run, nothing written: 4 files: 2 to write, 0 failed, 1 not "
                         "an image, 1 name clash;"))
        << r.err;

    const RunResult missing =
        Run({"--from", in_.string(), "--to", (dir_ / "new").string(), "--dry-run", "--json"});
    EXPECT_EQ(missing.exitCode, 0) << missing.err;
    EXPECT_FALSE(fs::exists(dir_ / "new"));
    EXPECT_TRUE(Contains(missing.out, "\"status\":\"planned\"")) << missing.out;
}

// --json: one object a line for each input and a summary last, all of it valid JSON that agrees
// with the files on disk; progress stays on stderr.
TEST_F(CliJobTest, JsonParsesAndAgreesWithTheDisk) {
    Save("a.png", 10);
    Save("png-named.jpg", 11);  // PNG bytes under a JPEG name
    Save("x.bmp", 12, ImageFileType::bmp);
    Save("x.png", 13);
    Save(".hidden.png", 14);
    Save("quote\"and\\back\tslash.png", 15);
    WriteFile(in_ / "notes.txt", "not an image");
    WriteFile(in_ / "IMG_1.png.xmp", "<x:xmpmeta/>");
    Save("damaged.jpg", 16, ImageFileType::jpg);
    fs::resize_file(in_ / "damaged.jpg", fs::file_size(in_ / "damaged.jpg") / 2);
    fs::create_symlink("gone.jpg", in_ / "dangling.jpg");

    const RunResult r =
        Run({"--from", in_.string(), "--to", out_.string(), "--json", "--format", "png"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_TRUE(Contains(r.err, "lumora-batch: ")) << "progress goes to stderr";
    const auto objects = JsonLines(r.out);
    ASSERT_EQ(objects.size(), 11u) << r.out;

    std::map<std::string, std::string> status;
    std::set<std::string> writtenOutputs;
    std::map<std::string, int> tally;
    for (std::size_t i = 0; i + 1 < objects.size(); ++i) {
        const QJsonObject& o = objects[i];
        EXPECT_EQ(o.value(QStringLiteral("type")).toString(), QStringLiteral("file"));
        const std::string input = o.value(QStringLiteral("input")).toString().toStdString();
        const std::string s = o.value(QStringLiteral("status")).toString().toStdString();
        status[fs::path(input).filename().string()] = s;
        ++tally[s];
        const QJsonValue output = o.value(QStringLiteral("output"));
        const QJsonValue message = o.value(QStringLiteral("message"));
        if (s == "written") {
            writtenOutputs.insert(output.toString().toStdString());
            EXPECT_TRUE(message.isNull()) << input;
        } else {
            EXPECT_TRUE(message.isString() && !message.toString().isEmpty()) << input;
        }
        // Only a written file names its output: a script may trust the path to exist.
        EXPECT_EQ(output.isNull(), s != "written") << input;
    }
    EXPECT_EQ(status, (std::map<std::string, std::string>{
                          {"a.png", "written"},
                          {"png-named.jpg", "written"},
                          {"x.bmp", "clash"},
                          {"x.png", "written"},
                          {".hidden.png", "not-image"},
                          {"quote\"and\\back\tslash.png", "written"},
                          {"notes.txt", "not-image"},
                          {"IMG_1.png.xmp", "not-image"},
                          {"damaged.jpg", "failed"},
                          {"dangling.jpg", "skipped"},
                      }));

    std::set<std::string> onDisk;
    for (const auto& entry : fs::directory_iterator(out_)) {
        onDisk.insert(entry.path().string());
    }
    EXPECT_EQ(onDisk, writtenOutputs);

    const QJsonObject& summary = objects.back();
    EXPECT_EQ(summary.value(QStringLiteral("type")).toString(), QStringLiteral("summary"));
    EXPECT_EQ(summary.value(QStringLiteral("files")).toInt(), 10);
    EXPECT_EQ(summary.value(QStringLiteral("written")).toInt(), tally["written"]);
    EXPECT_EQ(summary.value(QStringLiteral("failed")).toInt(), tally["failed"]);
    EXPECT_EQ(summary.value(QStringLiteral("not_images")).toInt(), tally["not-image"]);
    EXPECT_EQ(summary.value(QStringLiteral("skipped")).toInt(), tally["skipped"]);
    EXPECT_EQ(summary.value(QStringLiteral("clashes")).toInt(), tally["clash"]);
    EXPECT_FALSE(summary.value(QStringLiteral("stopped")).toBool());
    EXPECT_FALSE(summary.value(QStringLiteral("dry_run")).toBool());
}

// A file name that is not UTF-8 still gives a valid JSON line.
TEST_F(CliJobTest, JsonStaysValidForNamesThatAreNotUtf8) {
    Save("caf\xe9.png", 17);
    const RunResult r = Run({"--from", in_.string(), "--to", out_.string(), "--json"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const auto objects = JsonLines(r.out);
    ASSERT_EQ(objects.size(), 2u) << r.out;
    EXPECT_EQ(objects.front().value(QStringLiteral("status")).toString(),
              QStringLiteral("written"));
}

// Files and folders given as arguments mix with --from: a folder gives its images, a file is
// taken as it is, and all outputs land directly in OUTDIR.
TEST_F(CliJobTest, PositionalFilesAndFoldersMix) {
    Save("from/p.png", 20);
    Save("a/x.png", 21);
    Save("b/y.png", 22);
    Save("b/z.gif", 23, ImageFileType::gif);
    Save("c/w.jpg", 24, ImageFileType::jpg);
    WriteFile(in_ / "c" / "w.jpg.xmp", "<x:xmpmeta/>");
    const RunResult r =
        Run({"--to", out_.string(), "--format", "png", "--from", (in_ / "from").string(),
             (in_ / "a" / "x.png").string(), (in_ / "b").string(), (in_ / "c" / "w.jpg").string(),
             (in_ / "c" / "w.jpg.xmp").string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Names(out_), (std::vector<std::string>{"p.png", "w.png", "x.png", "y.png", "z.png"}));
    EXPECT_TRUE(Contains(r.err, "6 files: 5 written, 0 failed, 1 not an image;")) << r.err;

    // "--" ends the options: a file whose name starts with a dash.
    Save("-dash.png", 25);
    const fs::path previous = fs::current_path();
    fs::current_path(in_);
    const RunResult dash = Run({"--to", (dir_ / "dash").string(), "--", "-dash.png"});
    fs::current_path(previous);
    EXPECT_EQ(dash.exitCode, 0) << dash.err;
    EXPECT_EQ(Names(dir_ / "dash"), std::vector<std::string>{"-dash.jpg"});
}

// --keep-extension gives every input its own output, so nothing is lost to a name clash.
TEST_F(CliJobTest, KeepExtensionKeepsInputsThatDifferOnlyInExtension) {
    Save("IMG_1.jpg", 30, ImageFileType::jpg);
    Save("IMG_1.png", 31);
    Save("IMG_1.tif", 32, ImageFileType::tif);
    Save("README", 33);
    const RunResult r = Run({"--from", in_.string(), "--to", out_.string(), "--keep-extension"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(Contains(r.err, "clash")) << r.err;
    EXPECT_EQ(Names(out_), (std::vector<std::string>{"IMG_1-jpg.jpg", "IMG_1-png.jpg",
                                                     "IMG_1-tif.jpg", "README.jpg"}));
}

// Entries that look like photos but cannot be read: one line each, counted as skipped, and the
// run still succeeds.
TEST_F(CliJobTest, UnreadableEntriesAreSkippedWithOneLineEach) {
    Save("good.png", 40);
    fs::create_symlink("gone.jpg", in_ / "dangling.jpg");
    fs::create_symlink("loop2.jpg", in_ / "loop1.jpg");
    fs::create_symlink("loop1.jpg", in_ / "loop2.jpg");
    ASSERT_EQ(::mkfifo((in_ / "pipe.jpg").c_str(), 0600), 0);

    const RunResult r = Run({"--from", in_.string(), "--to", out_.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    for (const auto& [name, reason] :
         std::map<std::string, std::string>{{"dangling.jpg", "a link that leads nowhere"},
                                            {"loop1.jpg", "a loop of links"},
                                            {"loop2.jpg", "a loop of links"},
                                            {"pipe.jpg", "a pipe, not a file"}}) {
        const std::string line = "lumora-batch: skipped " + (in_ / name).string() + ": " + reason;
        EXPECT_TRUE(Contains(r.err, line + "\n")) << r.err;
    }
    EXPECT_TRUE(Contains(r.err,
                         "5 files: 1 written, 0 failed, 0 not images, 4 skipped "
                         "(unreadable);"))
        << r.err;
    EXPECT_EQ(Names(out_), std::vector<std::string>{"good.jpg"});
}

// A file whose output cannot be written failed: its line says so, as the summary counts it; a
// file that cannot be read is still passed over ("skipped").
TEST_F(CliJobTest, AnOutputThatCannotBeWrittenIsReportedAsFailed) {
    Save("a.png", 41);
    Save("b.png", 42);
    Save("c.png", 43);
    fs::resize_file(in_ / "c.png", 40);  // cut short: cannot be read
    fs::create_directories(out_ / "a.jpg" / "inside");

    const RunResult r = Run({"--from", in_.string(), "--to", out_.string()});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    std::string failed = "lumora-batch: failed ";
    failed += In("a.png");
    failed += ": Cannot write \"";
    failed += Out("a.jpg");
    EXPECT_TRUE(Contains(r.err, failed)) << r.err;
    EXPECT_FALSE(Contains(r.err, "skipped " + In("a.png"))) << r.err;
    EXPECT_TRUE(Contains(r.err, "lumora-batch: skipped " + In("c.png") + ": ")) << r.err;
    EXPECT_TRUE(Contains(r.err, "3 files: 1 written, 2 failed")) << r.err;
}

// Progress on a stderr that is no terminal (here a pipe): a count line at each tenth of the
// files and at the last, never one a file.
TEST_F(CliJobTest, ProgressToALogIsAFewLinesHoweverManyFiles) {
    constexpr int kFiles = 40;
    for (int i = 0; i < kFiles; ++i) {
        Variety::SaveAsImageFile(In(std::to_string(i) + ".bmp"), ImageFileType::bmp,
                                 MakeNoiseImage(static_cast<uint32_t>(i), 30, 200, 8, 8));
    }
    const RunResult r = Run({"--from", in_.string(), "--to", out_.string(), "--jobs", "4"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<int> counts;
    for (const std::string& line : Lines(r.err)) {
        int done = 0;
        int total = 0;
        char end = 0;
        if (std::sscanf(line.c_str(), "lumora-batch: %d/%d%c", &done, &total, &end) == 2 &&
            total == kFiles) {
            counts.push_back(done);
        }
    }
    ASSERT_FALSE(counts.empty()) << r.err;
    EXPECT_LE(counts.size(), 11u) << r.err;
    EXPECT_EQ(counts.back(), kFiles) << r.err;
    EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end())) << r.err;
}

struct ConflictCase {
    const char* name;
    std::vector<std::string> args;  // "IN" and "DIR" stand for the input and the test folder
    int exitCode;
    const char* message;
};

void PrintTo(const ConflictCase& c, std::ostream* os) {
    *os << c.name;
}

class FolderConflictTest : public CliJobTest, public ::testing::WithParamInterface<ConflictCase> {};

// The input folder never changes: an output folder inside it is refused before anything
// happens, and so is an input inside the output folder when the walk would read its own
// outputs.
TEST_P(FolderConflictTest, RefusedWithExit2AndAClearMessage) {
    Save("a.png", 50);
    Save("sub/b.png", 51);
    fs::create_directory(dir_ / "out");
    fs::create_directory_symlink(in_, dir_ / "link");
    std::vector<std::string> args;
    for (std::string arg : GetParam().args) {
        for (const auto& [key, value] : {std::pair<std::string, std::string>{"IN", in_.string()},
                                         {"DIR", dir_.Path().string()}}) {
            if (arg.rfind(key, 0) == 0) {
                arg = value + arg.substr(key.size());
            }
        }
        args.push_back(arg);
    }
    const auto before = Tree(dir_.Path());
    const RunResult r = Run(args);
    EXPECT_EQ(r.exitCode, GetParam().exitCode) << r.err;
    EXPECT_TRUE(Contains(r.err, GetParam().message)) << r.err;
    if (GetParam().exitCode == 2) {
        EXPECT_EQ(Tree(dir_.Path()), before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FolderConflictTest,
    ::testing::Values(
        ConflictCase{"ToInsideFrom", {"--from", "IN", "--to", "IN/sub"}, 2, "is inside --from"},
        ConflictCase{"ToNewFolderInsideFrom",
                     {"--from", "IN", "--to", "IN/new"},
                     2,
                     "which the batch must leave unchanged"},
        ConflictCase{"ToInsideFromThroughALink",
                     {"--from", "DIR/link", "--to", "IN/sub"},
                     2,
                     "is inside --from"},
        ConflictCase{"ToInsideAnInputFolder", {"--to", "IN/sub", "IN"}, 2, "is inside input"},
        ConflictCase{"FromInsideToRecursive",
                     {"--from", "IN/sub", "--to", "IN", "-r"},
                     2,
                     "with --recursive the batch would read its own outputs"},
        ConflictCase{"FromInsideToFlat", {"--from", "IN/sub", "--to", "IN"}, 0, "1 written"},
        ConflictCase{
            "FileInTheOutputFolder", {"--to", "IN", "IN/a.png"}, 2, "--to is the folder of input"},
        ConflictCase{
            "SameFolderAsInput", {"--to", "DIR/link/", "IN"}, 2, "and --to are the same folder"}),
    [](const auto& p) { return std::string(p.param.name); });

// Temporary files of a run that was killed are removed from the output folder at the start of
// the next one (only ours, only stale ones), and are never taken as inputs.
TEST_F(CliJobTest, StaleTemporaryFilesAreRemovedAndNeverInputs) {
    Save("a.png", 60);
    WriteFile(in_ / ".a.png.4d2a17b9.lumora-tmp", "a temporary in the input folder");
    fs::create_directory(out_);
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
    const std::map<std::string, bool> files = {
        {".b.jpg.1a2b3c.lumora-tmp", true},        // stale: removed
        {".c.jpg.ff.lumora-tmp", true},            // stale: removed
        {".d.jpg.1a2b3c.lumora-tmp.keep", false},  // not our pattern
        {"e.jpg.1a2b3c.lumora-tmp", false},        // no leading dot
        {".f.jpg.xyz.lumora-tmp", false},          // not hexadecimal
        {".g.jpg.1a2b3c.lumora-tmp", false},       // still open: a live writer's
        {".h.jpg.1a2b3c.lumora-tmp", false},       // fresh: may be a live writer's
    };
    for (const auto& [name, stale] : files) {
        WriteFile(out_ / name, "x");
        if (name != ".h.jpg.1a2b3c.lumora-tmp") {
            fs::last_write_time(out_ / name, old);
        }
    }
    std::ifstream held(out_ / ".g.jpg.1a2b3c.lumora-tmp");
    ASSERT_TRUE(held.is_open());

    const RunResult r = Run({"--from", in_.string(), "--to", out_.string(), "--json"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Contains(r.err, "removed 2 temporary files left by an interrupted run")) << r.err;
    for (const auto& [name, stale] : files) {
        EXPECT_EQ(fs::exists(out_ / name), !stale) << name;
    }
    EXPECT_FALSE(Contains(r.out, "lumora-tmp")) << r.out;
    EXPECT_TRUE(Contains(r.err, "1 file: 1 written, 0 failed, 0 not images;")) << r.err;
}

}  // namespace

namespace {

// --timings: one stderr line for each written file, naming it and every stage; a failed file
// gets its failure line instead, and the written files are those of a run without the option.
TEST_F(CliJobTest, TimingsNameEveryStageOfEveryWrittenFile) {
    Save("a.jpg", 30, ImageFileType::jpg);
    Save("b.png", 31);
    WriteFile(in_ / "c.jpg", std::string("\xFF\xD8\xFF", 3) + "broken");
    const RunResult r = Run({"--from", in_.string(), "--to", out_.string(), "--timings"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    for (const char* name : {"a.jpg", "b.png"}) {
        const std::string line = "timings " + (in_ / name).string() + ": load ";
        ASSERT_TRUE(Contains(r.err, line)) << r.err;
        const std::string rest = r.err.substr(r.err.find(line));
        for (const char* stage : {"analysis ", "prepare ", "encode ", "curve ", "commit "}) {
            EXPECT_TRUE(Contains(rest.substr(0, rest.find('\n')), stage))
                << stage << " in " << rest;
        }
    }
    EXPECT_FALSE(Contains(r.err, "timings " + (in_ / "c.jpg").string())) << r.err;
    const RunResult plain = Run({"--from", in_.string(), "--to", (dir_ / "plain").string()});
    EXPECT_EQ(Tree(out_), Tree(dir_ / "plain"));
}

}  // namespace
