/*
 * Checks which manual the help command opens, what the user is told when opening fails, and that
 * the built manuals are real PDFs. The culture tests set the process's locale variables, trigger
 * the menu action and read back what the prompts object recorded, so no document viewer has to
 * start. Those variables are shared by the whole process, which is why a scoped guard changes them
 * and restores them at the end of each test. The table of cases pairs each setting with both the
 * culture name and the file expected from it, so a failure shows which of the two steps went
 * wrong.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <QAction>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTest>
#include <iterator>

#include "ViewerTestSupport.h"
#include "libs/common/General.h"

namespace Tq::Test {
namespace {

// Sets the locale variables for one test (unset when null) and puts the previous ones back.
class LocaleEnvironment {
  public:
    // The previous value of each variable is stored before that variable is touched, so the
    // destructor can undo every change.
    LocaleEnvironment(const char* all, const char* numeric, const char* messages,
                      const char* lang) {
        // Same order as names_, because the loop pairs them by index: values[1], the numeric
        // argument, goes to LC_NUMERIC.
        const char* values[] = {all, numeric, messages, lang};
        for (std::size_t i = 0; i < std::size(names_); ++i) {
            saved_[i] = qgetenv(names_[i]);
            // qgetenv gives an empty array both for an unset variable and for one set to nothing,
            // so whether it was set has to be kept separately.
            wasSet_[i] = qEnvironmentVariableIsSet(names_[i]);
            // Null and "" differ here: "" leaves the variable set but empty, which the
            // EmptyAllCountsAsUnset case depends on.
            if (values[i] == nullptr) {
                qunsetenv(names_[i]);
            } else {
                qputenv(names_[i], values[i]);
            }
        }
    }
    ~LocaleEnvironment() {
        for (std::size_t i = 0; i < std::size(names_); ++i) {
            if (wasSet_[i]) {
                qputenv(names_[i], saved_[i]);
            } else {
                qunsetenv(names_[i]);
            }
        }
    }
    // A copy would restore the variables a second time, possibly in the middle of another test.
    LocaleEnvironment(const LocaleEnvironment&) = delete;
    LocaleEnvironment& operator=(const LocaleEnvironment&) = delete;

  private:
    static constexpr const char* names_[] = {"LC_ALL", "LC_NUMERIC", "LC_MESSAGES", "LANG"};
    QByteArray saved_[4];
    bool wasSet_[4] = {};
};

// Only joins the executable's folder and the name; filePath does not check that the file exists.
QString ProgramFolderFile(const char* name) {
    return QDir(QString::fromStdString(Tq::Common::General::GetExecutingPath()))
        .filePath(QString::fromLatin1(name));
}

TEST(ManualFileNameFor, JapaneseCultureOnlyGetsTheJapaneseManual) {
    struct Case {
        const char* culture;
        const char* file;
    };
    // The match is exact: a missing region ("ja"), other letter case ("JA-JP") or an underscore
    // ("ja_JP") all give the English manual, as does an empty name.
    const Case cases[] = {
        {"ja-JP", "Lumora_Manual.pdf"},    {"ja", "Lumora_Manual_en.pdf"},
        {"en-US", "Lumora_Manual_en.pdf"}, {"en", "Lumora_Manual_en.pdf"},
        {"JA-JP", "Lumora_Manual_en.pdf"}, {"ja_JP", "Lumora_Manual_en.pdf"},
        {"C", "Lumora_Manual_en.pdf"},     {"", "Lumora_Manual_en.pdf"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LumoraViewer::ManualFileNameFor(QString::fromLatin1(c.culture)),
                  QString::fromLatin1(c.file))
            << c.culture;
    }
}

// The four locale fields are passed to LocaleEnvironment, where null means unset; culture and file
// are the results expected from them.
struct HelpCase {
    const char* name;
    const char* all;
    const char* numeric;
    const char* messages;
    const char* lang;
    const char* culture;
    const char* file;
};

// Test names show the case name.
void PrintTo(const HelpCase& c, std::ostream* os) {
    *os << c.name;
}

// The culture is the one of numbers and dates: LC_ALL, else LC_NUMERIC, else LANG; never the
// language of messages, and never expanded ("ja" is not "ja-JP").
const HelpCase helpCases[] = {
    {"JapaneseInLang", nullptr, nullptr, nullptr, "ja_JP.UTF-8", "ja-JP", "Lumora_Manual.pdf"},
    {"JapaneseWithoutRegion", nullptr, nullptr, nullptr, "ja", "ja", "Lumora_Manual_en.pdf"},
    {"JapaneseNumbersInEnglish", nullptr, "ja_JP.UTF-8", nullptr, "en_US", "ja-JP",
     "Lumora_Manual.pdf"},
    {"JapaneseMessagesOnly", nullptr, nullptr, "ja_JP.UTF-8", "en_US.UTF-8", "en-US",
     "Lumora_Manual_en.pdf"},
    {"AllOverridesNumbers", "de_DE.UTF-8", "ja_JP.UTF-8", nullptr, "ja_JP.UTF-8", "de-DE",
     "Lumora_Manual_en.pdf"},
    {"JapaneseInAll", "ja_JP.UTF-8", "en_US.UTF-8", nullptr, "en_US.UTF-8", "ja-JP",
     "Lumora_Manual.pdf"},
    {"ModifierDropped", nullptr, nullptr, nullptr, "ja_JP.eucJP@mod", "ja-JP", "Lumora_Manual.pdf"},
    {"EmptyAllCountsAsUnset", "", nullptr, nullptr, "ja_JP.UTF-8", "ja-JP", "Lumora_Manual.pdf"},
    {"PosixLocale", nullptr, nullptr, nullptr, "C", "C", "Lumora_Manual_en.pdf"},
    {"NothingSet", nullptr, nullptr, nullptr, nullptr, "", "Lumora_Manual_en.pdf"},
};

class ViewHelp : public ViewerTest, public ::testing::WithParamInterface<HelpCase> {};

TEST_P(ViewHelp, OpensTheCulturesManualFromTheProgramFolder) {
    const HelpCase& c = GetParam();
    // Must be a named local: it has to outlive the trigger below, and its destructor restores the
    // variables even when an ASSERT returns early.
    const LocaleEnvironment environment(c.all, c.numeric, c.messages, c.lang);
    EXPECT_EQ(LumoraViewer::CurrentCultureName(), QString::fromLatin1(c.culture));
    Find<QAction>("itmViewHelp")->trigger();
    // ASSERT rather than EXPECT, since the next check indexes element 0.
    ASSERT_EQ(prompts.openedDocuments.size(), 1u);
    EXPECT_EQ(prompts.openedDocuments[0], ProgramFolderFile(c.file));
    EXPECT_TRUE(prompts.errors.empty());
}

// The case name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cultures, ViewHelp, ::testing::ValuesIn(helpCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(ViewerTest, MissingManualShowsCode1017WithTheSystemsText) {
    prompts.openDocumentSucceeds = false;
    prompts.openDocumentError = QStringLiteral("No such file or directory");
    Find<QAction>("itmViewHelp")->trigger();
    ASSERT_EQ(prompts.errors.size(), 1u);
    // The system's text right after the code; the manual's place may follow (the build's own
    // manual is there, whatever the prompts say).
    EXPECT_TRUE(prompts.errors[0].text.startsWith(
        QStringLiteral("1017:Failed to open the help file:No such file or directory")))
        << prompts.errors[0].text.toStdString();
    EXPECT_EQ(prompts.errors[0].caption, QStringLiteral("Lumora"));
    EXPECT_EQ(Shown(), nullptr);
}

// With the manual in place but no program that opens it, the message says where it is and how to
// open it by hand.
TEST_F(ViewerTest, ManualWithoutAViewerIsNamedWithItsPath) {
    const QString manual = ProgramFolderFile("Lumora_Manual_en.pdf");
    ASSERT_TRUE(QFileInfo(manual).isFile()) << manual.toStdString();
    // Pins the culture to en-US so that the manual looked for is the English one named above,
    // whatever locale the tests run under.
    const LocaleEnvironment environment(nullptr, nullptr, nullptr, "en_US.UTF-8");
    prompts.openDocumentSucceeds = false;
    prompts.openDocumentError = QStringLiteral("The document viewer \"xdg-open\" could not start");
    Find<QAction>("itmViewHelp")->trigger();
    ASSERT_EQ(prompts.errors.size(), 1u);
    const QString& text = prompts.errors[0].text;
    EXPECT_TRUE(text.startsWith(QStringLiteral("1017:Failed to open the help file:")));
    // The newlines on both sides require the absolute path to stand on a line of its own.
    EXPECT_TRUE(text.contains(QStringLiteral("\n") + QFileInfo(manual).absoluteFilePath() +
                              QStringLiteral("\n")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("web browser"))) << text.toStdString();
}

TEST_F(ViewerTest, CtrlF1AndF1OpenHelpAndAboutShowsTheDialog) {
    viewer->show();
    QApplication::setActiveWindow(viewer.get());
    // Shortcuts are matched against the active window, so the keys are sent only once the window
    // has become active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(viewer.get()));
    QTest::keyClick(viewer.get(), Qt::Key_F1, Qt::ControlModifier);
    EXPECT_EQ(prompts.openedDocuments.size(), 1u);
    QTest::keyClick(viewer.get(), Qt::Key_F1);
    // The count is cumulative: one document from Ctrl+F1 and one more from F1.
    EXPECT_EQ(prompts.openedDocuments.size(), 2u);
    Find<QAction>("itmAboutVersion")->trigger();
    EXPECT_EQ(prompts.aboutShown, 1);
    EXPECT_TRUE(viewer->isVisible());
}

// The two manuals are built beside the program.
TEST(Manuals, ArePdfFilesBesideTheProgramWithAJapaneseFontForJapanese) {
    struct Case {
        const char* file;
        const char* font;
    };
    // The font text is searched for in the raw bytes of the file, so it must stand there
    // uncompressed. The English manual needs just some font descriptor, the Japanese one that
    // particular font.
    for (const Case& c :
         {Case{"Lumora_Manual_en.pdf", "/FontName"}, Case{"Lumora_Manual.pdf", "IPAPGothic"}}) {
        QFile pdf(QStringLiteral(LUMORA_BIN_DIR "/") + QString::fromLatin1(c.file));
        ASSERT_TRUE(pdf.open(QIODevice::ReadOnly)) << c.file;
        const QByteArray bytes = pdf.readAll();
        EXPECT_TRUE(bytes.startsWith("%PDF-")) << c.file;
        EXPECT_TRUE(bytes.contains(c.font)) << c.file;
        EXPECT_GT(bytes.size(), 4000) << c.file;
    }
}

}  // namespace
}  // namespace Tq::Test
