// Photographers keep their metadata: EXIF, XMP, IPTC and the ICC profile travel from the input
// to every output format that can hold them, EXIF with the orientation set to normal, and no
// output claims a colour profile that its pixels do not have.

#include <gtest/gtest.h>
#include <png.h>

#include <memory>
#include <ostream>
#include <random>
#include <string>

#include "ImageTestSupport.h"
#include "libs/image/Variety.h"
#include "libs/image/metadata/MetadataBlocks.h"

namespace Tq::Image {
// Output formats by name in test names and failure output.
void PrintTo(ImageFileType type, std::ostream* os) {
    *os << ImageFileTypeName(type);
}
}  // namespace Tq::Image

namespace Tq::Image::Test {
namespace {

using Tq::Raster::ImageMetadata;

bool Contains(const Bytes& block, std::string_view text) {
    return std::string(block.begin(), block.end()).find(text) != std::string::npos;
}

JpegFixture PhotoWithEverything() {
    JpegFixture s;
    s.colour = [](int32_t x, int32_t y) {
        return static_cast<uint32_t>(90 + x) << 16 | static_cast<uint32_t>(60 + y) << 8 | 140u;
    };
    s.exif = MakeExif(6, false, 64, 48);
    s.icc = MakeIcc("RGB ");
    s.xmp = kXmpPacket;
    s.iptc = MakeIptc();
    return s;
}

TEST(Metadata, JpegBlocksAreReadWhole) {
    ScratchDir dir;
    WriteBytes(dir / "in.jpg", MakeJpeg(PhotoWithEverything()));
    const Bitmap loaded = Variety::LoadImageFile(dir / "in.jpg");
    ASSERT_TRUE(loaded.Metadata() != nullptr);
    const ImageMetadata& m = *loaded.Metadata();
    EXPECT_EQ(m.xmp, Bytes(kXmpPacket.begin(), kXmpPacket.end()));
    EXPECT_EQ(m.iptc, MakeIptc());
    EXPECT_EQ(m.icc, MakeIcc("RGB "));
    EXPECT_EQ(Detail::ExifOrientation(m.exif), 1);
    EXPECT_TRUE(Contains(m.exif, "LumoraTest"));
}

// JPEG to every format: what each can hold arrives, GIF and BMP hold none of it.
class CarriedTest : public ::testing::TestWithParam<ImageFileType> {};

TEST_P(CarriedTest, MetadataSurvivesWhereTheFormatHoldsIt) {
    const ImageFileType type = GetParam();
    ScratchDir dir;
    WriteBytes(dir / "in.jpg", MakeJpeg(PhotoWithEverything()));
    const Bitmap loaded = Variety::LoadImageFile(dir / "in.jpg");
    const std::string out = dir / "out";
    Variety::SaveAsImageFile(out, type, loaded);
    const Bitmap again = Variety::LoadImageFile(out);
    if (type == ImageFileType::gif || type == ImageFileType::bmp) {
        EXPECT_TRUE(again.Metadata() == nullptr);
        return;
    }
    ASSERT_TRUE(again.Metadata() != nullptr);
    const ImageMetadata& m = *again.Metadata();
    EXPECT_TRUE(Contains(m.exif, "LumoraTest"));
    EXPECT_EQ(Detail::ExifOrientation(m.exif), 1);
    EXPECT_TRUE(Contains(m.xmp, "LumoraXmpTest"));
    EXPECT_TRUE(Contains(m.iptc, "LumoraIptcCaption"));
    EXPECT_EQ(m.icc, MakeIcc("RGB "));
    // Read back upright: the orientation in the file is normal, so nothing is turned twice.
    EXPECT_EQ(again.Width(), loaded.Width());
    EXPECT_EQ(again.Height(), loaded.Height());
}

INSTANTIATE_TEST_SUITE_P(Formats, CarriedTest,
                         ::testing::Values(ImageFileType::jpg, ImageFileType::png,
                                           ImageFileType::tif, ImageFileType::gif,
                                           ImageFileType::bmp),
                         [](const auto& param) {
                             return std::string(ImageFileTypeName(param.param));
                         });

TEST(Metadata, JpegToJpegKeepsTheBlocksByteForByte) {
    ScratchDir dir;
    WriteBytes(dir / "in.jpg", MakeJpeg(PhotoWithEverything()));
    const Bitmap loaded = Variety::LoadImageFile(dir / "in.jpg");
    Variety::SaveAsImageFile(dir / "out.jpg", ImageFileType::jpg, loaded);
    const Bitmap again = Variety::LoadImageFile(dir / "out.jpg");
    ASSERT_TRUE(again.Metadata() != nullptr);
    EXPECT_EQ(again.Metadata()->exif, loaded.Metadata()->exif);
    EXPECT_EQ(again.Metadata()->xmp, loaded.Metadata()->xmp);
    EXPECT_EQ(again.Metadata()->iptc, loaded.Metadata()->iptc);
    EXPECT_EQ(again.Metadata()->icc, loaded.Metadata()->icc);
}

TEST(Metadata, PngInputCarriesItsBlocksToJpeg) {
    PngFixture s;
    s.colourType = PNG_COLOR_TYPE_RGB;
    s.samples = [](int32_t x, int32_t y) {
        return std::vector<uint16_t>{static_cast<uint16_t>(x * 5), static_cast<uint16_t>(y * 7),
                                     90};
    };
    s.exif = MakeExif(1, true, 32, 24);
    s.icc = MakeIcc("RGB ");
    s.xmp = kXmpPacket;
    ScratchDir dir;
    WriteBytes(dir / "in.png", MakePng(s));
    const Bitmap loaded = Variety::LoadImageFile(dir / "in.png");
    ASSERT_TRUE(loaded.Metadata() != nullptr);
    EXPECT_EQ(loaded.Metadata()->icc, MakeIcc("RGB "));
    Variety::SaveAsImageFile(dir / "out.jpg", ImageFileType::jpg, loaded);
    const Bitmap again = Variety::LoadImageFile(dir / "out.jpg");
    ASSERT_TRUE(again.Metadata() != nullptr);
    EXPECT_TRUE(Contains(again.Metadata()->exif, "LumoraTest"));
    EXPECT_EQ(again.Metadata()->xmp, Bytes(kXmpPacket.begin(), kXmpPacket.end()));
    EXPECT_EQ(again.Metadata()->icc, MakeIcc("RGB "));
}

// Packets that exiv2's XMP toolkit refuses (here a property given twice, as some editors write)
// are still the photographer's: TIFF carries them as they are, like JPEG and PNG.
TEST(Metadata, XmpThatExiv2RefusesStillReachesTiff) {
    const std::string packet =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
        "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:CreatorTool=\"LumoraTwice\">"
        "<xmp:CreatorTool>LumoraTwice</xmp:CreatorTool></rdf:Description></rdf:RDF></x:xmpmeta>";
    JpegFixture s = PhotoWithEverything();
    s.xmp = packet;
    ScratchDir dir;
    WriteBytes(dir / "in.jpg", MakeJpeg(s));
    const Bitmap loaded = Variety::LoadImageFile(dir / "in.jpg");
    Variety::SaveAsImageFile(dir / "out.tif", ImageFileType::tif, loaded);
    const Bitmap again = Variety::LoadImageFile(dir / "out.tif");
    ASSERT_TRUE(again.Metadata() != nullptr);
    EXPECT_EQ(again.Metadata()->xmp, Bytes(packet.begin(), packet.end()));
    EXPECT_TRUE(Contains(again.Metadata()->exif, "LumoraTest"));
}

// An ICC profile is kept only by pixels of its colour model, on load and on save.
struct ProfileCase {
    const char* name;
    int components;       // of the JPEG read
    const char* profile;  // its profile's colour space
    bool kept;
    // Test names and failure output show the row's name, not its bytes.
    friend void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.name; }
};

class ProfileFitTest : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(ProfileFitTest, OnlyAProfileOfThePixelsIsKept) {
    const ProfileCase& c = GetParam();
    JpegFixture s;
    s.components = c.components;
    s.colour = [](int32_t x, int32_t) { return static_cast<uint32_t>(x * 3); };
    s.icc = MakeIcc(c.profile);
    ScratchDir dir;
    WriteBytes(dir / "in.jpg", MakeJpeg(s));
    const Bitmap loaded = Variety::LoadImageFile(dir / "in.jpg");
    const bool has = loaded.Metadata() != nullptr && !loaded.Metadata()->icc.empty();
    EXPECT_EQ(has, c.kept);
    for (const ImageFileType type : {ImageFileType::jpg, ImageFileType::png, ImageFileType::tif}) {
        SCOPED_TRACE(std::string(ImageFileTypeName(type)));
        Variety::SaveAsImageFile(dir / "out", type, loaded);
        const Bitmap again = Variety::LoadImageFile(dir / "out");
        const bool kept = again.Metadata() != nullptr && !again.Metadata()->icc.empty();
        EXPECT_EQ(kept, c.kept);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, ProfileFitTest,
    ::testing::Values(ProfileCase{"grey_pixels_grey_profile", 1, "GRAY", true},
                      ProfileCase{"grey_pixels_rgb_profile", 1, "RGB ", false},
                      ProfileCase{"colour_pixels_rgb_profile", 3, "RGB ", true},
                      ProfileCase{"colour_pixels_grey_profile", 3, "GRAY", false},
                      ProfileCase{"colour_pixels_cmyk_profile", 3, "CMYK", false}),
    [](const auto& param) { return std::string(param.param.name); });

// A greyscale image whose profile is grey, turned into colour by a palette change, must not
// carry the grey profile into a colour file.
TEST(Metadata, ProfileIsCheckedAgainstThePixelsWritten) {
    Bitmap colour = Gradient(16, 16, PixelFormat::Format24bppRgb);
    auto metadata = std::make_shared<ImageMetadata>();
    metadata->icc = MakeIcc("GRAY");
    colour.SetMetadata(metadata);
    ScratchDir dir;
    for (const ImageFileType type : {ImageFileType::jpg, ImageFileType::png, ImageFileType::tif}) {
        SCOPED_TRACE(std::string(ImageFileTypeName(type)));
        Variety::SaveAsImageFile(dir / "out", type, colour);
        const Bitmap again = Variety::LoadImageFile(dir / "out");
        EXPECT_TRUE(again.Metadata() == nullptr || again.Metadata()->icc.empty());
    }
}

// Blocks that cannot be stored or vouched for are left out; the image is still written.
TEST(Metadata, OversizedOrUnreadableBlocksAreLeftOut) {
    Bitmap image = Gradient(16, 16, PixelFormat::Format24bppRgb);
    auto metadata = std::make_shared<ImageMetadata>();
    metadata->exif = MakeExif(1, false);
    metadata->exif.resize(70000, 0);  // more than one JPEG marker holds
    metadata->xmp.assign(70000, 'x');
    image.SetMetadata(metadata);
    ScratchDir dir;
    Variety::SaveAsImageFile(dir / "big.jpg", ImageFileType::jpg, image);
    const Bitmap jpeg = Variety::LoadImageFile(dir / "big.jpg");
    // A JPEG's metadata also tells its chroma sampling; no block may be there.
    const auto noBlock = [](const Bitmap& b) {
        const auto& m = b.Metadata();
        return m == nullptr ||
               (m->exif.empty() && m->xmp.empty() && m->iptc.empty() && m->icc.empty());
    };
    EXPECT_TRUE(noBlock(jpeg));
    // PNG chunks hold that much.
    Variety::SaveAsImageFile(dir / "big.png", ImageFileType::png, image);
    const Bitmap png = Variety::LoadImageFile(dir / "big.png");
    ASSERT_TRUE(png.Metadata() != nullptr);
    EXPECT_EQ(png.Metadata()->exif.size(), 70000u);
    EXPECT_EQ(png.Metadata()->xmp.size(), 70000u);

    // An EXIF block that does not parse could hold any orientation: it is not written.
    auto garbage = std::make_shared<ImageMetadata>();
    garbage->exif = {'X', 'X', 1, 2, 3, 4, 5, 6, 7, 8};
    image.SetMetadata(garbage);
    Variety::SaveAsImageFile(dir / "garbage.jpg", ImageFileType::jpg, image);
    EXPECT_TRUE(noBlock(Variety::LoadImageFile(dir / "garbage.jpg")));
}

TEST(ExifBlock, UprightSetsOrientationDimensionsAndCutsTheTurnedThumbnail) {
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big ? "big endian" : "little endian");
        const Bytes exif = MakeExif(8, big, 640, 480);
        EXPECT_EQ(Detail::ExifOrientation(exif), 8);
        const Bytes kept = Detail::UprightExif(exif, 480, 640, false);
        const Bytes cut = Detail::UprightExif(exif, 480, 640, true);
        ASSERT_EQ(kept.size(), exif.size());
        EXPECT_EQ(Detail::ExifOrientation(kept), 1);
        // The only bytes that change: the orientation value, the dimensions, the IFD1 link.
        std::size_t changed = 0;
        for (std::size_t i = 0; i < exif.size(); ++i) {
            changed += exif[i] != kept[i] ? 1 : 0;
        }
        EXPECT_GE(changed, 3u);
        EXPECT_LE(changed, 6u);
        EXPECT_NE(kept, cut);
        // Without an orientation tag nothing needs resetting and the block stays valid.
        EXPECT_EQ(Detail::ExifOrientation(Detail::UprightExif(MakeExif(0, big), 640, 480, false)),
                  1);
    }
}

