// TIFF faults: a warning about a tag that does not touch the pixels must not refuse the file,
// TIFF output must keep the resolution that the other formats carry in their EXIF, and every
// layout of plain strips (grey or RGB, no alpha, straight or premultiplied alpha, 8 or 16 bits)
// must come in with its own samples in their own places.

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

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

struct PlainLayout {
    const char* name;
    uint16_t colours;  // 1 grey, 3 RGB
    uint16_t extra;    // EXTRASAMPLE_* of an alpha sample, or 0 for none
    uint16_t bits;
    friend void PrintTo(const PlainLayout& c, std::ostream* os) { *os << c.name; }
};

const PlainLayout kPlainLayouts[] = {
    {"grey8", 1, 0, 8},
    {"grey_alpha8", 1, EXTRASAMPLE_UNASSALPHA, 8},
    {"grey_premultiplied8", 1, EXTRASAMPLE_ASSOCALPHA, 8},
    {"rgb8", 3, 0, 8},
    {"rgba8", 3, EXTRASAMPLE_UNASSALPHA, 8},
    {"rgb_premultiplied8", 3, EXTRASAMPLE_ASSOCALPHA, 8},
    {"grey16", 1, 0, 16},
    {"grey_alpha16", 1, EXTRASAMPLE_UNASSALPHA, 16},
    {"grey_premultiplied16", 1, EXTRASAMPLE_ASSOCALPHA, 16},
    {"rgb16", 3, 0, 16},
    {"rgba16", 3, EXTRASAMPLE_UNASSALPHA, 16},
    {"rgb_premultiplied16", 3, EXTRASAMPLE_ASSOCALPHA, 16},
};

constexpr int32_t kPw = 9;  // odd: padded rows
constexpr int32_t kPh = 4;

// Sample s of pixel (x, y) as stored, at most `max`: alpha runs through transparent, faint and
// opaque; a premultiplied colour never exceeds its alpha.
uint32_t Stored(const PlainLayout& c, int32_t x, int32_t y, int s) {
    const uint32_t max = c.bits == 8 ? 255 : 65535;
    const uint32_t alphas[] = {0, 1, max / 3, max / 2 + 1, max - 1, max};
    const uint32_t alpha = alphas[static_cast<uint32_t>(x + y) % 6];
    if (c.extra != 0 && s == c.colours) {
        return alpha;
    }
    const uint32_t v = (static_cast<uint32_t>(x) * 9001u + static_cast<uint32_t>(y) * 4099u +
                        static_cast<uint32_t>(s) * 12345u + 77u) &
                       max;
    return c.extra == EXTRASAMPLE_ASSOCALPHA ? v % (alpha + 1) : v;
}

std::string WritePlainTiff(const PlainLayout& c, const std::string& path) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    const auto samples = static_cast<uint16_t>(c.colours + (c.extra != 0 ? 1 : 0));
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kPw);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kPh);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, c.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                 c.colours == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    if (c.extra != 0) {
        const uint16_t extra[] = {c.extra};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    std::vector<uint8_t> row(static_cast<std::size_t>(kPw) * samples * (c.bits / 8u));
    for (int32_t y = 0; y < kPh; ++y) {
        for (int32_t x = 0; x < kPw; ++x) {
            for (int s = 0; s < samples; ++s) {
                const std::size_t i = static_cast<std::size_t>(x) * samples + s;
                const uint32_t v = Stored(c, x, y, s);
                if (c.bits == 8) {
                    row[i] = static_cast<uint8_t>(v);
                } else {
                    const auto v16 = static_cast<uint16_t>(v);
                    std::memcpy(row.data() + 2 * i, &v16, 2);
                }
            }
        }
        TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0);
    }
    TIFFClose(tif);
    return path;
}

// A colour made straight again, rounded, at most `max`; 0 under a transparent pixel.
uint32_t Straight(uint32_t c, uint32_t a, uint32_t max) {
    return a == 0 ? 0 : std::min(max, (c * max + a / 2) / a);
}

class PlainTiffLayout : public ::testing::TestWithParam<PlainLayout> {};

// At 8 bits (16-bit samples rounded first), and at 16 bits when the load keeps them: grey as
// one sample, colour as blue, green, red, alpha last and straight.
TEST_P(PlainTiffLayout, EverySampleInItsPlace) {
    const PlainLayout& c = GetParam();
    ScratchDir dir;
    const std::string path = WritePlainTiff(c, dir / "in.tif");
    for (const bool keep16 : {false, true}) {
        if (keep16 && c.bits == 8) {
            continue;
        }
        SCOPED_TRACE(keep16 ? "kept at 16 bits" : "at 8 bits");
        LoadOptions options;
        options.highDepth = keep16;
        const Bitmap bmp = Variety::LoadImageFile(path, options);
        const bool alpha = c.extra != 0;
        const int channels = c.colours == 1 && !alpha ? 1 : alpha ? 4 : 3;
        const uint32_t max = keep16 ? 65535 : 255;
        ASSERT_EQ(Tq::Raster::BitsPerPixel(bmp.Format()), channels * (keep16 ? 16 : 8));
        for (int32_t y = 0; y < kPh; ++y) {
            for (int32_t x = 0; x < kPw; ++x) {
                const auto sample = [&](int s) {
                    const uint32_t v = Stored(c, x, y, s);
                    return c.bits == 16 && !keep16 ? (v * 255 + 32767) / 65535 : v;
                };
                const uint32_t a = alpha ? sample(c.colours) : max;
                std::vector<uint32_t> expected;
                for (int ch = 0; ch < std::min(channels, 3); ++ch) {
                    // Blue, green, red from the stored red, green, blue; one grey for all three.
                    const uint32_t v = sample(c.colours == 1 ? 0 : 2 - ch);
                    expected.push_back(c.extra == EXTRASAMPLE_ASSOCALPHA ? Straight(v, a, max) : v);
                }
                if (alpha) {
                    expected.push_back(a);
                }
                const uint8_t* row = bmp.Bits() + static_cast<std::size_t>(y) * bmp.Stride();
                for (int ch = 0; ch < channels; ++ch) {
                    uint32_t got = 0;
                    if (keep16) {
                        uint16_t v16 = 0;
                        std::memcpy(&v16, row + 2 * (x * channels + ch), 2);
                        got = v16;
                    } else {
                        got = row[x * channels + ch];
                    }
                    ASSERT_EQ(got, expected[static_cast<std::size_t>(ch)])
                        << "pixel " << x << "," << y << " channel " << ch;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, PlainTiffLayout, ::testing::ValuesIn(kPlainLayouts),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace Tq::Image::Test
