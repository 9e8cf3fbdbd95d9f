// lumora-batch as scripts, pipelines and clusters use it: short options, one file in and one
// file out, standard input and output, JSON in input order, clash policies, lists of paths with
// a base folder, and shards run as separate processes.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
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

// A missing key, a null and an empty string all come back as "". Tests that care about the
// difference call isNull() on the value itself.
std::string Text(const QJsonObject& o, const char* key) {
    return o.value(QLatin1String(key)).toString().toStdString();
}

class CliScriptsTest : public BatchFolderTest {
  protected:
    fs::path Save(const fs::path& relative, uint32_t seed, ImageFileType type = ImageFileType::png,
                  int32_t width = 37, int32_t height = 23) {
        const fs::path path = in_ / relative;
        fs::create_directories(path.parent_path());
        Variety::SaveAsImageFile(path.string(), type, MakeNoiseImage(seed, 30, 200, width, height));
        return path;
    }
};

// Short options, clustered switches, "-j2" and format aliases in any letter case do what the
// long options do.
TEST_F(CliScriptsTest, ShortOptionsAndFormatAliasesMatchTheLongForms) {
    Save("a.png", 1);
    Save("sub/b.png", 2);
    const RunResult longForm = Run({"--from", in_.string(), "--to", (dir_ / "long").string(),
                                    "--recursive", "--jobs", "2", "--quiet", "--format", "tif"});
    ASSERT_EQ(longForm.exitCode, 0) << longForm.err;
    const auto expected = Tree(dir_ / "long");
    ASSERT_EQ(expected.size(), 2u);

    // The forms cover switches in one cluster, a value attached to its letter, a value after a
    // space and one after an equals sign. The last form leaves out the number of jobs, which must
    // not alter the files.
    const std::vector<std::vector<std::string>> forms = {
        {"-rq", "-j2", "--format", "TIFF"},
        {"-r", "-q", "-j", "2", "--format=Tif"},
        {"--rec", "--qui", "--format", "tiff"},  // unique prefixes, as getopt_long takes them
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.front());
        // The distance from the start of the vector is the index, so the folders are short0,
        // short1 and short2. This needs form to be a reference; a copy would have an unrelated
        // address.
        const fs::path to = dir_ / ("short" + std::to_string(&form - forms.data()));
        std::vector<std::string> args{"--from", in_.string(), "--to", to.string()};
        args.insert(args.end(), form.begin(), form.end());
        const RunResult r = Run(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "") << "quiet";
        EXPECT_EQ(Tree(to), expected);
    }

    // jpeg, jpe and JPG all name JPEG.
    for (const char* alias : {"jpeg", "JPE", "JPG"}) {
        const fs::path to = dir_ / alias;
        const RunResult r =
            Run({"--from", in_.string(), "--to", to.string(), "-q", "--format", alias});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // Whatever the spelling of the alias, the output ends in .jpg. Without --recursive the
        // image in sub is not taken, which leaves one file.
        EXPECT_EQ(Names(to), std::vector<std::string>{"a.jpg"}) << alias;
    }
}

