// TIFF and BMP come from the lumora_image_qt module, loaded on first use. Here the module is
// looked for where it is not: every TIFF and BMP read or write must fail with an error naming
// the file and the missing support, leave no file behind, and JPEG and PNG must work as ever.
// A binary of its own, since the module is loaded (or not) once per process.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ImageTestSupport.h"
#include "libs/common/TqException.h"
#include "libs/image/QtModule.h"
#include "libs/image/Variety.h"

namespace Tq::Image::Test {
namespace {

using ::testing::HasSubstr;
using Tq::Common::TqException;

class MissingModule : public ::testing::Test {
  protected:
    void SetUp() override {
        Detail::SetQtModuleFileForTesting(dir_ / "no-such-folder/liblumora_image_qt.so");
    }

    // The TqException text of `call`, or "" when it does not throw.
    template <class Call>
    static std::string ErrorOf(Call&& call) {
        try {
            call();
        } catch (const TqException& error) {
            return error.what();
        }
        return "";
    }

    ScratchDir dir_;
};

struct Case {
    const char* name;
    Bytes head;  // enough for the file to be told by its magic number
    ImageFileType type;
};

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases{
        {"little.tif", {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0}, ImageFileType::tif},
        {"big.tif", {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0, 0, 0}, ImageFileType::tif},
        {"bigtiff.tif", {'I', 'I', 43, 0, 8, 0, 0, 0, 16, 0, 0, 0}, ImageFileType::tif},
        {"picture.bmp", {'B', 'M', 54, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0}, ImageFileType::bmp},
    };
    return cases;
}

TEST_F(MissingModule, ReadingTiffOrBmpSaysSupportIsMissing) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_ / c.name;
        WriteBytes(path, c.head);
        const std::string error = ErrorOf([&] { Variety::LoadImageFile(path); });
        EXPECT_THAT(error, HasSubstr("Cannot read \"" + path + "\": "));
        EXPECT_THAT(error, HasSubstr("TIFF and BMP support is missing"));
        EXPECT_THAT(error, HasSubstr("liblumora_image_qt.so"));
        EXPECT_EQ(ReadBytes(path), c.head);
    }
}

TEST_F(MissingModule, WritingTiffOrBmpSaysSupportIsMissingAndKeepsTheOldFile) {
    const Bitmap image = Gradient(8, 6, PixelFormat::Format24bppRgb);
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_ / (std::string("out-") + c.name);
        const Bytes old{'o', 'l', 'd'};
        WriteBytes(path, old);
        const std::string error = ErrorOf([&] { Variety::SaveAsImageFile(path, c.type, image); });
        EXPECT_THAT(error, HasSubstr("Cannot write \"" + path + "\": "));
        EXPECT_THAT(error, HasSubstr("TIFF and BMP support is missing"));
        EXPECT_EQ(ReadBytes(path), old);
    }
    // No temporary is left beside the files.
    for (const std::string& name : dir_.List()) {
        EXPECT_THAT(name, ::testing::Not(HasSubstr("lumora-tmp")));
    }
}

TEST_F(MissingModule, JpegPngAndGifStillWork) {
    const Bitmap image = Blocks(16, 12, PixelFormat::Format24bppRgb);
    for (const ImageFileType type : {ImageFileType::jpg, ImageFileType::png, ImageFileType::gif}) {
        SCOPED_TRACE(static_cast<int>(type));
        const std::string path = dir_ / ("image" + std::to_string(static_cast<int>(type)));
        ASSERT_EQ(ErrorOf([&] { Variety::SaveAsImageFile(path, type, image); }), "");
        const Bitmap back = Variety::LoadImageFile(path);
        EXPECT_EQ(back.Width(), 16);
        EXPECT_EQ(back.Height(), 12);
    }
}

}  // namespace
}  // namespace Tq::Image::Test
