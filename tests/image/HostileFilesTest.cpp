// Files that are cut, lie about their size, or are not files at all: each is refused at once
// with a TqException that names the file and says what is wrong; nothing hangs; the inputs are
// never changed.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <zlib.h>

#include <fcntl.h>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <thread>

#include "ImageTestSupport.h"
#include "libs/common/TqException.h"
#include "libs/image/Variety.h"

namespace Tq::Image::Test {
namespace {

using Tq::Common::TqException;

// Both products stay below 256 (95 * 2 = 190 and 63 * 3 = 189), so no channel spills into the next
// one when they are shifted together. JpegClaiming depends on the default, non-progressive form,
// because it looks for a baseline frame header.
Bytes SmallJpeg(bool progressive = false) {
    JpegFixture s;
    s.width = 96;
    s.height = 64;
    s.progressive = progressive;
    s.colour = [](int32_t x, int32_t y) {
        return static_cast<uint32_t>(x * 2) << 16 | static_cast<uint32_t>(y * 3) << 8 |
               static_cast<uint32_t>((x * y) % 256);
    };
    return MakeJpeg(s);
}

// Gives each pixel the same three values as SmallJpeg, but as separate samples in red, green, blue
// order, which is how MakePng takes them.
Bytes SmallPng() {
    PngFixture s;
    s.width = 96;
    s.height = 64;
    s.samples = [](int32_t x, int32_t y) {
        return std::vector<uint16_t>{static_cast<uint16_t>(x * 2), static_cast<uint16_t>(y * 3),
                                     static_cast<uint16_t>((x * y) % 256)};
    };
    return MakePng(s);
}

// Works on its own copy, so the caller's full file stays whole for computing sizes or for more
// cuts. `keep` must not exceed the size: resize would then pad with zeros instead of cutting.
Bytes Cut(Bytes bytes, std::size_t keep) {
    bytes.resize(keep);
    return bytes;
}

// The C++ standard fixes the output of mt19937, so a seed gives the same noise on every platform
// and the message expected for it stays the same. `size` includes the prefix: 4096 with a 4-byte
// prefix means 4092 random bytes.
Bytes Random(std::size_t size, uint32_t seed, std::string_view prefix = {}) {
    std::mt19937 random(seed);
    Bytes bytes(prefix.begin(), prefix.end());
    while (bytes.size() < size) {
        bytes.push_back(static_cast<uint8_t>(random()));
    }
    return bytes;
}

// A baseline JPEG whose frame header claims `width` x `height`.
Bytes JpegClaiming(uint16_t width, uint16_t height) {
    Bytes bytes = SmallJpeg();
    // Starts after the two-byte start marker and looks for FF C0. From there two bytes of length
    // and one of precision come first, then the height at +5 and the width at +7, high byte first:
    // 65000 is written as FD E8. The bound keeps the last write, at i + 8, inside the data.
    for (std::size_t i = 2; i + 9 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
            bytes[i + 5] = static_cast<uint8_t>(height >> 8);
            bytes[i + 6] = static_cast<uint8_t>(height);
            bytes[i + 7] = static_cast<uint8_t>(width >> 8);
            bytes[i + 8] = static_cast<uint8_t>(width);
            return bytes;
        }
    }
    // ADD_FAILURE marks the test as failed but lets the function go on, which a function returning
    // a value needs; the bytes then go back unpatched.
    ADD_FAILURE() << "no baseline frame header";
    return bytes;
}

// A well-formed PNG header claiming `width` x `height` RGB pixels, a scrap of data and the end.
Bytes PngClaiming(uint32_t width, uint32_t height) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    PutBe32(ihdr, width);
    PutBe32(ihdr, height);
    // Eight bits per sample, colour type 2 (RGB), then the standard compression and filter methods
    // and no interlacing. PngChunk adds a correct CRC, so a checksum error cannot be the reason
    // for refusing the header.
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    PngChunk(out, "IHDR", ihdr);
    // A complete zlib stream that inflates to nothing: two header bytes, an empty final block, and
    // 1 as the checksum of no data.
    PngChunk(out, "IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
    PngChunk(out, "IEND", {});
    return out;
}

// GIF stores sizes low byte first. The screen and its single frame claim the same size, and the
// flag byte 0x80 announces a global table of two colours, the smallest GIF allows.
Bytes GifClaiming(uint16_t width, uint16_t height) {
    Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
    out.insert(out.end(),
               {static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8),
                static_cast<uint8_t>(height), static_cast<uint8_t>(height >> 8), 0x80, 0, 0});
    out.insert(out.end(), {0, 0, 0, 255, 255, 255});  // two-colour table
    out.insert(out.end(),
               {0x2C, 0, 0, 0, 0, static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8),
                static_cast<uint8_t>(height), static_cast<uint8_t>(height >> 8), 0});
    // Codes start at 3 bits, lowest bit first, so 4C 01 reads as 4 (clear), 1 (one pixel) and 5
    // (end). A zero closes the data blocks and 3B ends the file: one pixel stands behind whatever
    // size is claimed.
    out.insert(out.end(), {2, 2, 0x4C, 0x01, 0, 0x3B});
    return out;
}