TEST_F(CliScriptsTest, UsageErrorsOfTheNewOptions) {
    Save("a.png", 3);
    Save("b.png", 4);
    const std::string a = (in_ / "a.png").string();
    const std::string b = (in_ / "b.png").string();
    // A NUL inside a line: the system would open a.png and the output be named after b.png.
    const std::string nulList = (in_ / "nul.txt").string();
    WriteFile(nulList, a + "\n" + a + std::string(1, '\0') + b + "\n");
    const auto before = Snapshot(in_);
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"-j"}, "-j needs a value"},
        {{"-j", "0", "--to", "o"}, "--jobs 0 is out of bounds: from 1 to 256"},
        {{"-rj", "--quiet"}, "-j needs a value"},
        {{"-q=1"}, "unknown option '-='"},
        {{"-x"}, "unknown option '-x'"},
        {{"--verbose=yes"}, "--verbose takes no value"},
        {{"--out", "x"}, "option '--out' is ambiguous: --output, --output-range"},
        {{a, "--to", "o", "--on-clash", "first"},
         "--on-clash must be last, fail or keep-both, not 'first'"},
        {{a, "--to", "o", "--shard", "3"}, "--shard must be K/N, not '3'"},
        {{a, "--to", "o", "--shard", "0/3"}, "--shard K 0 is out of bounds: from 1 to 3"},
        {{a, "--to", "o", "--shard", "4/3"}, "--shard K 4 is out of bounds: from 1 to 3"},
        {{a, "--to", "o", "--shard", "1/0"}, "--shard N 0 is out of bounds: from 1 to 1000000"},
        {{a, "--to", "o", "--threads-per-image", "0"},
         "--threads-per-image 0 is out of bounds: from 1 to 256"},
        {{a, "-o", "x.jpg", "--to", "o"}, "-o OUT and --to OUTDIR cannot be used together"},
        {{a, b, "-o", "x.jpg"}, "-o OUT takes exactly one INPUT file"},
        {{"--from", in_.string(), "-o", "x.jpg"}, "-o OUT takes exactly one INPUT file"},
        {{a, "-o", "-"}, "-o - (standard output) needs --format"},
        {{a, "-o", "-", "--format", "png", "--json"},
         "-o - and --json would both write to standard output"},
        {{a, "-o", "x.heic"}, "-o 'x.heic': the format cannot be told from the name; add --format"},
        {{a, "-o", "x"}, "-o 'x': the format cannot be told from the name"},
        {{a, "-o", "x.jpg", "-r"}, "--recursive does not go with -o OUT"},
        {{a, "-o", "x.jpg", "--shard", "1/2"}, "--shard does not go with -o OUT"},
        {{"-", "--to", "o"}, "- (standard input) goes with -o OUT only"},
        {{a, "--to", "o", "-0"}, "-0 goes with --files-from"},
        {{a, "--to", (dir_ / "out.jpg").string()},
         "names an image file, not a folder; to write one file use -o OUT"},
        {{a, "--to", (dir_ / "OUT.Tiff").string()}, "names an image file, not a folder"},
        {{a, "--to", "-"}, "--to needs a folder, not '-'; to write standard output use -o -"},
        {{a, "--to", b}, "not a folder; to write one file use -o OUT"},
        {{a, "-o", in_.string()}, "a folder; to write into a folder use --to OUTDIR"},
        {{a, "-o", a}, "is the input itself, which is never replaced"},
        {{in_.string(), "-o", "x.jpg"}, "a folder; -o OUT takes one file (use --to OUTDIR)"},
        {{a, "-o", (dir_ / "no" / "x.jpg").string()}, "no such folder"},
        {{a, "--to", "o", "--files-from", (dir_ / "missing.txt").string()},
         "--files-from '" + (dir_ / "missing.txt").string() + "': No such file or directory"},
        {{a, "--to", "o", "--base", (dir_ / "nowhere").string()}, "no such folder"},
        {{"--to", "o", "--files-from", nulList},
         "--files-from '" + nulList +
             "': line 2 holds a NUL byte (a list from find -print0 needs -0)"},
    };
    const fs::path previous = fs::current_path();
    fs::current_path(dir_.Path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front() + " " + c.message);
        const RunResult r = Run(c.args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err.rfind("lumora-batch: ", 0), 0u) << r.err;
        EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
    }
    fs::current_path(previous);
    EXPECT_EQ(Snapshot(in_), before);
    EXPECT_EQ(Names(dir_.Path()), std::vector<std::string>{"in"}) << "nothing was written";
}

