// Installs the build into a fresh DESTDIR, as `cmake --install` does for a user or a package,
// and checks that the installed programs work from any folder and that the desktop files are
// valid where they land.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>

#include "InstallSupport.h"
#include "libs/image/Variety.h"
#include "libs/raster/Bitmap.h"

namespace LumoraTest {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Tq::Image::ImageFileType;
using Tq::Image::Variety;
using Tq::Raster::Bitmap;
using Tq::Raster::PixelFormat;

// Names the desktop entry and the metainfo file. Being a std::string, it can be joined to literals
// with +.
const std::string appId = LUMORA_APP_ID;

// Splits at newlines and drops them. A final newline adds no extra entry, but an empty line in
// between is kept: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Here x counts bytes, three to a pixel, and the values run from 60 to 149, so they fit a byte: x
// = 100 in row 5 gives 60 + 105 % 90 = 75. Rows are found through the stride because they may be
// padded.
Bitmap Gradient(int width, int height) {
    Bitmap bmp(width, height, PixelFormat::Format24bppRgb);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = bmp.Bits() + y * bmp.Stride();
        for (int x = 0; x < 3 * width; ++x) {
            row[x] = static_cast<uint8_t>(60 + (x + y) % 90);
        }
    }
    return bmp;
}

// One installation for the whole suite: DESTDIR/usr is the prefix.
class Installed : public ::testing::Test {
  protected:
    // Googletest calls this once per test suite, and the fixtures derived from Installed form
    // suites of their own. Each of those installs again into a new folder, after TearDownTestSuite
    // has removed the one before.
    static void SetUpTestSuite() {
        destdir_ = std::make_unique<TempFolder>();
        // CMake puts DESTDIR in front of the prefix, so the files land in DESTDIR/usr while the
        // install itself is told /usr, as for a package.
        const RunResult r = RunIn(destdir_->Path(), LUMORA_CMAKE,
                                  {"--install", LUMORA_BUILD_DIR, "--prefix", "/usr"},
                                  {{"DESTDIR", destdir_->Path().string()}});
        installLog_ = Describe(r);
        // The outcome is only recorded here. SetUp asserts it before each test, so a failed
        // install stops every test body and shows the log.
        installed_ = r.exitCode == 0;
    }
    static void TearDownTestSuite() { destdir_.reset(); }

    void SetUp() override { ASSERT_TRUE(installed_) << installLog_; }

    // The argument must be relative: joining an absolute path with / would discard the prefix and
    // point into the real system. It is valid only while destdir_ is set, between suite set-up and
    // tear-down.
    static fs::path Usr(const std::string& relative) { return destdir_->Path() / "usr" / relative; }

    inline static std::unique_ptr<TempFolder> destdir_;
    inline static bool installed_ = false;
    inline static std::string installLog_;
};

TEST_F(Installed, EveryFileLandsInItsStandardPlace) {
    const std::vector<std::string> expected = {
        "bin/lumora",
        "bin/lumora-batch",
        "libexec/lumora/lumora-decoder",
        "share/lumora/Lumora_Manual_en.pdf",
        "share/lumora/Lumora_Manual.pdf",
        "share/applications/" + appId + ".desktop",
        "share/metainfo/" + appId + ".metainfo.xml",
        "share/icons/hicolor/scalable/apps/lumora.svg",
        "share/icons/hicolor/16x16/apps/lumora.png",
        "share/icons/hicolor/256x256/apps/lumora.png",
        "share/man/man1/lumora.1.gz",
        "share/man/man1/lumora-batch.1.gz",
        "share/man/ja/man1/lumora-batch.1.gz",
        "share/lumora/translations/lumora_ja.qm",
        "share/bash-completion/completions/lumora-batch",
        "share/doc/lumora/copyright",
        "share/doc/lumora/changelog.gz",
    };
    for (const std::string& file : expected) {
        EXPECT_TRUE(fs::is_regular_file(Usr(file))) << file;
    }
    // Build-time tools and tests stay in the build folder.
    EXPECT_FALSE(fs::exists(Usr("bin/lumora_assets")));
    std::vector<std::string> programs;
    for (const auto& entry : fs::directory_iterator(Usr("bin"))) {
        programs.push_back(entry.path().filename().string());
    }
    // A directory iterator has no defined order, so the names are sorted before the comparison.
    std::sort(programs.begin(), programs.end());
    // The list is exact, so a program newly installed into bin fails here until it is added.
    EXPECT_THAT(programs, ElementsAreArray({"lumora", "lumora-batch"}));
}

