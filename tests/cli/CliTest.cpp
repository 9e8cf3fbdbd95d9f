/*
 * Runs the lumora-batch program as a child process and checks what a user of it can see: exit
 * code, the two output streams and the files left on disk. Most tests save small images in the
 * scratch input folder, run the program through Batch or RunProgram, and compare the message text
 * and the output names. Tests that need a signal in mid-run or a terminal start a Child themselves
 * and collect the same kind of result from Finish. Where the pixels matter, the input is also
 * enhanced inside the test process and the decoded output must equal it, so the configuration
 * given there has to match the arguments given to the program. Snapshots of the input folder taken
 * before and after a run check that the inputs are left alone.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "libs/image/Variety.h"
#include "tests/cli/CliSupport.h"
#include "tests/pipeline/TestImages.h"

namespace {

namespace fs = std::filesystem;
using namespace LumoraTest;
using Tq::Image::ImageFileType;
using Tq::Image::Variety;

// "lumora-batch 1.2.3\n": the name, a blank, numbers joined by dots, a newline.
bool IsVersionLine(const std::string& text) {
    const std::string prefix = "lumora-batch ";
    // The + 2 asks for at least one character of version and the newline, so the subtraction below
    // cannot wrap around. rfind with position 0 can match only at the start, which makes it a
    // prefix test.
    if (text.rfind(prefix, 0) != 0 || text.size() < prefix.size() + 2 || text.back() != '\n') {
        return false;
    }
    // Cuts off the prefix and the final newline: "lumora-batch 1.2.3\n" has 19 characters and the
    // prefix 13, so 19 - 13 - 1 = 5 remain, "1.2.3".
    const std::string version = text.substr(prefix.size(), text.size() - prefix.size() - 1);
    // True while the last character read was a digit. A dot is accepted only in that state and
    // clears it, so ".1" fails at its first character and "1..2" at the second dot.
    bool digit = false;
    for (const char c : version) {
        if (c == '.' && digit) {
            digit = false;
        } else if (c >= '0' && c <= '9') {
            digit = true;
        } else {
            return false;
        }
    }
    // The flag is false after a trailing dot, which refuses "1.", and the search for a dot refuses
    // a bare "7".
    return digit && version.find('.') != std::string::npos;
}

class CliTest : public BatchFolderTest {
  protected:
    // The type alone selects the encoding and the name is used as given, so a caller that wants a
    // true BMP passes both "b.bmp" and ImageFileType::bmp. The folder in_ must exist, which SetUp
    // of the base class sees to.
    void Save(const std::string& name, const Bitmap& bmp, ImageFileType type = ImageFileType::png) {
        Variety::SaveAsImageFile((in_ / name).string(), type, bmp);
    }
};

TEST_F(CliTest, HelpVersionAndMissingArguments) {
    for (const char* help : {"--help", "-h"}) {
        const RunResult r = RunProgram(batchExe, {help});
        EXPECT_EQ(r.exitCode, 0);
        // The usage text is compared with its line break and indentation, so a change to the
        // layout of the help needs a change here too.
        EXPECT_TRUE(Contains(r.out,
                             "Usage: lumora-batch [OPTION]... [--from INDIR] [INPUT]... "
                             "[--files-from LIST]\n                    --to OUTDIR\n"))
            << r.out;
        EXPECT_TRUE(Contains(r.out, "  or:  lumora-batch [OPTION]... INPUT -o OUT\n")) << r.out;
        for (const char* option : {"--method auto|lumora|gamma|mixed|local",
                                   "--output-range keep|full|LOWER:UPPER",
                                   "--gamma auto|VALUE",
                                   "--gamma-limits LOWER:UPPER",
                                   "--format jpg|png|gif|tif|bmp",
                                   "--quality",
                                   "--lossless",
                                   "--jobs",
                                   "--quiet",
                                   "--skip-existing",
                                   "--version",
                                   "-r, --recursive",
                                   "--keep-extension",
                                   "--dry-run",
                                   "--json",
                                   ".xmp",
                                   "not-image",
                                   "-o, --output OUT",
                                   "-j, --jobs N",
                                   "-q, --quiet",
                                   "-v, --verbose",
                                   "-h, --help",
                                   "-V, --version",
                                   "--files-from LIST",
                                   "-0, --null",
                                   "--base DIR",
                                   "--shard K/N",
                                   "--on-clash last|fail|keep-both",
                                   "--threads-per-image N"}) {
            EXPECT_TRUE(Contains(r.out, option)) << option;
        }
        // Help that was asked for belongs on standard output alone; the missing arguments below
        // are an error, reported on standard error with exit code 2.
        EXPECT_EQ(r.err, "");
    }

    for (const char* flag : {"--version", "-V"}) {
        const RunResult version = RunProgram(batchExe, {flag});
        EXPECT_EQ(version.exitCode, 0);
        EXPECT_TRUE(IsVersionLine(version.out)) << version.out;
    }

    const RunResult none = RunProgram(batchExe, {});
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_TRUE(Contains(none.err, "--from INDIR or an INPUT is required")) << none.err;
    EXPECT_TRUE(Contains(none.err, "Try 'lumora-batch --help'")) << none.err;
}

// Batch puts a valid --from and --to before each row's arguments, so the row itself is the only
// reason for a refusal. The output folder is never made beforehand, and its absence after the run
// shows that the refusal came before any folder was created.
TEST_F(CliTest, BadValuesAreRefusedBeforeAnyFileIsTouched) {
    Save("a.png", MakeNoiseImage(1));
    const auto before = Snapshot(in_);
    // Some rows fix finer points of parsing. 99999999999 does not fit an int and is reported as
    // 2147483647, and 1e999 is reported as inf, so both fail the bounds check rather than count as
    // malformed. A value may begin with a minus sign, as in "-1:200", yet "--jobs --quiet" is a
    // missing value. LOWER ends at 254 and UPPER starts at 1, which leaves room for LOWER to be
    // less than UPPER.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--method", "equalize"},
         "--method must be auto, lumora, gamma, mixed or local, not 'equalize'"},
        {{"--output-range", "300:400"}, "--output-range LOWER 300 is out of bounds: from 0 to 254"},
        {{"--output-range", "-1:200"}, "--output-range LOWER -1 is out of bounds: from 0 to 254"},
        {{"--output-range", "10:256"}, "--output-range UPPER 256 is out of bounds: from 1 to 255"},
        {{"--output-range", "100:100"},
         "--output-range LOWER must be less than UPPER, not 100:100"},
        {{"--output-range=99999999999:5"}, "--output-range LOWER 2147483647 is out of bounds"},
        {{"--output-range", "wide"},
         "--output-range must be keep, full or LOWER:UPPER, not 'wide'"},
        {{"--output-range", "10:"}, "--output-range must be keep, full or LOWER:UPPER"},
        {{"--gamma", "0.5"}, "--gamma 0.5 is out of bounds: from 0.7 to 5"},
        {{"--gamma", "5.01"}, "--gamma 5.01 is out of bounds: from 0.7 to 5"},
        {{"--gamma", "nan"}, "--gamma nan is out of bounds"},
        {{"--gamma", "1e999"}, "--gamma inf is out of bounds"},
        {{"--gamma", "1,5"}, "--gamma must be auto or a number, not '1,5'"},
        {{"--gamma-limits", "-51:100"},
         "--gamma-limits LOWER -51 is out of bounds: from -50 to 254"},
        {{"--gamma-limits", "0:306"}, "--gamma-limits UPPER 306 is out of bounds: from 1 to 305"},
        {{"--gamma-limits", "200:100"},
         "--gamma-limits LOWER must be less than UPPER, not 200:100"},
        {{"--gamma-limits", "auto"}, "--gamma-limits must be LOWER:UPPER, not 'auto'"},
        {{"--format", "heic"},
         "--format must be jpg, png, gif, tif, bmp, webp, avif or jxl, not 'heic'"},
        {{"--quality", "0"}, "--quality 0 is out of bounds: from 1 to 100"},
        {{"--quality", "101"}, "--quality 101 is out of bounds: from 1 to 100"},
        {{"--quality", "high"}, "--quality must be a whole number, not 'high'"},
        {{"--jobs", "0"}, "--jobs 0 is out of bounds: from 1 to 256"},
        {{"--jobs", "2.5"}, "--jobs must be a whole number, not '2.5'"},
        {{"--raw-develop", "half"}, "--raw-develop must be fast or full, not 'half'"},
        {{"--prefer", "jpeg"}, "--prefer must be raw or rendered, not 'jpeg'"},
        {{"--jobs"}, "--jobs needs a value"},
        {{"--jobs", "--quiet"}, "--jobs needs a value"},
        {{"--quiet=yes"}, "--quiet takes no value"},
        {{"--colour", "red"}, "unknown option '--colour'"},
        {{"-x"}, "unknown option '-x'"},
        {{"--recursive=yes"}, "--recursive takes no value"},
        {{"missing.png"}, "input 'missing.png': no such file or folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        const RunResult r = Batch(c.args);
        EXPECT_EQ(r.exitCode, 2);
        // The program name is joined to the message, so the text must directly follow
        // "lumora-batch: " and not merely occur somewhere in the output.
        EXPECT_TRUE(Contains(r.err, std::string("lumora-batch: ") + c.message)) << r.err;
        EXPECT_FALSE(fs::exists(out_)) << "the output folder was created";
    }
    EXPECT_EQ(Snapshot(in_), before);

    // Batch would add --to by itself, so this run calls the program directly.
    const RunResult noTo = RunProgram(batchExe, {"--from", in_.string()});
    EXPECT_EQ(noTo.exitCode, 2);
    EXPECT_TRUE(Contains(noTo.err, "--to OUTDIR is required")) << noTo.err;
}

TEST_F(CliTest, UnusableOrIdenticalFoldersAreRefused) {
    Save("a.png", MakeNoiseImage(2));
    WriteFile(dir_ / "file", "x");
    // A second name for the input folder, used below on either side to show that the folders are
    // compared by identity and not by their spelling.
    fs::create_directory_symlink(in_, dir_ / "link-to-in");
    fs::create_directory(dir_ / "other");
    const auto before = Snapshot(in_);
    const std::string inPath = in_.string();
    const std::string link = (dir_ / "link-to-in").string();

    // The first four rows are unusable paths. Only the last level of --to may be missing, so
    // "no/such/out", whose parent is missing as well, is refused. The other rows spell one folder
    // in different ways: a trailing slash, "/.", a detour through "..", and the link. Out("") is
    // the output folder with a trailing slash, valid in itself, so those rows fail because of
    // --from.
    const struct {
        std::string from;
        std::string to;
        const char* message;
    } cases[] = {
        {(dir_ / "missing").string(), Out(""), "no such folder"},
        {(dir_ / "file").string(), Out(""), "not a folder"},
        {inPath, (dir_ / "file").string(), "not a folder"},
        {inPath, (dir_ / "no" / "such" / "out").string(), "no such folder, nor its parent folder"},
        {inPath, inPath, "--from and --to are the same folder"},
        {inPath, inPath + "/", "--from and --to are the same folder"},
        {inPath, inPath + "/.", "--from and --to are the same folder"},
        {inPath, (dir_ / "other" / ".." / "in").string(), "--from and --to are the same folder"},
        {inPath, link, "--from and --to are the same folder"},
        {link, inPath, "--from and --to are the same folder"},
        {link + "/", (dir_ / "link-to-in" / ".." / "in").string(),
         "--from and --to are the same folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from + " -> " + c.to);
        const RunResult r =
            RunProgram(batchExe, {"--from", c.from, "--to", c.to, "--format", "png"});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
        EXPECT_EQ(Snapshot(in_), before);
    }
    // This folder is only passed through on the way to "other/../in", so nothing may have been
    // written in it.
    EXPECT_TRUE(Names(dir_ / "other").empty());
}

TEST_F(CliTest, EnhancesEveryImageDirectlyInTheInputFolder) {
    Save("a.png", MakeNoiseImage(3));
    Save("b.bmp", MakeNoiseImage(4), ImageFileType::bmp);
    Save(".hidden.png", MakeNoiseImage(5));
    // The target is relative and therefore resolved from within in_. The link has a .png name but
    // leads to BMP data, and it still has to be written, as link.png after its own name and not
    // that of its target.
    fs::create_symlink("b.bmp", in_ / "link.png");
    // A folder with an image's name must be treated as a folder: it is counted as a left-out
    // subfolder, and c.png inside it produces no output.
    fs::create_directory(in_ / "sub.png");
    Variety::SaveAsImageFile((in_ / "sub.png" / "c.png").string(), ImageFileType::png,
                             MakeNoiseImage(6));
    const auto before = Snapshot(in_);

    // OUTDIR does not exist yet: its parent does, so it is created.
    const RunResult r = Batch({"--format", "png"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Names(out_), (std::vector<std::string>{"a.png", "b.png", "link.png"}));
    for (const char* count : {"lumora-batch: 1/3\n", "lumora-batch: 3/3\n"}) {
        EXPECT_TRUE(Contains(r.err, count)) << r.err;
    }
    // The four files are a.png, b.bmp, link.png and .hidden.png. The hidden one holds a valid PNG
    // but is counted as not an image, and it is absent from the progress counts, which end at 3/3.
    EXPECT_TRUE(Contains(r.err, "lumora-batch: 4 files: 3 written, 0 failed, 1 not an image; "))
        << r.err;
    EXPECT_TRUE(Contains(r.err, "lumora-batch: left out 1 subfolder; add --recursive (-r)"))
        << r.err;
    EXPECT_EQ(Snapshot(in_), before);

    // The default format is JPEG; a missing OUTDIR written with a trailing slash is created too.
    const RunResult jpg = RunProgram(
        batchExe,
        {"--from", in_.string(), "--to", (dir_ / "jpg").string() + "/", "--quiet", "--jobs", "1"});
    EXPECT_EQ(jpg.exitCode, 0) << jpg.err;
    // An exact comparison: with --quiet the progress and the summary are gone, and the note on the
    // subfolder is the only text left.
    EXPECT_EQ(jpg.err, "lumora-batch: left out 1 subfolder; add --recursive (-r) to include it\n");
    EXPECT_EQ(Names(dir_ / "jpg"), (std::vector<std::string>{"a.jpg", "b.jpg", "link.jpg"}));
    EXPECT_EQ(Snapshot(in_), before);
}

TEST_F(CliTest, FailedFilesAreReportedAndTheOthersStillWritten) {
    Save("good.png", MakeNoiseImage(7));
    Save("good2.bmp", MakeNoiseImage(8), ImageFileType::bmp);
    // A picture of one brightness decodes without trouble but cannot be enhanced, so it stands for
    // a true failure, while notes.txt is only counted as not an image.
    Save("flat.png", MakeConstantImage(90));
    WriteFile(in_ / "notes.txt", "not an image\n");
    const auto before = Snapshot(in_);

    const RunResult r = Batch({"--jobs", "2"});
    // One failed file is enough for exit code 1, even though the two good images are written.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(Contains(r.err, In("notes.txt"))) << "not an image is no failure: " << r.err;
    EXPECT_TRUE(Contains(r.err, "lumora-batch: skipped " + In("flat.png") + ": ")) << r.err;
    // The command line's own words, without the window's numbers.
    EXPECT_TRUE(Contains(r.err, "lumora-batch: skipped " + In("flat.png") +
                                    ": Failed to make the intensity image: The brightness is "
                                    "constant.\n"))
        << r.err;
    EXPECT_FALSE(Contains(r.err, "3:")) << r.err;
    EXPECT_FALSE(Contains(r.err, "5:")) << r.err;
    EXPECT_TRUE(Contains(r.err, "lumora-batch: 4 files: 2 written, 1 failed, 1 not an image; "))
        << r.err;
    EXPECT_EQ(Names(out_), (std::vector<std::string>{"good.jpg", "good2.jpg"}));
    EXPECT_EQ(Snapshot(in_), before);

    // --quiet keeps the failure lines and drops everything else.
    fs::remove_all(out_);
    // The output folder was removed just before, so this run starts from the same state as the
    // first. The line must stand at the very start of standard error, and a single newline in the
    // whole text shows that nothing follows it.
    const RunResult quiet = Batch({"--quiet"});
    EXPECT_EQ(quiet.exitCode, 1);
    const std::string expectedStart = "lumora-batch: skipped " + In("flat.png") + ": ";
    EXPECT_EQ(quiet.err.rfind(expectedStart, 0), 0u) << quiet.err;
    EXPECT_EQ(std::count(quiet.err.begin(), quiet.err.end(), '\n'), 1) << quiet.err;
}

// Even with nothing to do the output folder is created and a summary printed, so a script can rely
// on both after exit code 0.
TEST_F(CliTest, AnEmptyFolderIsASuccess) {
    const RunResult r = Batch({});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(Contains(r.err, "lumora-batch: 0 files: 0 written, 0 failed, 0 not images; "))
        << r.err;
    EXPECT_TRUE(fs::is_directory(out_));
}

TEST_F(CliTest, TheLaterInputWithTheSameBaseNameWinsWithSeveralJobs) {
    // "x.jpg" sorts before "x.png": the PNG is the later one and must be what stays.
    constexpr int pairs = 12;
    for (int i = 0; i < pairs; ++i) {
        const std::string base = "x" + std::to_string(i);
        // The two images of a pair are made with different arguments, so the comparison at the end
        // can tell which of them was written.
        Save(base + ".jpg", MakeNoiseImage(100 + i, 0, 90), ImageFileType::jpg);
        Save(base + ".png", MakeNoiseImage(200 + i, 120, 250));
    }
    // With PNG output x0.jpg and x0.png both map to x0.png. Four jobs let the members of a pair be
    // in progress together, so the winner must follow from input order and not from which job
    // finishes last.
    const RunResult r = Batch({"--jobs", "4", "--format", "png"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Each input is counted once: 24 files are 12 written and 12 clashes. The loser of a clash is
    // not a failure, so the exit code stays 0.
    EXPECT_TRUE(Contains(r.err, "24 files: 12 written, 0 failed, 0 not images, 12 name clashes"))
        << r.err;
    for (int i = 0; i < pairs; ++i) {
        const std::string base = "x" + std::to_string(i);
        EXPECT_TRUE(Contains(r.err, "lumora-batch: name clash: " + In(base + ".jpg") +
                                        " would also be written to " + Out(base + ".png") +
                                        ": same output as '" + In(base + ".png") + "'"))
            << r.err;
    }
    ASSERT_EQ(Names(out_).size(), static_cast<std::size_t>(pairs));
    for (int i = 0; i < pairs; ++i) {
        const std::string base = "x" + std::to_string(i);
        SCOPED_TRACE(base);
        EXPECT_TRUE(SamePixels(EnhanceByEngine(Variety::LoadImageFile(In(base + ".png")),
                                               Tq::Application::Cli::BatchDefaultConfig()),
                               Variety::LoadImageFile(Out(base + ".png"))));
    }
}

TEST_F(CliTest, SkipExistingLeavesInputsWhoseOutputExists) {
    Save("a.png", MakeNoiseImage(9));
    Save("b.png", MakeNoiseImage(10));
    Save("c.jpg", MakeNoiseImage(11, 0, 60), ImageFileType::jpg);
    Save("c.png", MakeNoiseImage(12));
    fs::create_directory(out_);
    // These bytes are not an image, so the mere existence of the file is enough to skip b.png, and
    // any rewrite would show as changed content.
    WriteFile(out_ / "b.png", "an earlier run's output");

    const RunResult r = Batch({"--skip-existing", "--format", "png"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The four inputs add up as a.png and c.png written, c.jpg lost to the later c.png, and b.png
    // left: 2 + 1 + 1 = 4.
    EXPECT_TRUE(Contains(r.err,
                         "4 files: 2 written, 0 failed, 0 not images, 1 name clash, 1 left "
                         "(output exists); "))
        << r.err;
    EXPECT_EQ(ReadFile(out_ / "b.png"), "an earlier run's output");
    EXPECT_EQ(Names(out_), (std::vector<std::string>{"a.png", "b.png", "c.png"}));
    // c.png, written by this run from c.jpg, did not make the later c.png look done.
    EXPECT_TRUE(SamePixels(EnhanceByEngine(Variety::LoadImageFile(In("c.png")),
                                           Tq::Application::Cli::BatchDefaultConfig()),
                           Variety::LoadImageFile(Out("c.png"))));

    // Without the option every output is written again.
    const RunResult again = Batch({"--format", "png"});
    // The text planted as b.png is now replaced by a real result, which shows that it was the
    // option that had protected it.
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_TRUE(SamePixels(EnhanceByEngine(Variety::LoadImageFile(In("b.png")),
                                           Tq::Application::Cli::BatchDefaultConfig()),
                           Variety::LoadImageFile(Out("b.png"))));
}

// The writer replaces a link at the output path and never writes through it, so an output name
// that is a link into the input folder leaves the input alone.
TEST_F(CliTest, AnOutputLinkIntoTheInputFolderIsReplacedNotFollowed) {
    Save("a.png", MakeNoiseImage(13));
    Save("b.png", MakeNoiseImage(14));
    fs::create_directory(out_);
    fs::create_symlink(in_ / "a.png", out_ / "a.png");
    const auto before = Snapshot(in_);

    const RunResult r = Batch({"--format", "png"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Snapshot(in_), before);
    // symlink_status looks at the entry itself. A plain is_regular_file on the path would follow a
    // link that was still there and pass wrongly.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out_ / "a.png")));
    EXPECT_TRUE(SamePixels(EnhanceByEngine(Variety::LoadImageFile(In("a.png")),
                                           Tq::Application::Cli::BatchDefaultConfig()),
                           Variety::LoadImageFile(Out("a.png"))));
    EXPECT_TRUE(fs::is_regular_file(out_ / "b.png"));
}

TEST_F(CliTest, QualityReachesTheJpegEncoder) {
    Save("a.png", MakeNoiseImage(15, 0, 255, 96, 96));
    ASSERT_EQ(Batch({"--quality", "100"}).exitCode, 0);
    // Both runs write the same a.jpg, so this size has to be read before the second run replaces
    // the file.
    const auto high = fs::file_size(out_ / "a.jpg");
    ASSERT_EQ(Batch({"--quality=5"}).exitCode, 0);
    const auto low = fs::file_size(out_ / "a.jpg");
    // Asks for less than half the size, so a small difference between two encodings is not enough
    // to pass. The second run also covers the --quality=5 spelling.
    EXPECT_LT(low * 2, high);
}

class StopSignalTest : public CliTest, public ::testing::WithParamInterface<int> {};

// The signal is sent once a tenth of the work is reported, which leaves up to 54 files to be cut
// off. The files in progress are finished, the rest are reported as not started, and the exit code
// is 128 plus the signal number, for example 130 for SIGINT.
TEST_P(StopSignalTest, StopsAfterTheFilesInProgressAndLeavesNoPartialFile) {
    const int sig = GetParam();
    constexpr int files = 60;
    std::set<std::string> expectedNames;
    for (int i = 0; i < files; ++i) {
        char name[24];  // room for any int, so that no build warns of truncation
        std::snprintf(name, sizeof(name), "p%02d", i);
        Save(std::string(name) + ".png",
             MakeNoiseImage(static_cast<uint32_t>(i), 10, 200, 160, 120));
        expectedNames.insert(std::string(name) + ".png");
    }
    const auto before = Snapshot(in_);

    // Batch returns only after the program has ended, so a Child is started directly to be able to
    // signal it while it works.
    Child child(batchExe,
                {"--from", in_.string(), "--to", out_.string(), "--format", "png", "--jobs", "2"});
    // The first progress line a log gets: a tenth of the files done.
    ASSERT_TRUE(child.WaitForErrLine("lumora-batch: 6/60"));
    child.Signal(sig);
    const RunResult r = child.Finish();

    EXPECT_EQ(r.exitCode, 128 + sig) << r.err;
    EXPECT_TRUE(Contains(r.err, "lumora-batch: stopping after the files in progress")) << r.err;
    const std::string stopped = "lumora-batch: stopped: 60 files: ";
    const auto at = r.err.find(stopped);
    ASSERT_NE(at, std::string::npos) << r.err;
    unsigned long written = 0;
    unsigned long notStarted = 0;
    // sscanf stores the second number only if the text between the two matches, so a result of 2
    // also proves "0 failed, 0 not images". The words after the second number are not checked by
    // it.
    ASSERT_EQ(
        std::sscanf(r.err.c_str() + at + stopped.size(),
                    "%lu written, 0 failed, 0 not images, %lu not started", &written, &notStarted),
        2)
        << r.err;
    EXPECT_GE(written, 1u);
    EXPECT_LT(written, static_cast<unsigned long>(files));
    // No file may be lost from the count: with 8 written, 52 must be reported as not started.
    EXPECT_EQ(written + notStarted, static_cast<unsigned long>(files));

    // Only whole outputs: every name is an expected one and every file decodes.
    const auto names = Names(out_);
    // The folder must hold exactly as many files as the summary claims, so a leftover temporary
    // file fails here or at the name check below.
    EXPECT_EQ(names.size(), written);
    for (const auto& name : names) {
        EXPECT_TRUE(expectedNames.count(name)) << "unexpected file " << name;
        EXPECT_NO_THROW(Variety::LoadImageFile(Out(name))) << name;
    }
    EXPECT_EQ(Snapshot(in_), before);
}

// A closed terminal (SIGHUP) and Ctrl+\\ (SIGQUIT) stop as Ctrl+C and SIGTERM do.
INSTANTIATE_TEST_SUITE_P(Signals, StopSignalTest,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT),
                         [](const auto& param) {
                             // sigabbrev_np gives the name without its prefix, "INT" for SIGINT,
                             // so the prefix is put back to form a readable test name.
                             return "SIG" + std::string(sigabbrev_np(param.param));
                         });

TEST_F(CliTest, ATerminalGetsAProgressBarWithRateAndTimeLeft) {
    for (int i = 0; i < 3; ++i) {
        Save("t" + std::to_string(i) + ".png", MakeNoiseImage(static_cast<uint32_t>(i)));
    }
    // The same run as through a pipe except for the terminal, on which the bar takes the place of
    // the count lines. When all three files are done, the 24 places of the bar are all filled.
    Child child(batchExe, {"--from", in_.string(), "--to", out_.string(), "--jobs", "1"},
                /*terminal=*/true);
    const RunResult r = child.Finish();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Contains(r.err, "[" + std::string(24, '#') + "] 3/3")) << r.err;
    EXPECT_TRUE(Contains(r.err, " files/s ")) << r.err;
    EXPECT_TRUE(Contains(r.err, " left")) << r.err;
    EXPECT_TRUE(Contains(r.err, "lumora-batch: 3 files: 3 written, 0 failed, 0 not images; "))
        << r.err;
    EXPECT_FALSE(Contains(r.err, "lumora-batch: 1/3")) << "plain count lines on a terminal";
}