// How each file's work is spread (--threads-per-image, and the cores a file gets once fewer files
// remain than workers, the largest started first) changes no byte, in the formats whose
// encoders run threads of their own as in those whose work we spread ourselves.
TEST_F(CliScriptsTest, ThreadsPerImageChangesNoByte) {
    Save("big.png", 9, ImageFileType::png, 1200, 900);
    Save("wide.png", 11, ImageFileType::png, 700, 300);
    Save("small.jpg", 10, ImageFileType::jpg);
    struct Case {
        const char* jobs;
        const char* threads;  // nullptr: not given, the runner decides
    };
    const Case cases[] = {{"1", "1"}, {"1", "2"}, {"1", "5"}, {"3", nullptr}, {"2", "3"}};
    for (const char* format : {"jpg", "png", "jxl", "avif"}) {
        std::map<std::string, std::string> first;
        for (const Case& c : cases) {
            const fs::path to =
                dir_ / (std::string(format) + c.jobs + (c.threads ? c.threads : ""));
            std::vector<std::string> args = {"--from", in_.string(), "--to",     to.string(), "-q",
                                             "-j",     c.jobs,       "--format", format};
            if (c.threads != nullptr) {
                args.insert(args.end(), {"--threads-per-image", c.threads});
            }
            const RunResult r = Run(args);
            ASSERT_EQ(r.exitCode, 0) << r.err;
            if (first.empty()) {
                first = Tree(to);
                ASSERT_EQ(first.size(), 3u);
            }
            EXPECT_TRUE(Tree(to) == first)
                << format << " on " << c.jobs << " jobs with "
                << (c.threads ? c.threads : "the runner's") << " threads";
        }
    }
}

// --help fits a terminal of 80 columns.
TEST_F(CliScriptsTest, HelpLinesFitEightyColumns) {
    const RunResult r = Run({"-h"});
    ASSERT_EQ(r.exitCode, 0);
    for (const auto& line : Lines(r.out)) {
        // size() counts bytes, which equals columns for ASCII text. A character of several bytes
        // in the help would count more than once here.
        EXPECT_LE(line.size(), 80u) << line;
    }
}

// -v: one line for every input, with its outcome, beside the lines always shown.
TEST_F(CliScriptsTest, VerboseGivesEveryInputALine) {
    // The five inputs give five outcomes' worth of lines: a plain success, the two sides of a
    // clash over x.jpg, a text file, and a file that starts like a PNG but cannot be read. The
    // last is skipped as a damaged image, whereas the text file is reported as not an image.
    Save("a.png", 5);
    Save("x.png", 6);
    Save("x.bmp", 7, ImageFileType::bmp);
    WriteFile(in_ / "notes.txt", "text");
    WriteFile(in_ / "bad.png", "\x89PNG\r\n\x1a\n broken");
    const RunResult r = Run({"--from", in_.string(), "--to", out_.string(), "-v", "-q"});
    // The damaged image causes the exit code 1. Other tests here show that neither a text file in
    // a folder nor a clash under the default policy does so.
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const std::string p = "lumora-batch: ";
    for (const std::string& line :
         {p + "written " + (in_ / "a.png").string() + " -> " + (out_ / "a.jpg").string(),
          p + "written " + (in_ / "x.png").string() + " -> " + (out_ / "x.jpg").string(),
          p + "name clash: " + (in_ / "x.bmp").string() + " would also be written to ",
          p + "not-image " + (in_ / "notes.txt").string() + ": ",
          p + "skipped " + (in_ / "bad.png").string() + ": "}) {
        EXPECT_TRUE(Contains(r.err, line)) << line << "\n" << r.err;
    }
    // Five inputs and exactly five lines: with -q beside -v no summary line is added.
    EXPECT_EQ(Lines(r.err).size(), 5u) << r.err;
}

// Reuses the folders and helpers of CliScriptsTest and adds the output format as the parameter, so
// each format runs as a test of its own.
class SingleFileTest : public CliScriptsTest,
                       public ::testing::WithParamInterface<ImageFileType> {};

