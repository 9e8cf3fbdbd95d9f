// Writes are atomic: a file appears whole or not at all, an existing file is replaced whole and
// only on success, and a failure leaves no temporary behind.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <ostream>
#include <random>
#include <string>

#include "ImageTestSupport.h"
#include "libs/common/TqException.h"
#include "libs/image/Variety.h"

namespace Tq::Image::Test {
namespace {

using Tq::Common::TqException;

// The types that the replacement and failure tests run through, each in a scratch folder of its
// own, so that a folder's listing shows what one save left behind.
const ImageFileType kTypes[] = {ImageFileType::jpg, ImageFileType::png, ImageFileType::gif,
                                ImageFileType::tif, ImageFileType::bmp};

// Pixels that no format compresses much: every output is tens of kilobytes.
Bitmap Noise(int32_t w, int32_t h) {
    // The fixed seed makes every run encode the same pixels; the lambda holds the generator by
    // reference, so each call draws a new colour.
    std::mt19937 random(11);
    return MakeImage(w, h, PixelFormat::Format24bppRgb,
                     [&](int32_t, int32_t) { return 0xFF000000u | (random() & 0xFFFFFF); });
}

std::string Name(ImageFileType type) {
    return "photo." + std::string(ImageFileTypeName(type));
}

// The TqException text of a call, or "" when it does not throw.
template <class F>
std::string FailureOf(F&& call) {
    try {
        call();
    } catch (const TqException& e) {
        return e.what();
    }
    return "";
}

// Saves the image once into an empty folder and once over an old file; both outputs must match
// byte for byte, so the encoders must give the same bytes for the same pixels.
TEST(AtomicWrite, ExistingFileIsReplacedWholeAndKeepsItsPermissions) {
    const Bitmap image = Gradient(40, 30, PixelFormat::Format24bppRgb);
    for (const ImageFileType type : kTypes) {
        SCOPED_TRACE(Name(type));
        ScratchDir fresh;
        Variety::SaveAsImageFile(fresh / Name(type), type, image);
        ScratchDir dir;
        const std::string path = dir / Name(type);
        // A longer old file: no byte of it may remain after the new one's end.
        WriteBytes(path, Bytes(500000, 0xAB));
        // A file newly created under the common umask 022 would get 0644, and one from mkstemp
        // 0600, so finding 0640 afterwards shows that the old file's mode was carried over.
        ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
        Variety::SaveAsImageFile(path, type, image);
        EXPECT_EQ(ReadBytes(path), ReadBytes(fresh / Name(type)));
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u);
        EXPECT_EQ(dir.List(), std::vector<std::string>{Name(type)});
    }
}

// The file system refuses the data part way (the file-size limit stands in for a full disk):
// the old file stays as it was and no temporary is left.
TEST(AtomicWrite, FailureMidWriteKeepsTheOldFileAndLeavesNoTemporary) {
    // The raw pixels take 256 * 256 * 3 = 196608 bytes, so even a compressed output runs well past
    // the 4096-byte limit set below.
    const Bitmap image = Noise(256, 256);
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default; with the signal
    // ignored, the write fails with EFBIG and the save can report it.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    for (const ImageFileType type : kTypes) {
        SCOPED_TRACE(Name(type));
        ScratchDir dir;
        const std::string path = dir / Name(type);
        const Bytes old = {'o', 'l', 'd'};
        WriteBytes(path, old);
        // Lowers just the soft limit: the hard limit stays, so a process without privileges may
        // raise the soft one again after the save.
        struct rlimit limited = saved;
        limited.rlim_cur = 4096;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        const std::string message = FailureOf([&] { Variety::SaveAsImageFile(path, type, image); });
        // The limit holds for the whole process, so it is lifted before the checks, whose output
        // may go to a log file already longer than 4096 bytes.
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
        // With position 0, rfind can match just at the start, so this tests the prefix; the reason
        // after the colon is left open.
        EXPECT_EQ(message.rfind("Cannot write \"" + path + "\": ", 0), 0u) << message;
        EXPECT_EQ(ReadBytes(path), old);
        EXPECT_EQ(dir.List(), std::vector<std::string>{Name(type)});
    }
    std::signal(SIGXFSZ, previousHandler);
}

