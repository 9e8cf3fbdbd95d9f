#include "libs/widgets/MessageTexts.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTranslator>

#include "config/EnhanceConfig.h"

namespace {

using Tq::Image::TranslatedMessage;

class MessageTextsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(translator_.load(QStringLiteral(LUMORA_BIN_DIR "/translations/lumora_ja.qm")));
        QCoreApplication::installTranslator(&translator_);
    }
    void TearDown() override { QCoreApplication::removeTranslator(&translator_); }

    QTranslator translator_;
};

using Tq::Common::Failure;
using Tq::Common::Reason;

struct Case {
    Failure failure;
    const char* japanese;
};

// Failures as the window gets them: two coded steps chained, the image library's file failure
// with a known and an unknown reason, a name holding the frame's own marks, a step that ran out
// of memory; each from its codes, the window's numbers kept.
TEST_F(MessageTextsTest, EveryPartTranslatedFromItsCode) {
    const Case cases[] = {
        {Failure(Reason::makeIntensityImage).Wrapping(Failure(Reason::constantBrightness)),
         "3:明度画像を作れませんでした:5:すべての画素が同じ明るさです。"},
        {Failure(Reason::cannotRead, {"/p/x.jpg"}).Wrapping(Failure(Reason::noSuchFile)),
         "「/p/x.jpg」を読み込めません: ファイルまたはフォルダーがありません。"},
        {Failure(Reason::cannotWrite, {"/p/y.tif"})
             .Wrapping(Failure::Text("the AV1 encoder failed")),
         "「/p/y.tif」に書き込めません: the AV1 encoder failed。"},
        {Failure(Reason::cannotRead, {"odd\": name.jpg"}).Wrapping(Failure(Reason::fileTruncated)),
         "「odd\": name.jpg」を読み込めません: ファイルが途中で切れています。"},
        {Failure(Reason::loadImageFile).Wrapping(Failure(Reason::outOfMemory)),
         "2:画像ファイルを読み込めませんでした:この画像にはメモリーが足りません。"},
        {Failure::Text("Something the libraries never say."), "Something the libraries never say."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TranslatedMessage(c.failure), QString::fromUtf8(c.japanese));
    }
}

// A coded step without its translation would show English: each one must be translated and
// keep its number.
TEST_F(MessageTextsTest, EveryCodedStepHasItsTranslation) {
    for (const Reason step :
         {Reason::tooSmallImage, Reason::unsupportedPixelFormat, Reason::loadImageFile,
          Reason::makeIntensityImage, Reason::saveImageFile, Reason::constantBrightness,
          Reason::applyEnhanceCurve, Reason::sameFolder, Reason::listFromFolder}) {
        const QString english = QString::fromStdString(Tq::Common::LibraryEnglish(step));
        const QString shown = TranslatedMessage(Failure(step));
        EXPECT_NE(shown, english) << english.toStdString();
        EXPECT_EQ(shown.section(u':', 0, 0), english.section(u':', 0, 0)) << "the code stays";
    }
}

// Without a translator the window shows the library's English, numbers and all.
TEST(MessageTextsWithoutTranslator, EnglishUnchanged) {
    const Failure failure =
        Failure(Reason::makeIntensityImage).Wrapping(Failure(Reason::constantBrightness));
    EXPECT_EQ(TranslatedMessage(failure).toStdString(),
              "3:Failed to make the intensity image:5:The brightness is constant.");
    EXPECT_EQ(TranslatedMessage(failure).toStdString(), Tq::Common::EnglishText(failure));
}

}  // namespace
