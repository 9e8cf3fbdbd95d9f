// Writes the seed corpus of the fuzz targets into OUTDIR/<target>/: small files made by the
// project's own encoders (every pixel format the decoders return, with metadata where the format
// carries it) and TIFF layouts written by libtiff, so that no file from elsewhere is needed.
// Usage: fuzz_seeds OUTDIR

#include <sys/stat.h>
#include <tiffio.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "libs/image/Variety.h"
#include "libs/image/metadata/MetadataBlocks.h"
#include "tests/image/TiffWriter.h"
#include "tests/support/DngWriter.h"

namespace {

using Tq::Image::ImageFileType;
using Tq::Image::Variety;
using Tq::Raster::Bitmap;
using Tq::Raster::ImageMetadata;
using Tq::Raster::PixelFormat;
using Bytes = std::vector<uint8_t>;

// A TIFF-structured EXIF block holding only Orientation (little-endian).
Bytes OrientationExif(uint16_t orientation) {
    // The block is 26 bytes long: an 8-byte header, a 2-byte entry count, one 12-byte entry and 4
    // zero bytes that end the chain. The value sits in the entry itself, so no offset has to be
    // kept in step with the data. Only its low byte is stored, which is enough for the
    // orientations 1 to 8.
    return {'I',  'I',  42, 0, 8, 0, 0, 0,  // header, IFD0 at 8
            1,    0,                        // one entry
            0x12, 0x01, 3,  0, 1, 0, 0, 0, static_cast<uint8_t>(orientation),
            0,    0,    0,  0, 0, 0, 0};  // no next IFD
}

// A minimal ICC profile header (128 bytes) with an empty tag table.
Bytes IccHeader(const char* space) {
    // The 132 bytes are the 128-byte header and a 4-byte tag count left at zero. ICC numbers are
    // big-endian, so the size 132 goes into the last byte of the first field, at index 3.
    Bytes icc(132, 0);
    icc[3] = 132;
    // Four characters are read from `space` whatever its length, so a shorter colour space name
    // must be padded, as "RGB " is.
    for (int i = 0; i < 4; ++i) {
        icc[16 + i] = static_cast<uint8_t>(space[i]);
        icc[36 + i] = static_cast<uint8_t>("acsp"[i]);
    }
    return icc;
}

Bitmap Pattern(int32_t w, int32_t h, PixelFormat format) {
    Bitmap bmp(w, h, format);
    const int bytes = Tq::Raster::BitsPerPixel(format) / 8;
    for (int32_t y = 0; y < h; ++y) {
        // Rows are found through the stride, since a row may take more bytes than its pixels do;
        // bytes past the last pixel are not written here.
        uint8_t* row = bmp.Bits() + static_cast<std::size_t>(y) * bmp.Stride();
        for (int32_t x = 0; x < w * bytes; ++x) {
            // The sum wraps modulo 256: byte 7 of row 0 is 259, stored as 3. As 37 is odd, a row
            // runs through 256 different values before it repeats. In the 32-bit format the fourth
            // byte follows the pattern too, so alpha varies from pixel to pixel.
            row[x] = static_cast<uint8_t>(x * 37 + y * 11);
        }
    }
    return bmp;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the caller goes on.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds OUTDIR\n");
        return 2;
    }
    const std::string out = argv[1];
    // The empty first entry is OUTDIR itself. It has to come before the others because mkdir makes
    // one level at a time; the parent of OUTDIR must already exist. A folder that is already there
    // makes mkdir fail without changing it, and the loop goes on.
    for (const char* target :
         {"", "/fuzz_jpeg", "/fuzz_png", "/fuzz_gif", "/fuzz_tiff", "/fuzz_bmp", "/fuzz_webp",
          "/fuzz_heif", "/fuzz_jxl", "/fuzz_raw", "/fuzz_metadata", "/fuzz_tiff_metadata"}) {
        ::mkdir((out + target).c_str(), 0777);
    }

    // One block is shared by the bitmaps that carry metadata, and its IPTC bytes are used again
    // for the Photoshop seed below.
    auto metadata = std::make_shared<ImageMetadata>();
    metadata->exif = OrientationExif(6);
    metadata->xmp = Bytes{'<', 'x', '/', '>'};
    metadata->iptc = Bytes{0x1C, 2, 0, 0, 2, 0, 4};
    // The widths give rows with and without padding in formats that align them. In a BMP file the
    // 19 pixels of "colour" take 57 bytes, padded to 60, while the 8 pixels of "alpha" take
    // exactly 32.
    const struct {
        const char* name;
        PixelFormat format;
        int32_t w, h;
        bool withMetadata;
    } images[] = {
        {"colour", PixelFormat::Format24bppRgb, 19, 13, true},
        {"alpha", PixelFormat::Format32bppArgb, 8, 21, false},
        {"grey", PixelFormat::Format8bppIndexed, 17, 9, true},
        {"wide", PixelFormat::Format24bppRgb, 70, 2, false},
    };
    // TIFF is listed twice because two targets read it, the decoder and the metadata reader. Each
    // folder starts and ends with a slash, so that plain concatenation gives a path such as
    // OUTDIR/fuzz_jpeg/colour.jpg. Four images in nine rows make 36 files.
    const struct {
        ImageFileType type;
        const char* folder;
        const char* extension;
    } formats[] = {{ImageFileType::jpg, "/fuzz_jpeg/", ".jpg"},
                   {ImageFileType::png, "/fuzz_png/", ".png"},
                   {ImageFileType::gif, "/fuzz_gif/", ".gif"},
                   {ImageFileType::tif, "/fuzz_tiff/", ".tif"},
                   {ImageFileType::tif, "/fuzz_tiff_metadata/", ".tif"},
                   {ImageFileType::bmp, "/fuzz_bmp/", ".bmp"},
                   {ImageFileType::webp, "/fuzz_webp/", ".webp"},
                   {ImageFileType::avif, "/fuzz_heif/", ".avif"},
                   {ImageFileType::jxl, "/fuzz_jxl/", ".jxl"}};
    for (const auto& image : images) {
        Bitmap bmp = Pattern(image.w, image.h, image.format);
        // Attached before the inner loop, so that it is on the bitmap for each of the saves.
        if (image.withMetadata) {
            bmp.SetMetadata(metadata);
        }
        for (const auto& format : formats) {
            Tq::Image::SaveOptions options;
            options.jpegQuality = 75;
            Variety::SaveAsImageFile(out + format.folder + image.name + format.extension,
                                     format.type, bmp, options);
        }
    }