// IN -o OUT writes exactly the bytes that the folder run writes for IN, for every format; the
// format comes from OUT's extension in any letter case, or from --format.
TEST_P(SingleFileTest, OutputEqualsTheFolderRun) {
    const ImageFileType type = GetParam();
    const std::string ext(Tq::Image::ImageFileTypeName(type));
    const fs::path input = Save("photo.png", 8);
    const RunResult folder =
        Run({"--from", in_.string(), "--to", out_.string(), "--format", ext, "-q"});
    ASSERT_EQ(folder.exitCode, 0) << folder.err;
    const std::string expected = ReadFile(out_ / ("photo." + ext));
    // Without this check an empty reference would equal an empty output, and the comparisons below
    // would prove nothing.
    ASSERT_FALSE(expected.empty());

    std::string upper = ext;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    // For jpg this gives single.JPG, so the format has to be recognized from an extension in
    // capitals.
    const fs::path named = dir_ / ("single." + upper);
    const RunResult one = Run({input.string(), "-o", named.string(), "-q"});
    ASSERT_EQ(one.exitCode, 0) << one.err;
    EXPECT_EQ(ReadFile(named), expected);

    // --format wins over the name.
    const fs::path odd = dir_ / "single.data";
    // The extension .data names no image format, so the result depends on --format. The options
    // also stand before the input here, and --output is spelled out.
    const RunResult formatted =
        Run({"--format", ext, "-q", input.string(), "--output", odd.string()});
    ASSERT_EQ(formatted.exitCode, 0) << formatted.err;
    EXPECT_EQ(ReadFile(odd), expected);

    // Standard input to standard output, as in a pipeline.
    const fs::path piped = dir_ / "piped";
    // The arguments after the script become $0 to $3: the program, the format, the input and the
    // output file. Quoting them keeps paths with spaces whole, and exec replaces the shell, so the
    // exit code is the program's own.
    const RunResult pipe =
        RunProgram("/bin/sh", {"-c", "exec \"$0\" - -o - --format \"$1\" -q <\"$2\" >\"$3\"",
                               batchExe, ext, input.string(), piped.string()});
    ASSERT_EQ(pipe.exitCode, 0) << pipe.err;
    EXPECT_EQ(ReadFile(piped), expected);
    // The five entries are in, out, the two single files and piped.
    EXPECT_EQ(Names(dir_.Path()).size(), 5u) << "no temporary file is left";
}

INSTANTIATE_TEST_SUITE_P(Formats, SingleFileTest,
                         ::testing::Values(ImageFileType::jpg, ImageFileType::png,
                                           ImageFileType::gif, ImageFileType::tif,
                                           ImageFileType::bmp, ImageFileType::webp,
                                           ImageFileType::avif, ImageFileType::jxl),
                         [](const auto& p) {
                             // The format's name becomes the end of the test's name, in place of a
                             // bare index, so a failure says which format broke.
                             return std::string(Tq::Image::ImageFileTypeName(p.param));
                         });

// A single file that cannot be written fails with exit 1, leaves OUT alone and names the
// reason; the JSON says why, with a null output.
TEST_F(CliScriptsTest, ASingleFileThatFailsLeavesTheOutputAlone) {
    WriteFile(in_ / "notes.txt", "not an image");
    // The second input is a valid PNG with the same value everywhere; it can be read, yet the run
    // is expected to skip it. So both a file that is no image and an image that gives no result
    // are covered.
    Variety::SaveAsImageFile((in_ / "flat.png").string(), ImageFileType::png,
                             MakeConstantImage(80));
    WriteFile(dir_ / "old.jpg", "an earlier output");
    for (const char* name : {"notes.txt", "flat.png"}) {
        SCOPED_TRACE(name);
        const RunResult r =
            Run({(in_ / name).string(), "-o", (dir_ / "old.jpg").string(), "--json"});
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_TRUE(Contains(r.err, "skipped " + (in_ / name).string() + ": ")) << r.err;
        const auto objects = JsonLines(r.out);
        // One object for the input and one for the summary.
        ASSERT_EQ(objects.size(), 2u) << r.out;
        // isNull() is false for a missing key, so this also checks that the output key is present.
        EXPECT_TRUE(objects.front().value(QLatin1String("output")).isNull());
        EXPECT_EQ(ReadFile(dir_ / "old.jpg"), "an earlier output");
    }
    // The names also show that no partly written file is left beside the old output.
    EXPECT_EQ(Names(dir_.Path()), (std::vector<std::string>{"in", "old.jpg"}));
}