TEST_F(Installed, PngIconsHaveTheSizeOfTheirFolder) {
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const std::string folder = std::to_string(size) + "x" + std::to_string(size);
        const fs::path png = Usr("share/icons/hicolor/" + folder + "/apps/lumora.png");
        ASSERT_TRUE(fs::is_regular_file(png)) << folder;
        // Decodes the icon and compares its real pixel size, since a file in the wrong folder
        // would still exist and load. Size 16 must be found under "16x16".
        const Bitmap icon = Variety::LoadImageFile(png.string());
        EXPECT_EQ(icon.Width(), size) << folder;
        EXPECT_EQ(icon.Height(), size) << folder;
    }
}

// JPEG through libjpeg, TIFF and BMP through the image library's other codecs: each written,
// by the installed program, run from a folder that holds nothing of the program's.
TEST_F(Installed, BatchWritesJpegTiffAndBmpInputsFromAnotherFolder) {
    TempFolder work;
    const fs::path in = work.Path() / "in";
    // The output folder is not created here, unlike the other two, so the installed program has to
    // make it.
    const fs::path out = work.Path() / "out";
    const fs::path elsewhere = work.Path() / "elsewhere";
    fs::create_directories(in);
    fs::create_directories(elsewhere);
    const Bitmap picture = Gradient(48, 32);
    Variety::SaveAsImageFile((in / "a.jpg").string(), ImageFileType::jpg, picture);
    Variety::SaveAsImageFile((in / "b.tif").string(), ImageFileType::tif, picture);
    Variety::SaveAsImageFile((in / "c.bmp").string(), ImageFileType::bmp, picture);

    const RunResult r = RunIn(elsewhere, Usr("bin/lumora-batch").string(),
                              {"--from", in.string(), "--to", out.string(), "--jobs", "1"});
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    // No format is asked for, and the TIFF and BMP inputs come out as JPEG under their own base
    // names.
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
        ASSERT_TRUE(fs::is_regular_file(out / name)) << name << "\n" << Describe(r);
        const Bitmap written = Variety::LoadImageFile((out / name).string());
        EXPECT_EQ(written.Width(), 48) << name;
        EXPECT_EQ(written.Height(), 32) << name;
    }
    // The program ran in this folder, so finding it empty shows that nothing was dropped into the
    // current directory.
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

// HEIF goes through the installed decoder helper, found from the installed program: a good
// AVIF is written, and a file that crashes libheif fails alone.
TEST_F(Installed, BatchDecodesHeifThroughTheInstalledHelper) {
    TempFolder work;
    const fs::path in = work.Path() / "in";
    const fs::path out = work.Path() / "out";
    fs::create_directories(in);
    Variety::SaveAsImageFile((in / "good.avif").string(), ImageFileType::avif, Gradient(48, 32));
    fs::copy_file(fs::path(LUMORA_SOURCE_DIR) / "tests/fuzz_regressions/fuzz_heif/heif_assert.avif",
                  in / "bad.avif");
    const RunResult r = RunIn(work.Path(), Usr("bin/lumora-batch").string(),
                              {"--from", in.string(), "--to", out.string(), "--jobs", "1"});
    // One failed input is enough for exit code 1, although the good file was written. The checks
    // below confirm that the failed one left no output.
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_TRUE(fs::is_regular_file(out / "good.jpg")) << Describe(r);
    EXPECT_FALSE(fs::exists(out / "bad.jpg"));
    EXPECT_NE(r.err.find("bad.avif\": the decoder crashed on this file"), std::string::npos)
        << Describe(r);
}