Bytes BmpClaiming(int32_t width, int32_t height) {
    Bytes out = {'B', 'M'};
    auto le32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
    };
    // The 118 bytes stated here are what gets written: 14 of file header, 40 of info header and 64
    // of filler. It is the width and height that promise far more.
    le32(54 + 64);  // file size (a lie too)
    le32(0);
    le32(54);
    le32(40);
    le32(static_cast<uint32_t>(width));
    le32(static_cast<uint32_t>(height));
    // One colour plane and 24 bits per pixel, both as 16-bit numbers; the zero after them means
    // uncompressed.
    out.insert(out.end(), {1, 0, 24, 0});
    le32(0);
    le32(0);
    le32(2835);
    le32(2835);
    le32(0);
    le32(0);
    out.resize(out.size() + 64, 0x55);
    return out;
}

Bytes TiffClaiming(uint32_t width, uint32_t height) {
    // Little-endian TIFF, one IFD: 8-bit RGB, one strip of 64 bytes.
    Bytes out = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto le16 = [&](uint32_t v) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto le32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
    };
    // Writes one 12-byte directory entry. Type 3 is a 16-bit number, which fills the first half of
    // the four-byte value field and leaves the rest zero; the other type used here, 4, fills the
    // whole field.
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        le16(tag);
        le16(type);
        le32(count);
        if (type == 3) {
            le16(value);
            le16(0);
        } else {
            le32(value);
        }
    };
    constexpr uint32_t kEntries = 8;
    // The strip follows the 8-byte header, the 2-byte count, 8 entries of 12 bytes and the 4-byte
    // link to a next directory: 8 + 2 + 96 + 4 = 110. A new entry must raise kEntries too, or both
    // the count and this offset go wrong.
    const uint32_t dataAt = 8 + 2 + kEntries * 12 + 4;
    le16(kEntries);
    // TIFF wants the entries in ascending order of tag. No rows-per-strip entry is given, which by
    // default puts all the claimed rows into the one strip of 64 bytes.
    entry(256, 4, 1, width);
    entry(257, 4, 1, height);
    entry(258, 3, 1, 8);
    entry(259, 3, 1, 1);
    entry(262, 3, 1, 2);
    entry(273, 4, 1, dataAt);
    entry(277, 3, 1, 3);
    entry(279, 4, 1, 64);
    le32(0);
    out.resize(out.size() + 64, 0x55);
    return out;
}

// One row of the table that drives HostileFileTest. `make` is run inside the test rather than when
// the table is built, so each input is created in that test's own scratch folder.
struct Hostile {
    const char* name;
    // Creates the input in `dir` and returns its path.
    std::function<std::string(const ScratchDir& dir)> make;
    const char* reason;  // part of the message
    // Test names and failure output show the row's name, not its bytes.
    friend void PrintTo(const Hostile& c, std::ostream* os) { *os << c.name; }
};

std::string Write(const ScratchDir& dir, const char* name, const Bytes& bytes) {
    const std::string path = dir / name;
    WriteBytes(path, bytes);
    return path;
}