// --json lists the inputs in input order even when later files finish first, and names an
// output only where a file was written.
TEST_F(CliScriptsTest, JsonComesInInputOrder) {
    std::vector<std::string> expected;
    for (int i = 0; i < 16; ++i) {
        char name[24];  // room for any int, so that no build warns of truncation
        std::snprintf(name, sizeof name, "f%02d.png", i);
        // Large files first, so that the small ones behind them finish earlier.
        const int32_t side = i % 4 == 0 ? 900 : 16;
        Save(name, static_cast<uint32_t>(40 + i), ImageFileType::png, side, side);
        expected.push_back((in_ / name).string());
    }
    WriteFile(in_ / "g.txt", "text");
    expected.push_back((in_ / "g.txt").string());
    const RunResult r = Run(
        {"--from", in_.string(), "--to", out_.string(), "--json", "-j", "4", "--format", "png"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto objects = JsonLines(r.out);
    ASSERT_EQ(objects.size(), expected.size() + 1);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(Text(objects[i], "input"), expected[i]);
        const bool written = Text(objects[i], "status") == "written";
        EXPECT_EQ(written, i + 1 < expected.size());
        EXPECT_EQ(objects[i].value(QLatin1String("output")).isNull(), !written);
    }
    EXPECT_EQ(Text(objects.back(), "type"), "summary");
}

// Two cameras' folders both hold IMG_0001.JPG: given as arguments they are a clash like any
// other, decided by --on-clash.
TEST_F(CliScriptsTest, ClashesOfSameNamedFilesFromDifferentFolders) {
    const fs::path first = Save("DCIM/100CANON/IMG_0001.JPG", 50, ImageFileType::jpg);
    const fs::path second = Save("DCIM/101CANON/IMG_0001.JPG", 51, ImageFileType::jpg);
    Save("DCIM/101CANON/IMG_0002.JPG", 52, ImageFileType::jpg);
    const std::string one = first.string();
    const std::string two = second.string();
    const std::string folder2 = (in_ / "DCIM/101CANON").string();
    // Gives the bytes that an input yields on its own, as the reference for who won a clash. The
    // output is named after the parent folder, because the two inputs share their file name and
    // would otherwise overwrite each other's reference.
    auto single = [&](const fs::path& input) {
        const fs::path to = dir_ / ("single-" + input.parent_path().filename().string() + ".jpg");
        EXPECT_EQ(Run({input.string(), "-o", to.string(), "-q"}).exitCode, 0);
        return ReadFile(to);
    };

    // last (the default): the later input is written, the earlier reported as a clash.
    const RunResult last = Run({"--to", (dir_ / "last").string(), "--json", one, folder2});
    EXPECT_EQ(last.exitCode, 0) << last.err;
    EXPECT_TRUE(Contains(last.err, "name clash: " + one + " would also be written to "))
        << last.err;
    auto objects = JsonLines(last.out);
    // One object for the file given directly, two for the files in the folder, and the summary.
    ASSERT_EQ(objects.size(), 4u);
    EXPECT_EQ(Text(objects[0], "status"), "clash");
    EXPECT_TRUE(objects[0].value(QLatin1String("output")).isNull());
    EXPECT_EQ(Text(objects[1], "status"), "written");
    EXPECT_EQ(Tree(dir_ / "last").at("IMG_0001.jpg"), single(second));

    // fail: exit 1, nothing written (not even OUTDIR), every clashing input named.
    const RunResult fail =
        Run({"--to", (dir_ / "fail").string(), "--json", "--on-clash", "fail", one, folder2});
    EXPECT_EQ(fail.exitCode, 1) << fail.err;
    EXPECT_FALSE(fs::exists(dir_ / "fail"));
    EXPECT_TRUE(Contains(fail.err, "nothing written: 2 inputs share an output name")) << fail.err;
    objects = JsonLines(fail.out);
    ASSERT_EQ(objects.size(), 4u);
    EXPECT_EQ(Text(objects[0], "status"), "clash");
    EXPECT_EQ(Text(objects[0], "message"), "same output as '" + two + "'");
    EXPECT_EQ(Text(objects[1], "status"), "clash");
    // The third input clashes with nothing, but it is not written either, since one clash stops
    // the whole run; its status stays at planned.
    EXPECT_EQ(Text(objects[2], "status"), "planned");
    EXPECT_EQ(objects[3].value(QLatin1String("clashes")).toInt(), 2);
    EXPECT_EQ(objects[3].value(QLatin1String("written")).toInt(), 0);

    // keep-both: the first keeps its name, the second is numbered, both written.
    Save("DCIM/IMG_0001-1.png", 53);  // takes IMG_0001-1.jpg: the number moves on to 2
    // The order of the arguments matters to the objects checked below: the numbered file is the
    // third input and so the third object.
    const RunResult both = Run({"--to", (dir_ / "both").string(), "--json", "--on-clash",
                                "keep-both", one, (in_ / "DCIM/IMG_0001-1.png").string(), two});
    EXPECT_EQ(both.exitCode, 0) << both.err;
    EXPECT_TRUE(Contains(both.err, "name clash: " + two + " numbered " +
                                       (dir_ / "both" / "IMG_0001-2.jpg").string()))
        << both.err;
    objects = JsonLines(both.out);
    ASSERT_EQ(objects.size(), 4u);
    // Under this policy a renamed input counts as written and not as a clash; the new name shows
    // in its output and on stderr.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Text(objects[i], "status"), "written");
    }
    const auto tree = Tree(dir_ / "both");
    EXPECT_EQ(tree.size(), 3u);
    EXPECT_EQ(tree.at("IMG_0001.jpg"), single(first));
    EXPECT_EQ(tree.at("IMG_0001-2.jpg"), single(second));
    EXPECT_EQ(Text(objects[2], "output"), (dir_ / "both" / "IMG_0001-2.jpg").string());
}

