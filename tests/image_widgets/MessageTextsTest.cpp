#include "libs/widgets/MessageTexts.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTranslator>

#include "config/EnhanceConfig.h"

namespace {

using Tq::Application::Msg;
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

struct Case {
    const char* english;
    const char* japanese;
};

// Texts as the window gets them: a name put in front, two coded texts chained, the image
// library's frame with a known and an unknown reason, a name holding the frame's own marks.
TEST_F(MessageTextsTest, KnownPiecesTranslatedWhereverTheyStand) {
    const Case cases[] = {
        {"\"a.png\": 3:Failed to make the intensity image:5:The brightness is constant.",
         "\"a.png\": 3:明度画像を作れませんでした:5:すべての画素が同じ明るさです。"},
        {"Cannot read \"/p/x.jpg\": no such file or folder.",
         "「/p/x.jpg」を読み込めません: ファイルまたはフォルダーがありません。"},
        {"Cannot write \"/p/y.tif\": the AV1 encoder failed.",
         "「/p/y.tif」に書き込めません: the AV1 encoder failed。"},
        {"Cannot read \"odd\": name.jpg\": the file is truncated.",
         "「odd\": name.jpg」を読み込めません: ファイルが途中で切れています。"},
        {"2:Failed to load the image file:Not enough memory for this image.",
         "2:画像ファイルを読み込めませんでした:この画像にはメモリーが足りません。"},
        {"Something the libraries never say.", "Something the libraries never say."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TranslatedMessage(QString::fromUtf8(c.english)), QString::fromUtf8(c.japanese));
    }
}

// A coded text changed in the engine without its translation would show English: each one of
// the table must be found and translated.
TEST_F(MessageTextsTest, EveryCodedTextHasItsTranslation) {
    for (const char* coded :
         {Msg::rerrTooSmallImage, Msg::rerrNotSupportedPixelFormat, Msg::rerrLoadImageFile,
          Msg::rerrMakeIntensityImage, Msg::rerrSaveAsImageFile, Msg::rerrConstantBrightnessImage,
          Msg::rerrApplyEnhanceCurve, Msg::rerrSameDirectory, Msg::rerrGetFiles}) {
        const QString english = QString::fromUtf8(coded);
        const QString shown = TranslatedMessage(english);
        EXPECT_NE(shown, english) << coded;
        EXPECT_EQ(shown.section(u':', 0, 0), english.section(u':', 0, 0)) << "the code stays";
    }
}

TEST(MessageTextsWithoutTranslator, EnglishUnchanged) {
    const QString text = QStringLiteral("Cannot read \"/p/x.jpg\": no such file or folder.");
    EXPECT_EQ(TranslatedMessage(text), text);
}

}  // namespace