// To add a case, add a row with a unique name. The reason is searched for as a substring, so a row
// that gives just "TIFF" or "PNG" leaves the rest of the wording open.
const Hostile kHostile[] = {
    {"truncated_jpeg",
     [](const ScratchDir& d) {
         return Write(d, "cut.jpg", Cut(SmallJpeg(), SmallJpeg().size() / 2));
     },
     "the file is truncated"},
    {"truncated_progressive_jpeg",
     [](const ScratchDir& d) {
         // A progressive JPEG stores the picture as several scans, coarse ones first, so 70 % of
         // the file may already give a complete but rough picture. It has to be refused all the
         // same.
         const Bytes full = SmallJpeg(true);
         return Write(d, "cut.jpg", Cut(full, full.size() * 7 / 10));
     },
     "the file is truncated"},
    {"jpeg_cut_in_header",
     [](const ScratchDir& d) { return Write(d, "head.jpg", Cut(SmallJpeg(), 40)); },
     "the file is truncated"},
    {"truncated_png",
     [](const ScratchDir& d) {
         return Write(d, "cut.png", Cut(SmallPng(), SmallPng().size() / 2));
     },
     "the file is truncated"},
    {"png_without_end_chunk",
     [](const ScratchDir& d) {
         // The last 12 bytes are the whole end chunk: 4 of length, 4 of type, no data and 4 of
         // CRC. All the pixel data is still there, and yet the file must be refused.
         return Write(d, "noend.png", Cut(SmallPng(), SmallPng().size() - 12));
     },
     "the file is truncated"},
    {"png_cut_in_header",
     [](const ScratchDir& d) { return Write(d, "head.png", Cut(SmallPng(), 20)); },
     "the file is truncated"},
    {"truncated_gif",
     [](const ScratchDir& d) {
         std::vector<uint8_t> indices(64 * 64);
         for (std::size_t i = 0; i < indices.size(); ++i) {
             // Each index is 138 further on than the last, modulo 251: 0, 138, 25 and so on. With
             // no runs of equal pixels the image data does not shrink to a few bytes.
             indices[i] = static_cast<uint8_t>((i * 7919) % 251);
         }
         std::vector<uint32_t> palette(256);
         for (uint32_t i = 0; i < 256; ++i) {
             // The low byte is i * 5 modulo 256, which differs for all 256 values, so no two
             // colours are equal. Large i carry past 24 bits; MakeGif drops that part.
             palette[i] = i * 0x010305;
         }
         const Bytes full = MakeGif(64, 64, palette, indices);
         return Write(d, "cut.gif", Cut(full, full.size() / 2));
     },
     "the file is truncated"},
    {"truncated_bmp",
     [](const ScratchDir& d) {
         const Bitmap image = Gradient(40, 30, PixelFormat::Format24bppRgb);
         // The library's own writer produces the complete file, which is read back and deleted, so
         // that the cut copy is the one file left in the folder when the load starts.
         Variety::SaveAsImageFile(d / "full.bmp", ImageFileType::bmp, image);
         const Bytes full = ReadBytes(d / "full.bmp");
         ::unlink((d / "full.bmp").c_str());
         return Write(d, "cut.bmp", Cut(full, full.size() * 3 / 4));
     },
     "the file is truncated"},
    {"truncated_tiff",
     [](const ScratchDir& d) {
         const Bitmap image = Gradient(40, 30, PixelFormat::Format24bppRgb);
         Variety::SaveAsImageFile(d / "full.tif", ImageFileType::tif, image);
         const Bytes full = ReadBytes(d / "full.tif");
         ::unlink((d / "full.tif").c_str());
         return Write(d, "cut.tif", Cut(full, full.size() / 2));
     },
     "TIFF"},
    {"jpeg_claiming_65000_square",
     [](const ScratchDir& d) { return Write(d, "huge.jpg", JpegClaiming(65000, 65000)); },
     "the image is too large (65000 x 65000 pixels"},
    {"png_claiming_100000_square",
     [](const ScratchDir& d) { return Write(d, "huge.png", PngClaiming(100000, 100000)); },
     "the image is too large (100000 x 100000 pixels"},
    {"png_claiming_2_to_31_wide",
     [](const ScratchDir& d) { return Write(d, "wide.png", PngClaiming(0x7FFFFFFF, 1)); },
     "the image is too large"},
    {"gif_claiming_65535_square",
     [](const ScratchDir& d) { return Write(d, "huge.gif", GifClaiming(65535, 65535)); },
     "the image is too large (65535 x 65535 pixels"},
    {"bmp_claiming_100000_square",
     [](const ScratchDir& d) { return Write(d, "huge.bmp", BmpClaiming(100000, 100000)); },
     "the image is too large (100000 x 100000 pixels"},
    {"tiff_claiming_100000_square",
     [](const ScratchDir& d) { return Write(d, "huge.tif", TiffClaiming(100000, 100000)); },
     "the image is too large (100000 x 100000 pixels"},
    {"empty_file", [](const ScratchDir& d) { return Write(d, "empty.jpg", {}); },
     "the file is empty"},
    {"random_bytes", [](const ScratchDir& d) { return Write(d, "noise.jpg", Random(4096, 1)); },
     "it is not a JPEG, PNG, GIF, TIFF, BMP, WebP, HEIF/AVIF, JPEG XL or camera raw image"},
    {"jpeg_magic_then_noise",
     [](const ScratchDir& d) { return Write(d, "noise.jpg", Random(4096, 2, "\xFF\xD8\xFF\xE0")); },
     "the file is truncated"},
    {"png_magic_then_noise",
     [](const ScratchDir& d) {
         return Write(d, "noise.png", Random(4096, 3, "\x89PNG\r\n\x1A\n"));
     },
     "PNG"},
    {"gif_magic_then_noise",
     [](const ScratchDir& d) { return Write(d, "noise.gif", Random(4096, 4, "GIF89a")); },
     "the image is too large"},
    {"tiff_magic_then_noise",
     [](const ScratchDir& d) {
         // The length is given because the magic ends in a zero byte; a string_view made from the
         // bare literal would stop before it and hold three bytes.
         return Write(d, "noise.tif", Random(4096, 5, std::string_view("II*\0", 4)));
     },
     "TIFF"},
    {"bmp_magic_then_noise",
     [](const ScratchDir& d) { return Write(d, "noise.bmp", Random(4096, 6, "BM")); },
     "the image is too large"},
    {"missing_file", [](const ScratchDir& d) { return d / "absent.jpg"; },
     "the file does not exist"},
    {"dangling_link",
     [](const ScratchDir& d) {
         const std::string path = d / "dangling.jpg";
         // EXPECT is used because ASSERT returns without a value, which a function that returns a
         // string cannot do. The target is never created, so the link leads nowhere.
         EXPECT_EQ(::symlink((d / "absent.jpg").c_str(), path.c_str()), 0);
         return path;
     },
     "the file does not exist"},
    {"folder_named_like_a_photo",
     [](const ScratchDir& d) {
         const std::string path = d / "x.jpg";
         EXPECT_EQ(::mkdir(path.c_str(), 0755), 0);
         return path;
     },
     "it is a folder, not a file"},
    {"link_to_dev_zero",
     [](const ScratchDir& d) {
         const std::string path = d / "zero.jpg";
         // Reading /dev/zero never reaches an end, so a loader that read first and checked later
         // would not return.
         EXPECT_EQ(::symlink("/dev/zero", path.c_str()), 0);
         return path;
     },
     "it is a device, not a regular file"},
    {"socket",
     [](const ScratchDir& d) {
         const std::string path = d / "socket.jpg";
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         // The path must fit into sun_path, a short fixed array (108 bytes on Linux); a longer one
         // would be cut, and the socket bound under another name.
         std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
         // It is bind that creates the entry in the folder, and closing the descriptor does not
         // remove it, so the loader still finds a socket there.
         EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
         ::close(fd);
         return path;
     },
     "it is a socket, not a regular file"},
};