// A list from find, with --base, keeps the tree under OUTDIR; -0 reads NUL-separated lists;
// a listed file that has gone is skipped, one outside the base refused.
TEST_F(CliScriptsTest, FilesFromWithBaseKeepsTheTree) {
    Save("2024/01/a.png", 60);
    Save("2024/02/b.png", 61);
    Save("2024/02/deeper/c.jpg", 62, ImageFileType::jpg);
    Save("elsewhere/d.png", 63);
    // The list holds an empty line, which must not be taken as a path, and its order differs from
    // the sorted order of the files.
    const std::string list = (in_ / "2024/01/a.png").string() + "\n" +
                             (in_ / "2024/02/deeper/c.jpg").string() + "\n\n" +
                             (in_ / "2024/02/b.png").string();  // no final newline
    WriteFile(dir_ / "list.txt", list);
    const RunResult r = Run({"--files-from", (dir_ / "list.txt").string(), "--base",
                             (in_ / "2024").string(), "--to", out_.string(), "-q"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::set<std::string> names;
    // Names are relative to the base and not to in_: 2024/02/deeper/c.jpg below in_ becomes
    // 02/deeper/c.jpg.
    for (const auto& [name, bytes] : Tree(out_)) {
        names.insert(name);
    }
    EXPECT_EQ(names, (std::set<std::string>{"01/a.jpg", "02/b.jpg", "02/deeper/c.jpg"}));

    // The same through standard input, NUL-separated, with a gone file and a relative base.
    std::string nul = (in_ / "2024/02/b.png").string();
    // The NUL is appended as a character. As a string literal it would end at once and add
    // nothing, and the two paths would run together.
    nul += '\0';
    nul += (in_ / "2024/gone.png").string();
    nul += '\0';
    WriteFile(dir_ / "list0", nul);
    // The script changes to dir_ first, so the base, the output folder and the list are relative
    // while the listed paths are absolute. The program has to bring both kinds together to find
    // that a file lies inside the base.
    const RunResult piped = RunProgram(
        "/bin/sh", {"-c",
                    "cd \"$1\" && exec \"$0\" --files-from - -0 --base in/2024 --to out0 "
                    "--json <list0",
                    batchExe, dir_.Path().string()});
    EXPECT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_TRUE(Contains(
        piped.err, "skipped " + (in_ / "2024/gone.png").string() + ": no such file or folder"))
        << piped.err;
    // The reference bytes come from the first run in this test, so out_ must already be filled.
    // The map also shows that the missing file left nothing behind.
    EXPECT_EQ(Tree(dir_ / "out0"),
              (std::map<std::string, std::string>{{"02/b.jpg", ReadFile(out_ / "02/b.jpg")}}));

    // A listed file outside the base has no place in the tree.
    WriteFile(dir_ / "outside.txt", (in_ / "elsewhere/d.png").string() + "\n");
    const RunResult outside = Run({"--files-from", (dir_ / "outside.txt").string(), "--base",
                                   (in_ / "2024").string(), "--to", (dir_ / "o2").string()});
    // A path outside the base counts as a usage error with exit 2, unlike the missing file above,
    // which is skipped with exit 0. The output folder is not even created.
    EXPECT_EQ(outside.exitCode, 2);
    EXPECT_TRUE(Contains(outside.err, "is not inside the base folder")) << outside.err;
    EXPECT_FALSE(fs::exists(dir_ / "o2"));
}

// Three shards run as separate processes, at once, into one OUTDIR write exactly what one run
// writes, clashes included; the JSON summaries add up.
TEST_F(CliScriptsTest, ThreeShardsInOneFolderEqualOneRun) {
    std::vector<std::string> paths;
    for (int i = 0; i < 24; ++i) {
        // Spreads the images over three albums, with even numbers as JPEG and odd ones as PNG.
        // IMG_0.jpg lands in album0, where the clash below needs it.
        const std::string name = "album" + std::to_string(i % 3) + "/IMG_" + std::to_string(i) +
                                 (i % 2 ? ".png" : ".jpg");
        Save(name, static_cast<uint32_t>(70 + i), i % 2 ? ImageFileType::png : ImageFileType::jpg);
        paths.push_back((in_ / name).string());
    }
    // Clashes: IMG_0.png has IMG_0.jpg's output name, and IMG_0-1.png the name its number
    // would give: it becomes IMG_0-2.jpg in every shard as in the whole run.
    Save("album0/IMG_0.png", 95);
    Save("album0/IMG_0-1.png", 96);
    paths.push_back((in_ / "album0/IMG_0.png").string());
    paths.push_back((in_ / "album0/IMG_0-1.png").string());
    WriteFile(in_ / "album1/notes.txt", "text");
    paths.push_back((in_ / "album1/notes.txt").string());
    std::string list;
    for (const auto& p : paths) {
        list += p + "\n";
    }
    WriteFile(dir_ / "list.txt", list);
    // The options that the whole run and the shards share, without --to. Each shard reads the full
    // list, so it can work out the same numbered names as the whole run before it takes its part.
    const std::vector<std::string> common = {"--files-from", (dir_ / "list.txt").string(),
                                             "--base",       in_.string(),
                                             "--on-clash",   "keep-both",
                                             "--json",       "-q"};

    std::vector<std::string> whole = common;
    whole.insert(whole.end(), {"--to", (dir_ / "whole").string()});
    const RunResult one = Run(whole);
    ASSERT_EQ(one.exitCode, 0) << one.err;

    fs::create_directory(out_);
    std::vector<std::unique_ptr<Child>> children;
    // The children are all created here and finished in a second loop. Calling Finish inside this
    // loop would wait for each shard in turn, and they would no longer run side by side.
    for (int k = 1; k <= 3; ++k) {
        std::vector<std::string> args = common;
        args.insert(args.end(), {"--to", out_.string(), "--shard", std::to_string(k) + "/3"});
        children.push_back(std::make_unique<Child>(batchExe, args));
    }
    int files = 0;
    int written = 0;
    for (auto& child : children) {
        const RunResult r = child->Finish();
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const auto objects = JsonLines(r.out);
        // back() on an empty vector is undefined, so the summary is read after this check. The
        // summary is the last object of each shard's output.
        ASSERT_FALSE(objects.empty());
        files += objects.back().value(QLatin1String("files")).toInt();
        written += objects.back().value(QLatin1String("written")).toInt();
    }
    const auto wholeObjects = JsonLines(one.out);
    EXPECT_EQ(files, wholeObjects.back().value(QLatin1String("files")).toInt());
    EXPECT_EQ(written, wholeObjects.back().value(QLatin1String("written")).toInt());
    EXPECT_EQ(Tree(out_), Tree(dir_ / "whole"));
    // The 24 images and the two added PNG files give 26 outputs; the text file gives none. This
    // guards against two trees that are equal but incomplete.
    EXPECT_EQ(Tree(out_).size(), 26u);
    EXPECT_EQ(Tree(out_).count("album0/IMG_0-2.jpg"), 1u);
}

}  // namespace
