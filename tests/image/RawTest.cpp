// Camera raw files through LibRaw, on DNG files that the test makes (tests/support/DngWriter.h):
// the development of a known scene, the orientation applied once, the raw data never replaced by
// the preview, hostile files refused from their header, and raw files told from TIFFs.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "ChildProcess.h"
#include "ImageTestSupport.h"
#include "libs/common/TqException.h"
#include "libs/image/Variety.h"
#include "libs/image/metadata/MetadataBlocks.h"
#include "libs/image/pixel/HighDepth.h"
#include "tests/support/DngWriter.h"

namespace Tq::Image::Test {
namespace {

using Tq::Common::TqException;
using Tq::Test::DngOptions;
using Tq::Test::MakeDng;
using Tq::Test::SrgbLevel;
using Colour = std::array<double, 3>;

// The length of a file cut `by` bytes short (never below empty, which the compiler cannot see).
constexpr std::size_t CutShort(std::size_t size, std::size_t by) {
    return size > by ? size - by : 0;
}

// A chart of 4 x 3 patches in linear sRGB, as the upright image shows it; the last but one is
// overexposed (every channel clips on the sensor), the last black.
constexpr Colour kPatches[12] = {{0.18, 0.18, 0.18}, {0.60, 0.60, 0.60}, {0.04, 0.04, 0.04},
                                 {0.50, 0.08, 0.06}, {0.10, 0.40, 0.08}, {0.06, 0.10, 0.50},
                                 {0.60, 0.50, 0.05}, {0.05, 0.40, 0.50}, {0.45, 0.08, 0.40},
                                 {0.45, 0.30, 0.22}, {2.00, 2.00, 2.00}, {0.00, 0.00, 0.00}};
constexpr bool kGrey[12] = {true,  true,  true,  false, false, false,
                            false, false, false, false, true,  true};
// The largest difference allowed between a patch's developed colour (the mean of its inner part,
// away from the demosaic's edges) and the scene's sRGB level, per channel; and between the
// channels of a grey patch.
constexpr int kTolerance = 4;
constexpr int kGreyTolerance = 2;

DngOptions Chart(int32_t width, int32_t height, uint16_t orientation) {
    DngOptions o;
    o.width = width;
    o.height = height;
    o.orientation = orientation;
    const bool sideways = orientation == 6 || orientation == 8;
    const int32_t w = sideways ? height : width;
    const int32_t h = sideways ? width : height;
    o.scene = [w, h](int32_t x, int32_t y) { return kPatches[(y * 3 / h) * 4 + x * 4 / w]; };
    return o;
}

// The mean colour (R, G, B) of the patch at column `px`, row `py`, less a margin.
std::array<int, 3> PatchMean(const Bitmap& bmp, int px, int py) {
    const int32_t pw = bmp.Width() / 4;
    const int32_t ph = bmp.Height() / 3;
    const int32_t margin = std::min(pw, ph) / 4;
    std::array<long, 3> sum{};
    long n = 0;
    for (int32_t y = py * ph + margin; y < (py + 1) * ph - margin; ++y) {
        const uint8_t* row = bmp.Bits() + static_cast<std::size_t>(y) * bmp.Stride();
        for (int32_t x = px * pw + margin; x < (px + 1) * pw - margin; ++x) {
            sum[0] += row[3 * x + 2];
            sum[1] += row[3 * x + 1];
            sum[2] += row[3 * x];
            ++n;
        }
    }
    return {static_cast<int>(sum[0] / n), static_cast<int>(sum[1] / n),
            static_cast<int>(sum[2] / n)};
}

::testing::AssertionResult MatchesChart(const Bitmap& bmp) {
    for (int p = 0; p < 12; ++p) {
        const auto got = PatchMean(bmp, p % 4, p / 4);
        for (int c = 0; c < 3; ++c) {
            const int expected = SrgbLevel(kPatches[p][static_cast<std::size_t>(c)]);
            if (std::abs(got[static_cast<std::size_t>(c)] - expected) > kTolerance) {
                return ::testing::AssertionFailure()
                       << "patch " << p << " channel "
                       << "RGB"[c] << ": expected " << expected << ", got "
                       << got[static_cast<std::size_t>(c)];
            }
        }
        if (kGrey[p]) {
            const int spread =
                std::max({got[0], got[1], got[2]}) - std::min({got[0], got[1], got[2]});
            if (spread > kGreyTolerance) {
                return ::testing::AssertionFailure()
                       << "grey patch " << p << " is tinted: " << got[0] << ", " << got[1] << ", "
                       << got[2];
            }
        }
    }
    return ::testing::AssertionSuccess();
}

class RawOrientationTest : public ::testing::TestWithParam<uint16_t> {};

// The developed image is the raw data at full size (never the 160-pixel preview of IFD0), its
// colours those of the scene under the as-shot white balance, turned upright exactly once.
TEST_P(RawOrientationTest, DevelopsTheSceneUprightAtFullSize) {
    ScratchDir dir;
    const uint16_t orientation = GetParam();
    const std::string path = dir / "IMG_0001.DNG";
    WriteBytes(path, MakeDng(Chart(192, 132, orientation)));

    const Bitmap bmp = Variety::LoadImageFile(path);
    const bool sideways = orientation == 6 || orientation == 8;
    EXPECT_EQ(bmp.Width(), sideways ? 132 : 192);
    EXPECT_EQ(bmp.Height(), sideways ? 192 : 132);
    ASSERT_EQ(bmp.Format(), PixelFormat::Format24bppRgb);
    EXPECT_TRUE(MatchesChart(bmp));

    // The camera's EXIF travels, upright.
    ASSERT_TRUE(bmp.Metadata());
    const Bytes& exif = bmp.Metadata()->exif;
    EXPECT_EQ(Detail::ExifOrientation(exif), 1);
    const std::string text(exif.begin(), exif.end());
    for (const char* carried :
         {"Lumora", "Test Camera", "Lumora 50mm F2.8", "2024:05:06 07:08:09"}) {
        EXPECT_NE(text.find(carried), std::string::npos) << carried;
    }
}

INSTANTIATE_TEST_SUITE_P(Orientations, RawOrientationTest, ::testing::Values(1, 3, 6, 8));

TEST(RawTest, FastDevelopIsHalfSizeWithTheSameColours) {
    ScratchDir dir;
    const std::string path = dir / "shot.dng";
    WriteBytes(path, MakeDng(Chart(192, 132, 1)));
    LoadOptions options;
    options.rawDevelop = RawDevelop::fast;
    const Bitmap bmp = Variety::LoadImageFile(path, options);
    EXPECT_EQ(bmp.Width(), 96);
    EXPECT_EQ(bmp.Height(), 66);
    EXPECT_TRUE(MatchesChart(bmp));
}

// 14 bits and another black level: the levels are read from the file, not assumed.
TEST(RawTest, FourteenBitRawWithItsOwnLevels) {
    ScratchDir dir;
    const std::string path = dir / "shot.dng";
    DngOptions o = Chart(192, 132, 1);
    o.bits = 14;
    o.black = 1024;
    o.response = {0.8, 1.0, 0.4};
    WriteBytes(path, MakeDng(o));
    EXPECT_TRUE(MatchesChart(Variety::LoadImageFile(path)));
}

struct DeepRawCase {
    const char* name;
    uint16_t orientation;
    RawDevelop develop;
};

class RawHighDepthTest : public ::testing::TestWithParam<DeepRawCase> {};

// Asked for 16 bits, the development keeps them: the same picture, upright, whose rounding to 8
// bits is the 8-bit load within a level (the same tone curve, rounded once instead of twice),
// with samples between the 8-bit levels.
TEST_P(RawHighDepthTest, KeepsTheSixteenBitDevelopment) {
    const DeepRawCase& c = GetParam();
    ScratchDir dir;
    const std::string path = dir / "shot.dng";
    WriteBytes(path, MakeDng(Chart(192, 132, c.orientation)));
    LoadOptions options;
    options.rawDevelop = c.develop;
    const Bitmap eight = Variety::LoadImageFile(path, options);
    options.highDepth = true;
    const Bitmap wide = Variety::LoadImageFile(path, options);
    ASSERT_EQ(wide.Format(), PixelFormat::Format48bppRgb);
    ASSERT_EQ(eight.Format(), PixelFormat::Format24bppRgb);
    const Bitmap reduced = ReduceToEightBits(wide, false);
    EXPECT_TRUE(Tq::Test::NearPixels(eight, reduced, 1));
    EXPECT_TRUE(MatchesChart(reduced));
    bool between = false;
    for (int32_t y = 0; y < wide.Height() && !between; ++y) {
        const auto* row = reinterpret_cast<const uint16_t*>(
            wide.Bits() + static_cast<std::size_t>(y) * wide.Stride());
        for (int32_t i = 0; i < wide.Width() * 3; ++i) {
            between = between || row[i] % 257 != 0;
        }
    }
    EXPECT_TRUE(between);
}

INSTANTIATE_TEST_SUITE_P(Developments, RawHighDepthTest,
                         ::testing::Values(DeepRawCase{"Full", 1, RawDevelop::full},
                                           DeepRawCase{"Sideways", 6, RawDevelop::full},
                                           DeepRawCase{"Fast", 1, RawDevelop::fast}),
                         [](const auto& param) { return std::string(param.param.name); });

struct HostileCase {
    const char* name;
    std::function<Bytes()> file;
    const char* expected;  // in the error text, beside the file's name
};

Bytes Truncated() {
    Bytes dng = MakeDng(Chart(192, 132, 1));
    dng.resize(dng.size() / 2);
    return dng;
}

Bytes ClaimsMoreThanItHolds() {
    DngOptions o = Chart(192, 132, 1);
    o.claimedWidth = 4000;
    o.claimedHeight = 3000;
    return MakeDng(o);
}

// 60000 x 40000 compressed: nothing in the file can say it is false before decoding, and the
// raw data alone would take 4.5 GiB.
Bytes ClaimsTooMuch() {
    DngOptions o = Chart(192, 132, 1);
    o.claimedWidth = 60000;
    o.claimedHeight = 40000;
    o.compression = 7;
    return MakeDng(o);
}

// A TIFF whose first directory says it is a reduced-resolution preview, without DNG's tags or a
// mosaic's photometric interpretation: still a raw file, never read as its preview.
Bytes PreviewFirst() {
    Bytes dng = MakeDng(Chart(192, 132, 1));
    // DNGVersion (0xC612) becomes an unknown private tag, and the raw directory's CFA
    // photometric interpretation (32803) plain RGB: only IFD0's NewSubfileType is left.
    for (std::size_t i = 0; i + 1 < dng.size(); i += 2) {
        if (dng[i] == 0x12 && dng[i + 1] == 0xC6) {
            dng[i + 1] = 0xC5;
        }
    }
    for (std::size_t i = 8; i + 9 < dng.size(); i += 2) {
        if (dng[i] == 0x06 && dng[i + 1] == 0x01 && dng[i + 2] == 3 && dng[i + 8] == 0x23 &&
            dng[i + 9] == 0x80) {
            dng[i + 8] = 2;
            dng[i + 9] = 0;
        }
    }
    return dng;
}

// The good chart's DNG with one lie about its raw data; the data itself stays 16-bit samples.
Bytes Lying(const std::function<void(DngOptions&)>& lie) {
    DngOptions o = Chart(192, 132, 1);
    lie(o);
    return MakeDng(o);
}

// Another maker's magic number over the DNG body.
constexpr std::array<uint8_t, 4> kOrfMagic{'I', 'I', 'R', 'O'};
constexpr std::array<uint8_t, 4> kRw2Magic{'I', 'I', 'U', 0};

const HostileCase kHostile[] = {
    {"Truncated", Truncated, "the file is cut short"},
    {"ClaimsMoreThanItHolds", ClaimsMoreThanItHolds, "claims 4000 x 3000 pixels"},
    {"ClaimsTooMuch", ClaimsTooMuch, "too large"},
    // A depth that does not match the bytes: LibRaw would unpack 16-bit samples as 12 or 14.
    {"Claims12Bits", [] { return Lying([](DngOptions& o) { o.claimedBitsPerSample = 12; }); },
     "pixels of 12 bits, which take 38016 bytes, but holds 50688"},
    {"Claims14Bits", [] { return Lying([](DngOptions& o) { o.claimedBitsPerSample = 14; }); },
     "pixels of 14 bits"},
    {"Claims8Bits", [] { return Lying([](DngOptions& o) { o.claimedBitsPerSample = 8; }); },
     "pixels of 8 bits"},
    {"ClaimsNoBits", [] { return Lying([](DngOptions& o) { o.claimedBitsPerSample = 0; }); },
     "samples of 0 bits"},
    {"OrfMagic12Bits",
     [] {
         return Lying([](DngOptions& o) {
             o.magic = kOrfMagic;
             o.claimedBitsPerSample = 12;
         });
     },
     "pixels of 12 bits"},
    {"Rw2Magic14Bits",
     [] {
         return Lying([](DngOptions& o) {
             o.magic = kRw2Magic;
             o.claimedBitsPerSample = 14;
         });
     },
     "pixels of 14 bits"},
    {"OrfMagicCutShort",
     [] {
         Bytes dng = Lying([](DngOptions& o) { o.magic = kOrfMagic; });
         dng.resize(CutShort(dng.size(), 1000));
         return dng;
     },
     "the file is cut short"},
    // The strip placed over the header or IFD0 (which starts at byte 8).
    {"StripAtZero", [] { return Lying([](DngOptions& o) { o.claimedRawOffset = 0; }); },
     "begins at byte 0, inside the file's header"},
    {"StripAtEight", [] { return Lying([](DngOptions& o) { o.claimedRawOffset = 8; }); },
     "begins at byte 8, over the file's directory at byte 8"},
    {"StripPastTheEnd", [] { return Lying([](DngOptions& o) { o.claimedRawOffset = 4000000; }); },
     "the file is cut short"},
    // Arrays longer than the walk reads, which used to switch the size check off.
    {"ManyStrips", [] { return Lying([](DngOptions& o) { o.stripEntries = 65537; }); },
     "listed in 65537 strips, more than the 65536"},
    {"StripsTheDirectoryDoesNotDescribe",
     [] { return Lying([](DngOptions& o) { o.stripEntries = 3; }); },
     "listed in 3 strips, but its directory describes 1"},
};

class RawHostileTest : public ::testing::TestWithParam<HostileCase> {};

// Refused from the header, with the file named, and before anything large is allocated (in a
// child, whose peak memory is measured).
TEST_P(RawHostileTest, RefusedFromTheHeader) {
    ScratchDir dir;
    const std::string path = dir / "IMG_0002.dng";
    WriteBytes(path, GetParam().file());
    const ChildOutcome outcome = RunInChild([&] { return LoadFailure(path); });
    ASSERT_TRUE(outcome.exited) << "signal " << outcome.signal;
    EXPECT_NE(outcome.report.find(GetParam().expected), std::string::npos) << outcome.report;
    EXPECT_NE(outcome.report.find("\"" + path + "\""), std::string::npos) << outcome.report;
    EXPECT_LT(outcome.growthKb, 64 * 1024);
}

INSTANTIATE_TEST_SUITE_P(Files, RawHostileTest, ::testing::ValuesIn(kHostile),
                         [](const auto& p) { return std::string(p.param.name); });

struct SignatureCase {
    const char* name;
    const char* fileName;
    std::function<Bytes()> file;
    SignatureKind expected;
};

// A small image as this program writes it in `type`.
Bytes Written(ImageFileType type) {
    const Bitmap image = Gradient(16, 8, PixelFormat::Format24bppRgb);
    ScratchDir dir;
    Variety::SaveAsImageFile(dir / "image", type, image);
    return ReadBytes(dir / "image");
}

Bytes PlainTiff() {
    return Written(ImageFileType::tif);
}

// Bytes that no format claims.
Bytes Unknown() {
    Bytes junk(4096);
    for (std::size_t i = 0; i < junk.size(); ++i) {
        junk[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    return junk;
}

const SignatureCase kSignatures[] = {
    {"Dng", "a.dng", [] { return MakeDng(Chart(32, 32, 1)); }, SignatureKind::cameraRaw},
    {"DngNamedTiff", "a.tif", [] { return MakeDng(Chart(32, 32, 1)); }, SignatureKind::cameraRaw},
    {"TiffNamedNef", "a.NEF", PlainTiff, SignatureKind::cameraRaw},
    {"PlainTiff", "a.tif", PlainTiff, SignatureKind::rendered},
    {"Jpeg", "a.jpg", [] { return Written(ImageFileType::jpg); }, SignatureKind::rendered},
    {"Png", "a.png", [] { return Written(ImageFileType::png); }, SignatureKind::other},
    {"Orf", "a.orf", [] { return Bytes{'I', 'I', 'R', 'O', 8, 0, 0, 0, 0, 0, 0, 0}; },
     SignatureKind::cameraRaw},
    {"Cr2", "a.cr2", [] { return Bytes{'I', 'I', 42, 0, 16, 0, 0, 0, 'C', 'R', 2, 0, 0, 0, 0, 0}; },
     SignatureKind::cameraRaw},
    {"UnknownNamedKdc", "a.kdc", Unknown, SignatureKind::cameraRaw},
    {"Text", "a.txt",
     [] {
         return Bytes{'h', 'e', 'l', 'l', 'o'};
     },
     SignatureKind::none},
};

class RawSignatureTest : public ::testing::TestWithParam<SignatureCase> {};

TEST_P(RawSignatureTest, ToldByContentOrRawExtension) {
    ScratchDir dir;
    const std::string path = dir / GetParam().fileName;
    WriteBytes(path, GetParam().file());
    EXPECT_EQ(Variety::ImageSignatureOf(path), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Files, RawSignatureTest, ::testing::ValuesIn(kSignatures),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(RawTest, PreviewFirstTiffIsNeverReadAsItsPreview) {
    ScratchDir dir;
    const std::string path = dir / "scan.tif";
    WriteBytes(path, PreviewFirst());
    EXPECT_EQ(Variety::ImageSignatureOf(path), SignatureKind::cameraRaw);
    try {
        const Bitmap bmp = Variety::LoadImageFile(path);
        EXPECT_EQ(bmp.Width(), 192);
        EXPECT_EQ(bmp.Height(), 132);
    } catch (const TqException& error) {
        EXPECT_NE(std::string(error.what()).find("\"" + path + "\""), std::string::npos);
    }
}

struct NamedContentCase {
    const char* name;
    const char* fileName;
    std::function<Bytes()> file;
    int32_t width;         // read as what its bytes are, this wide; 0: refused
    const char* expected;  // in the refusal, beside the file's name
};

// A TIFF whose pixel data is cut off.
Bytes BrokenTiff() {
    Bytes tiff = PlainTiff();
    tiff.resize(CutShort(tiff.size(), 200));
    return tiff;
}

// The format is told by the bytes; a raw name only sends a TIFF without a camera raw's marks to
// LibRaw first, and bytes that no format claims to LibRaw at all.
const NamedContentCase kNamedContent[] = {
    {"TiffNamedNef", "IMG_0003.NEF", PlainTiff, 16, ""},
    {"TiffNamedCr2", "IMG_0003.cr2", PlainTiff, 16, ""},
    {"TiffNamedArw", "DSC0003.ARW", PlainTiff, 16, ""},
    {"JpegNamedNef", "IMG_0004.NEF", [] { return Written(ImageFileType::jpg); }, 16, ""},
    {"PngNamedRaw", "IMG_0004.raw", [] { return Written(ImageFileType::png); }, 16, ""},
    {"DngNamedJpg", "IMG_0005.jpg", [] { return MakeDng(Chart(32, 32, 1)); }, 32, ""},
    // Neither reads it: LibRaw's refusal, as the name says raw.
    {"BrokenTiffNamedNef", "IMG_0006.NEF", BrokenTiff, 0, "LibRaw"},
    {"UnknownNamedKdc", "IMG_0007.kdc", Unknown, 0, "LibRaw"},
    {"UnknownNamedRaw", "IMG_0007.RAW", Unknown, 0, "LibRaw"},
    {"UnknownNamedDat", "IMG_0007.dat", Unknown, 0, "it is not a JPEG"},
};

class RawNamedContentTest : public ::testing::TestWithParam<NamedContentCase> {};

TEST_P(RawNamedContentTest, ReadAsWhatItIs) {
    const NamedContentCase& c = GetParam();
    ScratchDir dir;
    const std::string path = dir / c.fileName;
    WriteBytes(path, c.file());
    if (c.width == 0) {
        const std::string failure = LoadFailure(path);
        EXPECT_NE(failure.find("\"" + path + "\""), std::string::npos) << failure;
        EXPECT_NE(failure.find(c.expected), std::string::npos) << failure;
        return;
    }
    try {
        EXPECT_EQ(Variety::LoadImageFile(path).Width(), c.width);
    } catch (const TqException& error) {
        ADD_FAILURE() << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Files, RawNamedContentTest, ::testing::ValuesIn(kNamedContent),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace Tq::Image::Test