// Hashes regular files only, judged by lstat so that links are not followed: hashing the link to
// /dev/zero would never finish.
std::map<std::string, uint64_t> HashAll(const ScratchDir& dir) {
    std::map<std::string, uint64_t> hashes;
    for (const std::string& name : dir.List()) {
        struct stat st {};
        if (::lstat((dir / name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            hashes[name] = HashFile(dir / name);
        }
    }
    return hashes;
}

class HostileFileTest : public ::testing::TestWithParam<Hostile> {};

TEST_P(HostileFileTest, RefusedWithAClearMessageNamingTheFile) {
    const Hostile& c = GetParam();
    ScratchDir dir;
    const std::string path = c.make(dir);
    // Both snapshots are taken after the input is made and before the load. The names are needed
    // as well as the hashes, because a link, folder or socket that vanished would not show in the
    // hashes.
    const auto before = HashAll(dir);
    const auto names = dir.List();
    try {
        (void)Variety::LoadImageFile(path);
        FAIL() << "no exception for " << path;
    } catch (const TqException& e) {
        const std::string message = e.what();
        // rfind with position 0 can match only at the start, so this checks that the message
        // begins with the quoted path.
        EXPECT_EQ(message.rfind("Cannot read \"" + path + "\": ", 0), 0u) << message;
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    }
    EXPECT_EQ(HashAll(dir), before);
    EXPECT_EQ(dir.List(), names);
}

// The row's name becomes part of the test's name, where GoogleTest accepts only letters, digits
// and underscores, and no duplicates.
INSTANTIATE_TEST_SUITE_P(Files, HostileFileTest, ::testing::ValuesIn(kHostile),
                         [](const auto& param) { return std::string(param.param.name); });

// Reading a pipe would wait for a writer that never comes; the pipe is refused at once. Should
// the load block all the same, opening the write end releases it so that the test can end.
TEST(HostileFile, PipeIsRefusedWithoutWaiting) {
    ScratchDir dir;
    const std::string path = dir / "pipe.jpg";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    std::promise<std::string> outcome;
    std::future<std::string> result = outcome.get_future();
    // The thread uses `path` and `outcome` by reference, so it must be joined before the test
    // leaves this scope.
    std::thread loader([&] {
        try {
            (void)Variety::LoadImageFile(path);
            outcome.set_value("loaded");
        } catch (const TqException& e) {
            outcome.set_value(e.what());
        }
    });
    const bool done = result.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!done) {
        // With O_NONBLOCK this open fails at once if nobody has the pipe open for reading, instead
        // of waiting for a reader. If the loader is waiting, opening and closing this end gives it
        // an end of file.
        const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) {
            ::close(writer);
        }
    }
    // Joined before the checks, whatever the outcome: destroying a thread that is still joinable
    // ends the whole process.
    loader.join();
    EXPECT_TRUE(done) << "the load waited on the pipe";
    EXPECT_EQ(result.get(), "Cannot read \"" + path + "\": it is a pipe, not a regular file.");
}

