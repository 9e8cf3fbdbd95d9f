/*
 * Checks the way from the command line to a photo in the window: Qt's own options are taken out,
 * the rest is parsed into an action, files and an error text, and the first file is loaded.
 * Loading at start is held against a second window that loads the same file through its button.
 * The last group checks in which folder a data file is looked for, using a temporary tree laid out
 * like an installed program. Tests that change the working folder put it back before they check
 * results, because it belongs to the whole process.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <ostream>
#include <vector>

#include "ViewerTestSupport.h"
#include "app/Resources.h"
#include "app/StartUp.h"

namespace Tq::Test {
namespace {

using Tq::Application::Resources;
using Tq::Application::StartUp;
using Action = StartUp::Action;

// One command line and what parsing it must give. The name becomes part of the test's name, so it
// has to be unique and made of letters, digits and underscores.
struct ParseCase {
    const char* name;
    QStringList args;
    Action action;
    QStringList files;
    const char* error;
};

// GoogleTest finds this by the argument's type; without it a failing case would be printed as raw
// bytes.
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.name;
}

// Files are returned only with Run: "a.jpg --version" gives Version and an empty list. An error
// names the first unknown option alone, so -q is not mentioned after --bogus.
const ParseCase parseCases[] = {
    {"nothing", {}, Action::Run, {}, ""},
    {"one_file", {"a.jpg"}, Action::Run, {"a.jpg"}, ""},
    {"files_keep_their_order", {"b.png", "a.jpg"}, Action::Run, {"b.png", "a.jpg"}, ""},
    {"help", {"--help"}, Action::Help, {}, ""},
    {"short_help", {"-h"}, Action::Help, {}, ""},
    {"version_after_a_file", {"a.jpg", "--version"}, Action::Version, {}, ""},
    {"list_manuals", {"--list-manuals"}, Action::ListManuals, {}, ""},
    // Before Qt has taken its own options out, they must not hide --help.
    {"help_after_qt_options", {"-platform", "offscreen", "--help"}, Action::Help, {}, ""},
    {"double_dash_makes_files", {"--", "--help", "-x.png"}, Action::Run, {"--help", "-x.png"}, ""},
    {"lone_dash_is_a_file", {"-"}, Action::Run, {"-"}, ""},
    {"unknown_option", {"a.jpg", "--bogus", "-q"}, Action::Error, {}, "unknown option '--bogus'"},
};

// Qt's own options (one dash or two, value apart or after '=') are taken out; everything else
// stays in order, and nothing after "--" is touched.
TEST(StartUpTest, WithoutQtOptionsLeavesOnlyOurs) {
    // An option that takes a value removes the next argument too, while a flag such as -reverse
    // removes only itself. With "=1" the flag is no longer Qt's and stays. A value option at the
    // very end, like -platformtheme, goes without anything being read past the list.
    const struct {
        QStringList args;
        QStringList kept;
    } cases[] = {
        {{"-platform", "offscreen", "a.jpg"}, {"a.jpg"}},
        {{"--style=fusion", "-reverse", "--bogus"}, {"--bogus"}},
        {{"-stylesheet", "x.qss", "-qwindowgeometry", "10x10", "b.png", "-widgetcount"}, {"b.png"}},
        {{"--", "-platform", "x"}, {"--", "-platform", "x"}},
        {{"-reverse=1", "-x", "-"}, {"-reverse=1", "-x", "-"}},
        {{"-platformtheme"}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StartUp::WithoutQtOptions(c.args), c.kept) << c.args.join(u' ').toStdString();
    }
}

class ParseArguments : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseArguments, GivesTheActionAndTheFiles) {
    const ParseCase& c = GetParam();
    // The arguments go in unfiltered, without WithoutQtOptions, so the parser itself has to find
    // --help behind Qt's options.
    const StartUp::Request r = StartUp::Parse(c.args);
    EXPECT_EQ(r.action, c.action);
    EXPECT_EQ(r.files, c.files);
    EXPECT_EQ(r.error, QString::fromLatin1(c.error));
}

INSTANTIATE_TEST_SUITE_P(Cases, ParseArguments, ::testing::ValuesIn(parseCases),
                         [](const auto& p) { return std::string(p.param.name); });

// A file named on the command line is loaded as the Load button loads it: the same picture and
// state, or the same error box and an empty window. Checked against a second window that loads
// the same file through its button.
struct OpenCase {
    const char* name;
    const char* content;  // nullptr: a good PNG; "": no file at all
    // Also the value that OpenFiles must return.
    bool loads;
};

void PrintTo(const OpenCase& c, std::ostream* os) {
    *os << c.name;
}

const OpenCase openCases[] = {
    {"good_png", nullptr, true},
    {"damaged_jpeg", "\xFF\xD8\xFF\xE0 not really a jpeg", false},
    {"not_an_image", "plain text", false},
    {"missing", "", false},
};

class OpenAtStart : public ViewerTest, public ::testing::WithParamInterface<OpenCase> {
  protected:
    // Returns a path in each case, but for empty content no file is made there. The null test has
    // to come first, because the later test reads the first character.
    QString MakeFile() {
        const OpenCase& c = GetParam();
        if (c.content == nullptr) {
            return WriteRamp(QStringLiteral("photo.png"), 40, 180);
        }
        const QString path = dir.filePath(QStringLiteral("photo.jpg"));
        if (*c.content != '\0') {
            QFile f(path);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            // This write stops at the first zero byte, so a case's content cannot contain one. The
            // file is closed at the end of the block, before anyone reads it.
            f.write(c.content);
        }
        return path;
    }
};

TEST_P(OpenAtStart, ShowsWhatLoadShows) {
    const QString path = MakeFile();
    EXPECT_EQ(StartUp::OpenFiles(*viewer, {path}), GetParam().loads);

    RecordingPrompts byLoadPrompts;
    LumoraViewer byLoad(byLoadPrompts);
    // The answer to the file question must be queued before the click that asks it.
    byLoadPrompts.openAnswers.push_back(path);
    byLoad.btnLoadImageFile_Click();

    // A fatal check, because the loop uses the first list's size to index both.
    ASSERT_EQ(prompts.errors.size(), byLoadPrompts.errors.size());
    for (std::size_t i = 0; i < prompts.errors.size(); ++i) {
        EXPECT_EQ(prompts.errors[i].text, byLoadPrompts.errors[i].text);
        EXPECT_EQ(prompts.errors[i].caption, byLoadPrompts.errors[i].caption);
    }
    if (GetParam().loads) {
        EXPECT_TRUE(prompts.errors.empty());
        ASSERT_NE(Shown(), nullptr);
        // Each window loads its own bitmap, so pixels are compared and not pointers.
        EXPECT_TRUE(SamePixels(*byLoad.findChild<PictureBox*>(QStringLiteral("picImage"))->Image(),
                               *Shown()));
        EXPECT_TRUE(ExecuteEnabled());
    } else {
        EXPECT_EQ(prompts.errors.size(), 1u);
        EXPECT_EQ(Shown(), nullptr);
        EXPECT_TRUE(ExecuteDisabled());
    }
    // Loading alone gives nothing to save, whether it succeeded or not.
    EXPECT_FALSE(SaveEnabled());
}

INSTANTIATE_TEST_SUITE_P(Files, OpenAtStart, ::testing::ValuesIn(openCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(ViewerTest, OpenAtStartLoadsOnlyTheFirstOfSeveralFiles) {
    const QString first = WriteRamp(QStringLiteral("first.png"), 40, 180);
    const QString second = dir.filePath(QStringLiteral("second.jpg"));  // missing: never read
    EXPECT_TRUE(StartUp::OpenFiles(*viewer, {first, second}));
    EXPECT_TRUE(prompts.errors.empty());
    ASSERT_NE(Shown(), nullptr);
    EXPECT_TRUE(SamePixels(ColourRamp(64, 48, 40, 180), *Shown()));
}

TEST_F(ViewerTest, OpenAtStartWithoutFilesLeavesTheWindowEmpty) {
    // An empty list counts as success, not as a failed load.
    EXPECT_TRUE(StartUp::OpenFiles(*viewer, {}));
    EXPECT_TRUE(prompts.errors.empty());
    EXPECT_EQ(Shown(), nullptr);
    EXPECT_TRUE(ExecuteDisabled());
}

TEST_F(ViewerTest, OpenAtStartReadsARelativeNameFromTheWorkingFolder) {
    WriteRamp(QStringLiteral("here.png"), 10, 200);
    const QString previous = QDir::currentPath();
    // If this fails the folder is unchanged, so leaving the test here needs no restoring.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    const bool loaded = StartUp::OpenFiles(*viewer, {QStringLiteral("here.png")});
    QDir::setCurrent(previous);
    EXPECT_TRUE(loaded);
    EXPECT_TRUE(prompts.errors.empty());
}

// The program's data folder: beside the program (build tree) first, then ../share/lumora
// (installed); never the working folder.
class FindResource : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("bin")));
        ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("share/lumora")));
    }
    QString Path(const QString& relative) const { return root.filePath(relative); }
    // Makes an empty file. A failed ASSERT leaves only this helper, and the test goes on.
    void Touch(const QString& relative) const {
        QFile f(Path(relative));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // The temporary bin folder plays the part of the program's folder.
    QString Find(const char* name) const {
        return Resources::Find(QString::fromLatin1(name), Path(QStringLiteral("bin")));
    }
    QTemporaryDir root;
};

TEST_F(FindResource, InstalledFileIsFoundInShareLumora) {
    Touch(QStringLiteral("share/lumora/Lumora_Manual_en.pdf"));
    // Paths are compared as text, so the result must not still contain "bin/..".
    EXPECT_EQ(Find("Lumora_Manual_en.pdf"),
              Path(QStringLiteral("share/lumora/Lumora_Manual_en.pdf")));
}

TEST_F(FindResource, FileBesideTheProgramWins) {
    Touch(QStringLiteral("share/lumora/Lumora_Manual.pdf"));
    Touch(QStringLiteral("bin/Lumora_Manual.pdf"));
    EXPECT_EQ(Find("Lumora_Manual.pdf"), Path(QStringLiteral("bin/Lumora_Manual.pdf")));
}

TEST_F(FindResource, MissingFileNamesThePlaceBesideTheProgram) {
    // The result is a full path even when neither place has the file, never an empty string.
    EXPECT_EQ(Find("Lumora_Manual.pdf"), Path(QStringLiteral("bin/Lumora_Manual.pdf")));
}

TEST_F(FindResource, WorkingFolderIsNeverSearched) {
    Touch(QStringLiteral("Lumora_Manual.pdf"));
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(root.path()));
    const QString found = Find("Lumora_Manual.pdf");
    QDir::setCurrent(previous);
    EXPECT_EQ(found, Path(QStringLiteral("bin/Lumora_Manual.pdf")));
}

// Existence is not enough: a folder in the first place must be passed over for a real file in the
// second.
TEST_F(FindResource, AFolderOfTheManualsNameIsNotTheManual) {
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("bin/Lumora_Manual.pdf")));
    Touch(QStringLiteral("share/lumora/Lumora_Manual.pdf"));
    EXPECT_EQ(Find("Lumora_Manual.pdf"), Path(QStringLiteral("share/lumora/Lumora_Manual.pdf")));
}

}  // namespace
}  // namespace Tq::Test