// Damaged blocks: every cut and many single-byte changes of a valid block are parsed without
// reading outside it (the sanitizers watch) and give either a valid block or nothing.
TEST(ExifBlock, DamagedBlocksAreHandledSafely) {
    const Bytes exif = MakeExif(3, false);
    for (std::size_t length = 0; length <= exif.size(); ++length) {
        const Bytes cut(exif.begin(), exif.begin() + static_cast<std::ptrdiff_t>(length));
        const int orientation = Detail::ExifOrientation(cut);
        EXPECT_TRUE(orientation >= 1 && orientation <= 8);
        const Bytes upright = Detail::UprightExif(cut, 10, 10, true);
        EXPECT_TRUE(upright.empty() || Detail::ExifOrientation(upright) == 1);
    }
    std::mt19937 random(7);
    for (int i = 0; i < 2000; ++i) {
        Bytes changed = exif;
        changed[random() % changed.size()] = static_cast<uint8_t>(random());
        const Bytes upright = Detail::UprightExif(changed, 10, 10, true);
        EXPECT_TRUE(upright.empty() || Detail::ExifOrientation(upright) == 1);
    }
}

TEST(PhotoshopBlock, IptcRoundTripAndDamage) {
    const Bytes iptc = MakeIptc();
    const Bytes resources = Detail::PhotoshopFromIptc(iptc);
    EXPECT_EQ(Detail::IptcFromPhotoshop(resources), iptc);
    // Every cut that loses part of the records (the final pad byte is not needed).
    for (std::size_t length = 0; length < resources.size() - iptc.size() % 2; ++length) {
        const Bytes cut(resources.begin(), resources.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_TRUE(Detail::IptcFromPhotoshop(cut).empty());
    }
}

TEST(RawProfileText, RoundTripAndDamage) {
    const Bytes data = MakeIptc();
    const std::vector<char> text = Detail::EncodeRawProfileText("iptc", data);
    const std::string_view view(text.data(), text.size());
    EXPECT_EQ(Detail::DecodeRawProfileText(view), data);
    EXPECT_TRUE(Detail::DecodeRawProfileText(view.substr(0, view.size() / 2)).empty());
    EXPECT_TRUE(Detail::DecodeRawProfileText("\niptc\n99999999999999999999\nab").empty());
    EXPECT_TRUE(Detail::DecodeRawProfileText("\niptc\n2\nzz").empty());
}

}  // namespace
}  // namespace Tq::Image::Test
