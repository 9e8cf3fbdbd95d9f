#include <gtest/gtest.h>

#include <ostream>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTest>

#include "ViewerTestSupport.h"
#include "libs/common/General.h"

namespace Tq::Test {
namespace {

// Sets the culture for one test and puts the previous one back.
class CultureScope {
  public:
    explicit CultureScope(const QLocale& culture) : previous_(QLocale()) {
        QLocale::setDefault(culture);
    }
    ~CultureScope() { QLocale::setDefault(previous_); }

  private:
    QLocale previous_;
};

QString ProgramFolderFile(const char* name) {
    return QDir(QString::fromStdString(Tq::Common::General::GetExecutingPath()))
        .filePath(QString::fromLatin1(name));
}

TEST(ManualFileNameFor, JapaneseCultureOnlyGetsTheJapaneseManual) {
    struct Case {
        const char* culture;
        const char* file;
    };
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

struct HelpCase {
    const char* name;
    QLocale culture;
    const char* file;
};

// Test names show the case name.
void PrintTo(const HelpCase& c, std::ostream* os) {
    *os << c.name;
}

const HelpCase helpCases[] = {
    {"japanese", QLocale(QLocale::Japanese, QLocale::Japan), "Lumora_Manual.pdf"},
    {"english", QLocale(QLocale::English, QLocale::UnitedStates), "Lumora_Manual_en.pdf"},
    {"german", QLocale(QLocale::German, QLocale::Germany), "Lumora_Manual_en.pdf"},
};

class ViewHelp : public ViewerTest, public ::testing::WithParamInterface<HelpCase> {};

TEST_P(ViewHelp, OpensTheCulturesManualFromTheProgramFolder) {
    const CultureScope scope(GetParam().culture);
    Find<QAction>("itmViewHelp")->trigger();
    ASSERT_EQ(prompts.openedDocuments.size(), 1u);
    EXPECT_EQ(prompts.openedDocuments[0], ProgramFolderFile(GetParam().file));
    EXPECT_TRUE(prompts.errors.empty());
}

INSTANTIATE_TEST_SUITE_P(Cultures, ViewHelp, ::testing::ValuesIn(helpCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(ViewerTest, CultureNameUsesAHyphen) {
    const CultureScope scope(QLocale(QLocale::Japanese, QLocale::Japan));
    EXPECT_EQ(LumoraViewer::CurrentCultureName(), QStringLiteral("ja-JP"));
}

TEST_F(ViewerTest, MissingManualShowsCode1017WithTheSystemsText) {
    prompts.openDocumentSucceeds = false;
    prompts.openDocumentError = QStringLiteral("No such file or directory");
    Find<QAction>("itmViewHelp")->trigger();
    ASSERT_EQ(prompts.errors.size(), 1u);
    EXPECT_EQ(prompts.errors[0].text,
              QStringLiteral("1017:Failed to open the help file:No such file or directory"));
    EXPECT_EQ(prompts.errors[0].caption, QStringLiteral("Lumora"));
    EXPECT_EQ(Shown(), nullptr);
}

TEST_F(ViewerTest, CtrlF1OpensHelpAndAboutShowsTheDialog) {
    viewer->show();
    QApplication::setActiveWindow(viewer.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(viewer.get()));
    QTest::keyClick(viewer.get(), Qt::Key_F1, Qt::ControlModifier);
    EXPECT_EQ(prompts.openedDocuments.size(), 1u);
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
