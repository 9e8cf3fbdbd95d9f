// Two TIFF faults: a warning about a tag that does not touch the pixels must not refuse the file,
// and TIFF output must keep the resolution that the other formats carry in their EXIF.

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdint>
#include <memory>
#include <string>

#include "ImageTestSupport.h"
#include "libs/image/Variety.h"

namespace Tq::Image::Test {
namespace {

Tq::Image::LoadOptions HighDepthLoad() {
    Tq::Image::LoadOptions options;
    options.highDepth = true;
    return options;
}

void Le16(Bytes& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Le32(Bytes& out, uint32_t v) {
    Le16(out, v & 0xFFFF);
    Le16(out, v >> 16);
}

struct Entry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint32_t value;  // or the offset of the value
};

// A little-endian TIFF with one directory of `entries` (sorted) followed by `tail`, whose
// offsets the entries give from `tailAt`.
Bytes HandMadeTiff(const std::vector<Entry>& entries, const Bytes& tail, uint32_t& tailAt) {
    Bytes out = {'I', 'I', 42, 0};
    Le32(out, 8);
    tailAt = static_cast<uint32_t>(8 + 2 + 12 * entries.size() + 4);
    Le16(out, static_cast<uint32_t>(entries.size()));
    for (const Entry& e : entries) {
        Le16(out, e.tag);
        Le16(out, e.type);
        Le32(out, e.count);
        Le32(out, e.value);
    }
    Le32(out, 0);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// A field that libtiff knows but cannot fetch (its set type undefined), as some codecs' private
// tags are: libtiff drops it with an error message and reads the rest of the directory.
constexpr uint16_t kOddTag = 65000;
const TIFFFieldInfo kOddField[] = {
    {kOddTag, 2, 2, TIFF_SHORT, FIELD_CUSTOM, 1, 1, const_cast<char*>("LumoraOddTag")}};
TIFFExtendProc previousExtender = nullptr;
void DefineOddTag(TIFF* tif) {
    TIFFMergeFieldInfo(tif, kOddField, 1);
    if (previousExtender != nullptr) {
        previousExtender(tif);
    }
}

TEST(TiffFidelity, AWarningAboutATagDoesNotRefuseTheFile) {
    ScratchDir dir;
    const Bytes pixels = {0, 40, 80, 120, 160, 200, 240, 255};
    // The strip offset is the first byte after the directory: 10 entries.
    const uint32_t stripAt = 8 + 2 + 12 * 10 + 4;
    uint32_t tailAt = 0;
    const Bytes file = HandMadeTiff({{256, 3, 1, 4},
                                     {257, 3, 1, 2},
                                     {258, 3, 1, 8},
                                     {259, 3, 1, 1},
                                     {262, 3, 1, 1},
                                     {273, 4, 1, stripAt},
                                     {277, 3, 1, 1},
                                     {278, 3, 1, 2},
                                     {279, 4, 1, 8},
                                     {kOddTag, 3, 1, 7}},
                                    pixels, tailAt);
    ASSERT_EQ(tailAt, stripAt);
    const std::string path = dir / "odd-tag.tif";
    WriteBytes(path, file);

    previousExtender = TIFFSetTagExtender(DefineOddTag);
    struct Restore {
        ~Restore() { TIFFSetTagExtender(previousExtender); }
    } restore;
    const Bitmap bmp = Variety::LoadImageFile(path);
    ASSERT_EQ(bmp.Format(), PixelFormat::Format8bppIndexed);
    for (int32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(bmp.Bits()[(i / 4) * bmp.Stride() + i % 4], pixels[static_cast<std::size_t>(i)]);
    }
}

// A TIFF-structured EXIF block whose IFD0 holds XResolution, YResolution and ResolutionUnit.
Bytes ResolutionExif(uint32_t x, uint32_t y, uint16_t unit) {
    Bytes tail;
    Le32(tail, x);
    Le32(tail, 1);
    Le32(tail, y);
    Le32(tail, 1);
    const uint32_t at = 8 + 2 + 12 * 3 + 4;
    uint32_t tailAt = 0;
    return HandMadeTiff({{282, 5, 1, at}, {283, 5, 1, at + 8}, {296, 3, 1, unit}}, tail, tailAt);
}

struct Resolution {
    float x = 0;
    float y = 0;
    uint16_t unit = 0;
};

Resolution ReadResolution(const std::string& path) {
    Resolution r;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr) {
        return r;
    }
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &r.x);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &r.y);
    TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &r.unit);
    TIFFClose(tif);
    return r;
}

// The resolution reaches a TIFF output from the EXIF of the image, 8- and 16-bit alike, and
// survives a TIFF to TIFF run.
TEST(TiffFidelity, TiffOutputKeepsTheResolution) {
    ScratchDir dir;
    for (const PixelFormat format : {PixelFormat::Format24bppRgb, PixelFormat::Format48bppRgb}) {
        SCOPED_TRACE(static_cast<int>(format));
        Bitmap bmp(9, 5, format);
        auto metadata = std::make_shared<Tq::Raster::ImageMetadata>();
        metadata->exif = ResolutionExif(300, 150, RESUNIT_CENTIMETER);
        bmp.SetMetadata(metadata);
        const std::string first = dir / "first.tif";
        Variety::SaveAsImageFile(first, ImageFileType::tif, bmp);
        Resolution r = ReadResolution(first);
        EXPECT_FLOAT_EQ(r.x, 300);
        EXPECT_FLOAT_EQ(r.y, 150);
        EXPECT_EQ(r.unit, RESUNIT_CENTIMETER);

        const std::string second = dir / "second.tif";
        Variety::SaveAsImageFile(second, ImageFileType::tif,
                                 Variety::LoadImageFile(first, HighDepthLoad()));
        r = ReadResolution(second);
        EXPECT_FLOAT_EQ(r.x, 300);
        EXPECT_FLOAT_EQ(r.y, 150);
        EXPECT_EQ(r.unit, RESUNIT_CENTIMETER);
    }
}

}  // namespace
}  // namespace Tq::Image::Test