TEST(AtomicWrite, ReadOnlyFolderKeepsTheOldFile) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "running as root, which writes into any folder whatever its permissions";
    }
    ScratchDir dir;
    const std::string path = dir / "photo.png";
    WriteBytes(path, {'o', 'l', 'd'});
    // Creating or renaming a file needs write permission on its folder, not on the file. The old
    // file's own mode is untouched, so a save that overwrote it in place would succeed and fail
    // this test.
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0555), 0);
    const std::string message = FailureOf([&] {
        Variety::SaveAsImageFile(path, ImageFileType::png,
                                 Gradient(8, 8, PixelFormat::Format24bppRgb));
    });
    // Write permission returns before the checks so that the folder's content can be deleted
    // again.
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    EXPECT_EQ(message, "Cannot write \"" + path + "\": permission denied.");
    EXPECT_EQ(ReadBytes(path), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(dir.List(), std::vector<std::string>{"photo.png"});
}

TEST(AtomicWrite, UnusableTargetsAreRefused) {
    ScratchDir dir;
    const Bitmap image = Gradient(8, 8, PixelFormat::Format24bppRgb);
    const std::string missing = dir / "absent/photo.jpg";
    EXPECT_EQ(FailureOf([&] { Variety::SaveAsImageFile(missing, ImageFileType::jpg, image); }),
              "Cannot write \"" + missing + "\": its folder does not exist.");
    const std::string folder = dir / "x.jpg";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    EXPECT_EQ(FailureOf([&] { Variety::SaveAsImageFile(folder, ImageFileType::jpg, image); }),
              "Cannot write \"" + folder + "\": a folder of that name exists.");
    EXPECT_EQ(dir.List(), std::vector<std::string>{"x.jpg"});
}

struct Refused {
    const char* name;
    ImageFileType type;
    // A factory instead of a Bitmap, so the images are built when a test runs and not while the
    // static table is initialised.
    std::function<Bitmap()> image;
    SaveOptions options;
    const char* reason;
    // Test names and failure output show the row's name, not its bytes.
    friend void PrintTo(const Refused& c, std::ostream* os) { *os << c.name; }
};

// The numeric rows sit right at the limits: quality 0 and 101 around 1 to 100, and a width of
// 65536, one above 65535, with a height of 1 to keep the bitmap small.
const Refused kRefused[] = {
    {"unknown_type",
     static_cast<ImageFileType>(8),
     [] { return Gradient(8, 8, PixelFormat::Format24bppRgb); },
     {},
     "the file type 8 is unknown"},
    {"negative_type",
     static_cast<ImageFileType>(-1),
     [] { return Gradient(8, 8, PixelFormat::Format24bppRgb); },
     {},
     "the file type -1 is unknown"},
    {"null_image", ImageFileType::png, [] { return Bitmap(); }, {}, "the image is empty"},
    {"unwritable_pixel_format",
     ImageFileType::png,
     [] { return Bitmap(8, 8, PixelFormat::Format16bppRgb565); },
     {},
     "the image's pixel format cannot be written"},
    {"jpeg_quality_0", ImageFileType::jpg,
     [] { return Gradient(8, 8, PixelFormat::Format24bppRgb); }, SaveOptions{0},
     "the JPEG quality 0 is outside 1 to 100"},
    {"jpeg_quality_101", ImageFileType::jpg,
     [] { return Gradient(8, 8, PixelFormat::Format24bppRgb); }, SaveOptions{101},
     "the JPEG quality 101 is outside 1 to 100"},
    {"gif_wider_than_65535",
     ImageFileType::gif,
     [] { return Bitmap(65536, 1, PixelFormat::Format24bppRgb); },
     {},
     "the image is too large for GIF (at most 65535 pixels per side)"},
};

class RefusedSaveTest : public ::testing::TestWithParam<Refused> {};

// The folder starts empty, so an empty list afterwards rules out both the target and a leftover
// temporary.
TEST_P(RefusedSaveTest, NothingIsWritten) {
    const Refused& c = GetParam();
    ScratchDir dir;
    const std::string path = dir / "out";
    const Bitmap image = c.image();
    EXPECT_EQ(FailureOf([&] { Variety::SaveAsImageFile(path, c.type, image, c.options); }),
              "Cannot write \"" + path + "\": " + c.reason + ".");
    EXPECT_TRUE(dir.List().empty());
}

INSTANTIATE_TEST_SUITE_P(Arguments, RefusedSaveTest, ::testing::ValuesIn(kRefused),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace Tq::Image::Test