TEST(HostileFile, UnreadableFileSaysPermissionDenied) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "running as root, which reads any file whatever its permissions";
    }
    ScratchDir dir;
    const std::string path = dir / "secret.jpg";
    WriteBytes(path, SmallJpeg());
    // Takes away every permission on the file itself. ScratchDir can still delete it, since
    // deleting needs rights on the folder, not on the file.
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    try {
        (void)Variety::LoadImageFile(path);
        FAIL() << "no exception";
    } catch (const TqException& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot read \"" + path + "\": permission denied.");
    }
}

// What is not hostile: a link to a photo is followed, and a JPEG that lacks only its end marker
// has every pixel.
TEST(HostileFile, LinksAndAMissingEndMarkerAreRead) {
    ScratchDir dir;
    const Bytes jpeg = SmallJpeg();
    WriteBytes(dir / "photo.jpg", jpeg);
    ASSERT_EQ(::symlink((dir / "photo.jpg").c_str(), (dir / "link.jpg").c_str()), 0);
    const Bitmap direct = Variety::LoadImageFile(dir / "photo.jpg");
    EXPECT_TRUE(SamePixels(direct, Variety::LoadImageFile(dir / "link.jpg")));
    // The end marker is the last two bytes, FF D9, so all the compressed data before it is kept.
    WriteBytes(dir / "noeoi.jpg", Cut(jpeg, jpeg.size() - 2));
    EXPECT_TRUE(SamePixels(direct, Variety::LoadImageFile(dir / "noeoi.jpg")));
}

// A cut anywhere inside the image data is refused, never decoded into a partly grey image.
TEST(HostileFile, EveryCutOfAJpegOrPngIsRefused) {
    struct Whole {
        const char* name;
        Bytes bytes;
        std::size_t spare;  // trailing bytes whose loss loses no pixel (a JPEG's end marker)
    };
    const Whole files[] = {{"cut.jpg", SmallJpeg(), 2},
                           {"cut_progressive.jpg", SmallJpeg(true), 2},
                           {"cut.png", SmallPng(), 0}};
    ScratchDir dir;
    for (const Whole& f : files) {
        // Starts at 1 because the empty file has its own case, then tries 98, 195 and so on, as
        // trying every length would be slow. The bound leaves out the cut that loses just the JPEG
        // end marker, which must load.
        for (std::size_t keep = 1; keep < f.bytes.size() - f.spare; keep += 97) {
            WriteBytes(dir / f.name, Cut(f.bytes, keep));
            EXPECT_THROW((void)Variety::LoadImageFile(dir / f.name), TqException)
                << f.name << " cut to " << keep << " of " << f.bytes.size() << " bytes";
        }
    }
}

}  // namespace
}  // namespace Tq::Image::Test
