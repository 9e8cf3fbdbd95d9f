// A file that crashes the library that decodes it, opened in the window: the failure is shown,
// naming the file, and the photo that was open stays, ready to work on.

#include <gtest/gtest.h>

#include <QFile>
#include <QPushButton>
#include <string>

#include "ViewerTestSupport.h"

namespace Tq::Test {
namespace {

TEST_F(ViewerTest, AFileThatCrashesItsDecoderFailsAndThePhotoStays) {
    const QString photo = WriteRamp(QStringLiteral("photo.png"), 20, 200);
    prompts.openAnswers.push_back(photo);
    Button("btnLoadImageFile")->click();
    ASSERT_NE(Shown(), nullptr);
    const Bitmap before = *Shown();
    for (const char* kept : {"fuzz_heif/heif_assert.avif", "fuzz_raw/libraw_segv.tif"}) {
        SCOPED_TRACE(kept);
        const QString name = QString::fromLatin1(kept).section(QLatin1Char('/'), 1);
        const QString crasher = dir.filePath(name);
        ASSERT_TRUE(
            QFile::copy(QStringLiteral(LUMORA_REGRESSIONS_DIR "/") + QLatin1String(kept), crasher));
        prompts.errors.clear();
        prompts.openAnswers.push_back(crasher);
        Button("btnLoadImageFile")->click();
        ASSERT_EQ(prompts.errors.size(), 1u);
        EXPECT_TRUE(prompts.errors[0].text.contains(crasher))
            << prompts.errors[0].text.toStdString();
        EXPECT_TRUE(
            prompts.errors[0].text.contains(QStringLiteral("the decoder crashed on this file")))
            << prompts.errors[0].text.toStdString();
        ASSERT_NE(Shown(), nullptr);
        EXPECT_TRUE(SamePixels(before, *Shown()));
        EXPECT_TRUE(ExecuteEnabled());
    }
}

}  // namespace
}  // namespace Tq::Test