// One row of the comparison with the engine: args go to the program and config goes to the engine,
// and the two must describe the same settings. They are matched by hand, so a change to one needs
// a change to the other.
struct MethodCase {
    // Also becomes part of the test's name, so it must be unique among the rows and hold only
    // letters, digits and underscores.
    const char* name;
    std::vector<std::string> args;
    EnhanceConfig config;
    // Test names and failure output show the row's name, not its bytes.
    friend void PrintTo(const MethodCase& c, std::ostream* os) { *os << c.name; }
};

class EndToEndTest : public CliTest, public ::testing::WithParamInterface<MethodCase> {};

// Each method through the command line equals the engine called directly, for a colour, a
// greyscale and an alpha image in one folder (automatic gamma estimated for each).
TEST_P(EndToEndTest, OutputEqualsTheEngineCalledDirectly) {
    Save("colour.png", MakeNoiseImage(21, 30, 200));
    Save("grey.png", MakeNoiseImage(22, 10, 120, 33, 17, PixelFormat::Format8bppIndexed));
    Save("alpha.png", MakeNoiseImage(23, 60, 250, 20, 20, PixelFormat::Format32bppArgb));
    // PNG keeps the pixels exactly; the default JPEG output would lose detail and could not be
    // compared for equality. The row's own arguments follow these.
    std::vector<std::string> args{"--format", "png", "--jobs", "2"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());

    const RunResult r = Batch(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char* name : {"colour.png", "grey.png", "alpha.png"}) {
        SCOPED_TRACE(name);
        // Computed from the same input file the program read, so both sides start from identical
        // decoded pixels.
        const Bitmap expected =
            EnhanceByEngine(Variety::LoadImageFile(In(name)), GetParam().config);
        EXPECT_TRUE(SamePixels(expected, Variety::LoadImageFile(Out(name))));
    }
}

