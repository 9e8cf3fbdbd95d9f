/*
 * Runs SaveAsImageFile with RecordingPrompts standing in for the dialogs. A test queues the answer
 * of the save dialog, a path and the index of the chosen format, makes the call, then looks at the
 * recorded errors and at the files on disk. An empty path stands for a cancelled dialog. The table
 * checks which name and format follow from the typed name and the filter; the other tests cover
 * the proposed name, cancelling, a failing write, a completed name that meets an existing file,
 * and an empty image.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QWidget>

#include "libs/image/Variety.h"
#include "libs/widgets/VarietyDialogs.h"
#include "tests/support/RecordingPrompts.h"

namespace {

using Tq::Image::SaveAsImageFile;
using Tq::Raster::Bitmap;
using Tq::Raster::PixelFormat;
using Tq::Test::RecordingPrompts;

Bitmap SmallPhoto() {
    Bitmap bmp(8, 6, PixelFormat::Format24bppRgb);
    for (int y = 0; y < bmp.Height(); ++y) {
        // Rows start Stride() bytes apart, which need not equal three times the width.
        uint8_t* row = bmp.Bits() + y * bmp.Stride();
        for (int x = 0; x < bmp.Width(); ++x) {
            // The largest values are 20 * 7 = 140 here and 30 * 5 = 150 below, so neither gradient
            // wraps around in a byte.
            row[3 * x] = static_cast<uint8_t>(20 * x);
            row[3 * x + 1] = static_cast<uint8_t>(30 * y);
            row[3 * x + 2] = 200;
        }
    }
    return bmp;
}

// Returns up to four bytes. A file that cannot be opened gives an empty array, which starts with
// none of the expected signatures and so fails the check.
QByteArray Head(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.read(4) : QByteArray();
}

// filter counts from 0 in the order the formats are offered, so 1 is PNG and 4 is BMP. An empty
// magic marks the TIFF case, whose file may start in two ways.
struct SaveCase {
    const char* name;
    const char* typed;  // what the user typed in the dialog
    int filter;         // the format chosen in the dialog
    const char* written;
    QByteArray magic;
};

// Test names show the case name.
void PrintTo(const SaveCase& c, std::ostream* os) {
    *os << c.name;
}

// A known typed extension beats the filter: "Result.TIFF" becomes a TIFF although filter 0 is
// JPEG. An unknown one is kept as part of the name, so "my.photo" with filter 4 becomes
// "my.photo.bmp". Filter 9 lies beyond the eight formats and falls back to JPEG.
const SaveCase saveCases[] = {
    {"bareNameGetsChosenExtension", "result", 1, "result.png", QByteArray("\x89PNG", 4)},
    {"typedExtensionWins", "result.jpg", 1, "result.jpg", QByteArray("\xFF\xD8\xFF", 3)},
    {"typedLongExtensionAnyCase", "Result.TIFF", 0, "Result.TIFF", QByteArray()},
    {"typedJpeExtension", "result.jpe", 1, "result.jpe", QByteArray("\xFF\xD8\xFF", 3)},
    {"typedJpegExtension", "result.jpeg", 3, "result.jpeg", QByteArray("\xFF\xD8\xFF", 3)},
    {"unknownExtensionKept", "my.photo", 4, "my.photo.bmp", QByteArray("BM", 2)},
    {"gif", "anim", 2, "anim.gif", QByteArray("GIF8", 4)},
    {"webp", "web", 5, "web.webp", QByteArray("RIFF", 4)},
    {"typedJpegXlExtensionWins", "pic.jxl", 1, "pic.jxl", QByteArray("\xFF\x0A", 2)},
    {"filterOutOfRangeMeansJpeg", "x", 9, "x.jpg", QByteArray("\xFF\xD8\xFF", 3)},
};

class SaveFlow : public ::testing::TestWithParam<SaveCase> {
  protected:
    // GoogleTest builds a new fixture for each case, so the folder starts empty and the count of
    // files below can be exact.
    QTemporaryDir dir;
    RecordingPrompts prompts;
};

TEST_P(SaveFlow, WritesTheChosenFormatUnderTheFinalName) {
    const SaveCase& c = GetParam();
    ASSERT_TRUE(dir.isValid());
    prompts.saveAnswers.push_back({dir.filePath(QString::fromLatin1(c.typed)), c.filter});
    const Bitmap photo = SmallPhoto();
    SaveAsImageFile("photo", photo, prompts, nullptr);

    EXPECT_TRUE(prompts.errors.empty())
        << (prompts.errors.empty() ? "" : prompts.errors.front().text.toStdString());
    const QString written = dir.filePath(QString::fromLatin1(c.written));
    ASSERT_TRUE(QFileInfo::exists(written)) << c.written;
    // Rules out a second file, such as one under the name as typed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
    if (c.magic.isEmpty()) {
        const QByteArray head = Head(written);
        // TIFF files begin with II or MM depending on their byte order. The length is passed
        // because the signature contains a zero byte, at which a plain C string would end.
        EXPECT_TRUE(head == QByteArray("II*\0", 4) || head == QByteArray("MM\0*", 4));
    } else {
        EXPECT_TRUE(Head(written).startsWith(c.magic));
    }
    // Loading the file again shows that it is a whole image and not just a right header. Only the
    // size is compared, since formats such as JPEG do not keep exact pixel values.
    const Bitmap back = Tq::Image::Variety::LoadImageFile(written.toStdString());
    EXPECT_EQ(back.Width(), photo.Width());
    EXPECT_EQ(back.Height(), photo.Height());
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveFlow, ::testing::ValuesIn(saveCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(SaveAsImageFile, ProposesTheNameAndOffersEveryFormatInOrder) {
    RecordingPrompts prompts;
    prompts.saveAnswers.push_back({QString(), 0});  // cancelled
    SaveAsImageFile("holiday.2024", SmallPhoto(), prompts, nullptr);
    // The dot does not make "2024" an extension to be cut off.
    EXPECT_EQ(prompts.lastProposedName, QStringLiteral("holiday.2024"));
    // Each format's filter also shows its other usual extensions, its own name first.
    EXPECT_EQ(prompts.lastSaveFilters,
              QStringList({"JPEG (*.jpg *.jpeg *.jpe)", "PNG (*.png)", "GIF (*.gif)",
                           "TIFF (*.tif *.tiff)", "BMP (*.bmp)", "WebP (*.webp)", "AVIF (*.avif)",
                           "JPEG XL (*.jxl)"}));
    EXPECT_TRUE(prompts.errors.empty());
}

TEST(SaveAsImageFile, CancelWritesNothing) {
    QTemporaryDir dir;
    RecordingPrompts prompts;
    prompts.saveAnswers.push_back({QString(), 1});
    const QString before = QDir::currentPath();
    // Makes the empty folder the current one, so that a file written under a bare relative name
    // would land where the check looks.
    QDir::setCurrent(dir.path());
    SaveAsImageFile("photo", SmallPhoto(), prompts, nullptr);
    QDir::setCurrent(before);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(prompts.errors.empty());
}

TEST(SaveAsImageFile, FailureIsShownCaptionedWithTheWindowTitle) {
    QTemporaryDir dir;
    QWidget window;
    window.setWindowTitle(QStringLiteral("Lumora"));
    RecordingPrompts prompts;
    // The parent folder does not exist, so the write has to fail.
    const QString target = dir.filePath(QStringLiteral("no-such-folder/result.png"));
    prompts.saveAnswers.push_back({target, 1});
    // The failure must arrive as a recorded error and not as an exception, which would pass into
    // the calling window code.
    EXPECT_NO_THROW(SaveAsImageFile("photo", SmallPhoto(), prompts, &window));
    ASSERT_EQ(prompts.errors.size(), 1u);
    EXPECT_EQ(prompts.errors[0].caption, QStringLiteral("Lumora"));
    EXPECT_TRUE(prompts.errors[0].text.contains(QStringLiteral("result.png")))
        << prompts.errors[0].text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(target));
}

// "holiday.2024" confirmed in the dialog becomes "holiday.2024.jpg": when that is the original
// photo, nobody was asked whether to replace it, so it must survive.
TEST(SaveAsImageFile, CompletedNameNeverReplacesAnUnconfirmedFile) {
    QTemporaryDir dir;
    const QString original = dir.filePath(QStringLiteral("holiday.2024.jpg"));
    {
        // The inner block closes the file, so its content is on disk before the save runs.
        QFile f(original);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the original photo");
    }
    RecordingPrompts prompts;
    prompts.saveAnswers.push_back({dir.filePath(QStringLiteral("holiday.2024")), 0});
    SaveAsImageFile("holiday.2024", SmallPhoto(), prompts, nullptr);
    ASSERT_EQ(prompts.errors.size(), 1u);
    EXPECT_EQ(prompts.errors[0].text,
              QString::fromUtf8(Tq::Image::alreadyExistsText).arg(original));
    QFile f(original);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("the original photo"));
    // Hidden files are counted too, so a temporary file left beside the photo would be noticed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(SaveAsImageFile, NothingToSaveIsToldWithoutADialog) {
    RecordingPrompts prompts;  // no save answer queued: a dialog would fail the test
    SaveAsImageFile("photo", Bitmap(), prompts, nullptr);
    ASSERT_EQ(prompts.errors.size(), 1u);
    EXPECT_EQ(prompts.errors[0].text, QString::fromUtf8(Tq::Image::noImageToSaveText));
    // There is no parent window here to take a title from, yet the box still carries the program's
    // name.
    EXPECT_EQ(prompts.errors[0].caption, QStringLiteral("Lumora"));
}

}  // namespace