    // TIFF as other programs store it, written with libtiff: tiles (partial at the edges) and a
    // plane per sample, 8 and 16 bits, alpha straight and premultiplied, several compressions,
    // both byte orders.
    const struct {
        const char* name;
        bool tiled, separate;
        uint16_t bits, colours, extra, compression;
        bool predictor, bigEndian;
    } layouts[] = {
        {"tiles_grey_alpha8", true, false, 8, 1, EXTRASAMPLE_UNASSALPHA, COMPRESSION_NONE, false,
         false},
        {"tiles_planar_rgba16", true, true, 16, 3, EXTRASAMPLE_UNASSALPHA,
         COMPRESSION_ADOBE_DEFLATE, true, true},
        {"strips_planar_rgb8", false, true, 8, 3, 0, COMPRESSION_LZW, false, false},
        {"tiles_premultiplied16", true, false, 16, 3, EXTRASAMPLE_ASSOCALPHA, COMPRESSION_PACKBITS,
         false, true},
        {"strips_planar_grey_alpha16", false, true, 16, 1, EXTRASAMPLE_ASSOCALPHA,
         COMPRESSION_ADOBE_DEFLATE, false, false},
    };
    for (const auto& l : layouts) {
        Tq::Image::Test::TiffWriteLayout layout;
        layout.tiled = l.tiled;
        layout.separate = l.separate;
        // The height of 21 is not a multiple of 5, so a layout in strips ends with a strip of a
        // single row (4 x 5 + 1).
        layout.rowsPerStrip = 5;
        layout.bits = l.bits;
        layout.colours = l.colours;
        layout.extra = l.extra;
        layout.compression = l.compression;
        layout.predictor = l.predictor;
        layout.bigEndian = l.bigEndian;
        // Used as a bit mask, which works because both values have all their low bits set. For x =
        // 18, y = 20 and s = 3 the sum is 93535, which becomes 27999 at 16 bits and 95 at 8 bits.
        const uint32_t max = l.bits == 8 ? 255 : 65535;
        Tq::Image::Test::WriteTiffLayout(out + "/fuzz_tiff/" + l.name + ".tif", layout, 19, 21,
                                         [max](uint32_t x, uint32_t y, int s) {
                                             return (x * 4099u + y * 977u + s * 71u) & max;
                                         });
    }

    // The metadata target: the first byte picks the parser.
    auto block = [](uint8_t parser, const Bytes& bytes) {
        // The braces matter: they make one byte holding `parser`, where parentheses would make
        // `parser` zero bytes. The numbers passed below must match the cases of the switch in
        // fuzz/FuzzMetadata.cpp.
        Bytes input{parser};
        input.insert(input.end(), bytes.begin(), bytes.end());
        return input;
    };
    using namespace Tq::Image::Detail;
    const std::string meta = out + "/fuzz_metadata/";
    WriteFile(meta + "exif", block(0, OrientationExif(8)));
    WriteFile(meta + "icc_rgb", block(1, IccHeader("RGB ")));
    WriteFile(meta + "icc_grey", block(1, IccHeader("GRAY")));
    // Parser 2 looks for IPTC inside a Photoshop block, so the bare IPTC bytes are wrapped in one
    // first.
    WriteFile(meta + "photoshop", block(2, PhotoshopFromIptc(metadata->iptc)));
    const std::vector<char> text = EncodeRawProfileText("exif", OrientationExif(3));
    WriteFile(meta + "raw_profile", block(3, Bytes(text.begin(), text.end())));

    // Camera raw: small DNG files (preview first, the mosaic in a SubIFD), in each orientation
    // and at 12 and 14 bits.
    const std::string raw = out + "/fuzz_raw/";
    // The four files are named from dng_1_12 to dng_6_14. Both list elements are spelled as
    // uint16_t because the type of a braced list is deduced only when its elements agree.
    for (const uint16_t orientation : {uint16_t{1}, uint16_t{6}}) {
        for (const int bits : {12, 14}) {
            Tq::Test::DngOptions dng;
            dng.width = 24;
            dng.height = 16;
            dng.previewWidth = 8;
            dng.previewHeight = 6;
            dng.orientation = orientation;
            dng.bits = bits;
            // Dividing by 24.0 keeps the fractions that integer division would drop. Over the 24 x
            // 16 frame the first value rises to 23/24 and the second to 15/24, while the third
            // stays at 0.4.
            dng.scene = [](int32_t x, int32_t y) {
                return std::array<double, 3>{x / 24.0, y / 24.0, 0.4};
            };
            WriteFile(raw + "dng_" + std::to_string(orientation) + "_" + std::to_string(bits),
                      Tq::Test::MakeDng(dng));
        }
    }
    return 0;
}