TEST_F(Installed, ViewerFindsBothInstalledManualsFromAnotherFolder) {
    TempFolder elsewhere;
    const RunResult r = RunIn(elsewhere.Path(), Usr("bin/lumora").string(), {"--list-manuals"});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    // The expected paths have their links resolved, so the program must print resolved paths too,
    // with the English manual first.
    const fs::path share = fs::canonical(Usr("share/lumora"));
    EXPECT_THAT(Lines(r.out), ElementsAreArray({(share / "Lumora_Manual_en.pdf").string(),
                                                (share / "Lumora_Manual.pdf").string()}));
}

// With a Japanese locale the installed programs answer in Japanese, their catalogues found from
// the program's folder wherever they are run from; LC_ALL=C keeps English.
TEST_F(Installed, HelpFollowsTheLanguageFromAnotherFolder) {
    TempFolder elsewhere;
    struct Case {
        const char* program;
        const char* lcAll;
        const char* start;
    };
    for (const Case& c : {Case{"bin/lumora", "ja_JP.UTF-8", "使い方: lumora [オプション]"},
                          Case{"bin/lumora", "C", "Usage: lumora [OPTION]"},
                          Case{"bin/lumora-batch", "ja_JP.UTF-8", "使い方: lumora-batch"},
                          Case{"bin/lumora-batch", "C", "Usage: lumora-batch"}}) {
        // LC_ALL overrides the other locale variables, but LANGUAGE can outrank it in the choice
        // of message language, so that is unset. Without the display variables, help must also
        // work with no desktop.
        const RunResult r = RunIn(elsewhere.Path(), Usr(c.program).string(), {"--help"},
                                  {{"LANGUAGE", std::nullopt},
                                   {"LC_MESSAGES", std::nullopt},
                                   {"LC_ALL", c.lcAll},
                                   {"DISPLAY", std::nullopt},
                                   {"WAYLAND_DISPLAY", std::nullopt}});
        EXPECT_EQ(r.exitCode, 0) << Describe(r);
        // rfind with position 0 can match only at the very start, so this tests for a prefix
        // without searching the rest of the text.
        EXPECT_EQ(r.out.rfind(c.start, 0), 0u) << c.program << " " << c.lcAll << "\n" << r.out;
    }
    EXPECT_TRUE(fs::is_empty(elsewhere.Path()));
}

// One option that prints and exits. The name becomes part of the test's name, and the expected
// text may stand anywhere in the output.
struct QueryCase {
    const char* name;
    const char* option;
    const char* expected;
};

// Googletest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it, failures would show the struct as raw bytes.
void PrintTo(const QueryCase& c, std::ostream* os) {
    *os << c.name;
}

// Installed supplies the installation and its SetUp check, and the second base supplies
// GetParam().
class InstalledViewerQuery : public Installed, public ::testing::WithParamInterface<QueryCase> {};