using M = LumoraMethodType;
using O = IntensityOutputType;
// Where a row leaves a setting out, its config holds the default: 1.2 for gamma and 0 to 255 for
// the ranges. The "defaults" and "lumora_named" rows differ on purpose, since leaving out --method
// selects the automatic correction. In the last row the later "--gamma auto" overrides "--gamma
// 3", and the limits 5:6 must then have no effect, so 0 to 255 is expected.
INSTANTIATE_TEST_SUITE_P(
    Methods, EndToEndTest,
    ::testing::Values(
        // No --method is the automatic correction; the equalisation keeps its bytes when named.
        MethodCase{"defaults", {}, Tq::Application::Cli::BatchDefaultConfig()},
        MethodCase{"lumora_named", {"--method", "lumora"}, EnhanceConfig()},
        MethodCase{"auto_named",
                   {"--method", "auto", "--output-range", "full"},
                   EnhanceConfig(M::automatic, O::outputFullRange, {0, 255}, true, 1.2, {0, 255})},
        MethodCase{"lumora_full",
                   {"--method", "lumora", "--output-range", "full"},
                   EnhanceConfig(M::lumora, O::outputFullRange, {0, 255}, true, 1.2, {0, 255})},
        MethodCase{"lumora_manual",
                   {"--method", "lumora", "--output-range", "20:200"},
                   EnhanceConfig(M::lumora, O::manualRange, {20, 200}, true, 1.2, {0, 255})},
        MethodCase{
            "gamma_auto",
            {"--method", "gamma"},
            EnhanceConfig(M::gammaCorrection, O::keepIntensity, {0, 255}, true, 1.2, {0, 255})},
        MethodCase{
            "gamma_manual",
            {"--method", "gamma", "--gamma", "2.2", "--gamma-limits", "-50:305", "--output-range",
             "10:20"},
            EnhanceConfig(M::gammaCorrection, O::manualRange, {10, 20}, false, 2.2, {-50, 305})},
        MethodCase{"mixed_auto",
                   {"--method", "mixed"},
                   EnhanceConfig(M::mixed, O::keepIntensity, {0, 255}, true, 1.2, {0, 255})},
        MethodCase{
            "mixed_manual",
            {"--method=mixed", "--output-range=full", "--gamma=0.8", "--gamma-limits=10:240"},
            EnhanceConfig(M::mixed, O::outputFullRange, {0, 255}, false, 0.8, {10, 240})},
        MethodCase{"mixed_auto_ignores_gamma_limits",
                   {"--method", "mixed", "--gamma", "3", "--gamma", "auto", "--gamma-limits", "5:6",
                    "--output-range", "30:220"},
                   EnhanceConfig(M::mixed, O::manualRange, {30, 220}, true, 1.2, {0, 255})}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