// No display at all, and a platform that would fail to start: these answer before any window.
TEST_P(InstalledViewerQuery, PrintsAndExitsWithoutADisplay) {
    TempFolder elsewhere;
    // The xcb platform needs an X server, so any attempt to start the GUI would fail here and show
    // in the exit code or on stderr.
    const RunResult r = RunIn(
        elsewhere.Path(), Usr("bin/lumora").string(), {GetParam().option},
        {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"QT_QPA_PLATFORM", "xcb"}});
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_THAT(r.out, HasSubstr(GetParam().expected));
    EXPECT_THAT(r.err, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Options, InstalledViewerQuery,
                         ::testing::Values(QueryCase{"version", "--version",
                                                     "lumora " LUMORA_VERSION "\n"},
                                           QueryCase{"help", "--help", "Usage: lumora"}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(Installed, ViewerRefusesAnUnknownOptionWithoutOpeningAWindow) {
    TempFolder elsewhere;
    // With the offscreen platform Qt could start normally, so exit code 2 comes from the refused
    // option and not from a missing display.
    const RunResult r = RunIn(elsewhere.Path(), Usr("bin/lumora").string(), {"--bogus", "a.jpg"},
                              {{"QT_QPA_PLATFORM", "offscreen"}});
    EXPECT_EQ(r.exitCode, 2) << Describe(r);
    EXPECT_THAT(r.err, HasSubstr("lumora: unknown option '--bogus'\n"));
    EXPECT_THAT(r.out, IsEmpty());
}

TEST_F(Installed, DesktopEntryIsValid) {
    // A missing tool fails the test instead of skipping it, so a machine that is not set up cannot
    // pass unnoticed.
    ASSERT_TRUE(HaveTool("desktop-file-validate", LUMORA_DESKTOP_FILE_VALIDATE));
    const fs::path entry = Usr("share/applications/" + appId + ".desktop");
    const RunResult r = RunIn(destdir_->Path(), LUMORA_DESKTOP_FILE_VALIDATE, {entry.string()});
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    // The validator can print warnings or hints and still exit with 0, so its output must be empty
    // as well.
    EXPECT_THAT(r.out + r.err, IsEmpty());

    std::ifstream in(entry);
    std::stringstream text;
    text << in.rdbuf();
    // The entries ending in a newline fix the value to its last character. For the Japanese ones
    // only the presence of the key is checked.
    for (const char* line : {"Exec=lumora %F\n", "Icon=lumora\n",
                             "Categories=Graphics;Photography;2DGraphics;RasterGraphics;\n",
                             "Name[ja]=", "Comment[ja]="}) {
        EXPECT_THAT(text.str(), HasSubstr(line));
    }
    // The semicolon closes each type, so a longer type name that merely begins the same way does
    // not count.
    for (const char* type :
         {"image/jpeg;", "image/png;", "image/gif;", "image/tiff;", "image/bmp;", "image/webp;",
          "image/heif;", "image/heic;", "image/avif;", "image/jxl;"}) {
        EXPECT_THAT(text.str(), HasSubstr(type));
    }
}

TEST_F(Installed, MetainfoIsValid) {
    ASSERT_TRUE(HaveTool("appstreamcli", LUMORA_APPSTREAMCLI));
    const fs::path metainfo = Usr("share/metainfo/" + appId + ".metainfo.xml");
    // With --no-net the validator does not try the links in the file, so the result does not
    // depend on a connection.
    const RunResult r =
        RunIn(destdir_->Path(), LUMORA_APPSTREAMCLI, {"validate", "--no-net", metainfo.string()});
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_THAT(r.out, HasSubstr("Validation was successful")) << Describe(r);
}

// The parameter is the page's base name, which is also the name of the program it describes.
class InstalledManPage : public Installed, public ::testing::WithParamInterface<const char*> {};

TEST_P(InstalledManPage, RendersWithoutWarnings) {
    ASSERT_TRUE(HaveTool("man", LUMORA_MAN));
    const fs::path page = Usr(std::string("share/man/man1/") + GetParam() + ".1.gz");
    // The -l option reads the given file instead of searching the system's manual. A fixed width
    // and cat as the pager make the output independent of the terminal.
    const RunResult r = RunIn(destdir_->Path(), LUMORA_MAN, {"--warnings", "-l", page.string()},
                              {{"MANWIDTH", "80"}, {"LC_ALL", "C.UTF-8"}, {"MANPAGER", "cat"}});
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    // Formatter warnings go to stderr and need not change the exit code, so this is the check that
    // catches them.
    EXPECT_THAT(r.err, IsEmpty());
    EXPECT_THAT(r.out, HasSubstr("EXIT STATUS"));
    EXPECT_THAT(r.out, HasSubstr("EXAMPLES"));
    EXPECT_THAT(r.out, HasSubstr("FILES"));
    EXPECT_THAT(r.out, HasSubstr(LUMORA_VERSION));
}

INSTANTIATE_TEST_SUITE_P(Pages, InstalledManPage, ::testing::Values("lumora", "lumora-batch"),
                         [](const auto& p) {
                             std::string name = p.param;
                             // Googletest does not allow a hyphen in a test name, so
                             // "lumora-batch" becomes "lumora_batch".
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST_F(Installed, JapaneseManPageRendersWithoutWarnings) {
    ASSERT_TRUE(HaveTool("man", LUMORA_MAN));
    const fs::path page = Usr("share/man/ja/man1/lumora-batch.1.gz");
    // The page is chosen by its path, so the locale need not be Japanese. It must be a UTF-8 one,
    // though, or the Japanese headings would not survive the output.
    const RunResult r = RunIn(destdir_->Path(), LUMORA_MAN, {"--warnings", "-l", page.string()},
                              {{"MANWIDTH", "80"}, {"LC_ALL", "C.UTF-8"}, {"MANPAGER", "cat"}});
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_THAT(r.err, IsEmpty());
    for (const char* section : {"名前", "書式", "説明", "オプション", "終了ステータス", "例"}) {
        EXPECT_THAT(r.out, HasSubstr(section));
    }
    EXPECT_THAT(r.out, HasSubstr(LUMORA_VERSION));
    EXPECT_THAT(r.out, HasSubstr("--output-range"));
}

// Every option that the program accepts appears in its man page.
TEST_F(Installed, BatchManPageNamesEveryOptionOfTheUsage) {
    const RunResult help = RunIn(destdir_->Path(), Usr("bin/lumora-batch").string(), {"--help"});
    ASSERT_EQ(help.exitCode, 0) << Describe(help);
    // The wide setting leaves fewer line breaks, at which an option's name could be split and then
    // not be found.
    const RunResult page = RunIn(destdir_->Path(), LUMORA_MAN,
                                 {"-l", Usr("share/man/man1/lumora-batch.1.gz").string()},
                                 {{"MANWIDTH", "200"}, {"LC_ALL", "C.UTF-8"}, {"MANPAGER", "cat"}});
    ASSERT_EQ(page.exitCode, 0) << Describe(page);
    std::istringstream words(help.out);
    for (std::string word; words >> word;) {
        // Takes the words of the help text that begin with two dashes. The size check leaves out a
        // bare "--", which names no option.
        if (word.rfind("--", 0) == 0 && word.size() > 2) {
            // Cuts off whatever follows the name, so "--name=VALUE" becomes "--name". With none of
            // these characters in the word, find_first_of gives npos and substr keeps it whole.
            const std::string option = word.substr(0, word.find_first_of("=[|,"));
            EXPECT_THAT(page.out, HasSubstr(option)) << option;
        }
    }
}

// The completion script, sourced after bash-completion's own functions as bash does on a
// desktop, completing the last of `words`.
struct CompletionCase {
    const char* name;
    // What follows the program's name on the command line. The last word is the one under the
    // cursor and may be empty, which asks for everything that fits there.
    std::vector<std::string> words;
    std::vector<std::string> expected;  // sorted; "@" stands for the test's folder
};

void PrintTo(const CompletionCase& c, std::ostream* os) {
    *os << c.name;
}

class BatchCompletion : public Installed, public ::testing::WithParamInterface<CompletionCase> {};

TEST_P(BatchCompletion, OffersTheRightWords) {
    ASSERT_TRUE(fs::is_regular_file(LUMORA_BASH_COMPLETION_LIB))
        << "bash-completion is not installed (scripts/setup.sh)";
    TempFolder work;
    // One folder, one image and one text file tell the completion rules apart: folder options may
    // offer only "photos", inputs also "picture.jpg", and "notes.txt" is expected in no case.
    fs::create_directories(work.Path() / "photos");
    std::ofstream(work.Path() / "picture.jpg").put('x');
    std::ofstream(work.Path() / "notes.txt").put('x');
    const std::string at = work.Path().string() + "/";
    // Replaces a leading "@" by the test's folder and a slash, so "@p" becomes that folder's path
    // followed by "/p". Other words pass through unchanged.
    const auto expand = [&at](std::string s) {
        if (!s.empty() && s.front() == '@') {
            s = at + s.substr(1);
        }
        return s;
    };

    // Sets the variables that bash fills before it calls a completion function, with the cursor at
    // the end of the line. For the words "--to", "out" and "@", COMP_WORDS has four entries and
    // COMP_CWORD is 3. The function receives the command, the current word and the one before it,
    // and leaves its offers in COMPREPLY.
    const std::string script =
        std::string("source ") + LUMORA_BASH_COMPLETION_LIB + " && source \"$1\" && shift && " +
        "COMP_WORDS=(lumora-batch \"$@\"); COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 )); "
        "COMP_LINE=\"${COMP_WORDS[*]}\"; COMP_POINT=${#COMP_LINE}; "
        "_lumora_batch lumora-batch \"${COMP_WORDS[COMP_CWORD]}\" "
        "\"${COMP_WORDS[COMP_CWORD-1]}\"; "
        "printf '%s\\n' \"${COMPREPLY[@]}\" | sort";
    // After -c and the script, "bash" becomes $0 and the completion file $1. The script sources
    // that file and shifts it away, so that "$@" holds just the words.
    std::vector<std::string> args = {
        "-c", script, "bash", Usr("share/bash-completion/completions/lumora-batch").string()};
    for (const std::string& w : GetParam().words) {
        args.push_back(expand(w));
    }
    const RunResult r = RunIn(work.Path(), "/bin/bash", args);
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    std::vector<std::string> expected;
    for (const std::string& e : GetParam().expected) {
        expected.push_back(expand(e));
    }
    std::vector<std::string> got = Lines(r.out);
    // With an empty COMPREPLY, printf still prints one blank line, which must not count as an
    // offer.
    got.erase(std::remove(got.begin(), got.end(), std::string()), got.end());
    // The whole list is compared, so an unwanted extra offer fails just as a missing one does.
    EXPECT_EQ(got, expected) << Describe(r);
}

// "--g" expects both options that share this start, while "--skip" has a single match. The path
// cases differ in the option before the cursor: after --from, --to or --base only folders fit, but
// once "--to out" is complete the next word is an input, so the image is offered too.
const CompletionCase completionCases[] = {
    {"formats", {"--format", ""}, {"avif", "bmp", "gif", "jpg", "jxl", "png", "tif", "webp"}},
    {"methods", {"--method", "g"}, {"gamma"}},
    {"output_ranges", {"--output-range", ""}, {"0:255", "full", "keep"}},
    {"gamma", {"--gamma", ""}, {"auto"}},
    {"options", {"--skip"}, {"--skip-existing"}},
    {"options_with_a_shared_start", {"--g"}, {"--gamma", "--gamma-limits"}},
    {"input_folder_takes_folders_only", {"--from", "@"}, {"@photos"}},
    {"output_folder_takes_folders_only", {"--to", "@p"}, {"@photos"}},
    {"inputs_are_images_and_folders", {"--to", "out", "@"}, {"@photos", "@picture.jpg"}},
    {"clash_policies", {"--on-clash", ""}, {"fail", "keep-both", "last"}},
    {"base_takes_folders_only", {"--base", "@"}, {"@photos"}},
    {"short_options_too", {"-V"}, {"-V"}},
    {"new_options", {"--sh"}, {"--shard"}},
};

// The case names become test names, which is why they use underscores and no spaces or hyphens.
INSTANTIATE_TEST_SUITE_P(Cases, BatchCompletion, ::testing::ValuesIn(completionCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace LumoraTest
