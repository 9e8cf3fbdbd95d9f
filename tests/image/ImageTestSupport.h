#pragma once

// Fixtures for the image-file tests: a scratch folder, files written byte by byte, small images
// with known pixels, and encoders that build the test files directly with libjpeg, libpng and
// giflib (so that the decoder under test is checked against files it did not write).

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/image/Variety.h"
#include "libs/raster/Bitmap.h"
#include "tests/support/PixelCompare.h"

namespace Tq::Image::Test {

using Bytes = std::vector<uint8_t>;
using Tq::Raster::Bitmap;
using Tq::Raster::PixelFormat;
using Tq::Test::Argb;
using Tq::Test::NearPixels;
using Tq::Test::SamePixels;

// `v` as four big-endian bytes at the end of `out`.
void PutBe32(Bytes& out, uint32_t v);
// A PNG chunk (length, type, data, CRC) at the end of `out`, for hand-made PNG files.
void PngChunk(Bytes& out, const char* type, const Bytes& data);

// A fresh folder under the system's temporary folder, removed with everything in it.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& Path() const { return path_; }
    std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }
    // Names of the entries in the folder, sorted, hidden ones included.
    std::vector<std::string> List() const;

  private:
    std::string path_;
};

Bytes ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const Bytes& bytes);
// The message of the TqException that loading `path` throws, "" when it loads.
std::string LoadFailure(const std::string& path, const LoadOptions& options = {});
// FNV-1a over the file's bytes; 0 for a file that cannot be read.
uint64_t HashFile(const std::string& path);

// An image of `format` filled by `colour(x, y)` (0xAARRGGBB, straight alpha; for
// Format8bppIndexed the blue byte is the index and the palette is the grey ramp; for
// Format32bppPArgb the colour is premultiplied).
Bitmap MakeImage(int32_t w, int32_t h, PixelFormat format,
                 const std::function<uint32_t(int32_t, int32_t)>& colour);
// Smooth gradients in all channels: JPEG keeps them within a few levels.
Bitmap Gradient(int32_t w, int32_t h, PixelFormat format);
// At most `colours` distinct colours in blocks, for exact palettes.
Bitmap Blocks(int32_t w, int32_t h, PixelFormat format);

// A TIFF-structured EXIF block (no "Exif\0\0") with IFD0 holding Make = "LumoraTest" and, when
// `orientation` > 0, Orientation; an Exif IFD with PixelXDimension and PixelYDimension; and an
// IFD1 (thumbnail) with one tag.
Bytes MakeExif(int orientation, bool bigEndian, uint32_t pixelX = 640, uint32_t pixelY = 480);
// A minimal well-formed ICC profile ("RGB ", "GRAY" or "CMYK") with one tag.
Bytes MakeIcc(std::string_view colourSpace);
// Adobe RGB (1998) as lcms2 builds it: a real wide-gamut profile (ColourAndTiffTest.cpp).
Bytes AdobeRgbProfile();
extern const std::string kXmpPacket;
// IPTC-IIM records: record version and a caption.
Bytes MakeIptc();

struct JpegFixture {
    int32_t width = 64;
    int32_t height = 48;
    // 1 grey, 3 colour (given as RGB), 4 CMYK (given as inks C, M, Y, K with 255 = full ink)
    int components = 3;
    // colour(x, y): RGB as 0xRRGGBB, grey in the low byte, or CMYK inks as 0xCCMMYYKK
    std::function<uint32_t(int32_t, int32_t)> colour;
    bool adobe = false;  // CMYK: Adobe marker, inks stored inverted (as Adobe's encoders do)
    bool ycck = false;   // CMYK stored as YCCK (implies Adobe)
    bool progressive = false;
    // Progressive with every coefficient in scans of its own, sent one bit a scan (64 x 11
    // scans, grey only): each scan is a full pass over the image for the decoder.
    bool scanPerBit = false;
    int quality = 95;
    Bytes exif;  // written as APP1 "Exif\0\0" + block
    Bytes icc;   // written as APP2 chunks
    std::string xmp;
    Bytes iptc;  // written as APP13 Photoshop 8BIM 0x0404
};
Bytes MakeJpeg(const JpegFixture& fixture);

// A lossless 8-bit JPEG XL made by libjxl's own encoder, with what the program's encoder never
// writes: another transfer curve, libjxl's orientation, an EXIF box.
struct JxlFixture {
    uint32_t width = 16;
    uint32_t height = 8;
    uint32_t channels = 3;  // 1 grey or 3 colour
    Bytes pixels;           // width x height x channels bytes, row after row
    int transfer = 0;       // a JxlTransferFunction other than sRGB's (0 keeps sRGB's)
    int orientation = 1;    // a JxlOrientation
    Bytes exif;             // the TIFF block of an "Exif" box, when not empty
};
Bytes MakeJxl(const JxlFixture& fixture);

struct PngFixture {
    int32_t width = 32;
    int32_t height = 24;
    int colourType = 2;  // PNG_COLOR_TYPE_*
    int bitDepth = 8;
    bool interlaced = false;
    // Samples per pixel in PNG order (grey; grey, alpha; R, G, B; R, G, B, A; or index), each
    // scaled to the bit depth by the caller.
    std::function<std::vector<uint16_t>(int32_t, int32_t)> samples;
    std::vector<uint32_t> palette;  // 0xAARRGGBB, for colour type 3 (alpha < 255 adds tRNS)
    int trnsGrey = -1;              // grey value made transparent (colour type 0)
    Bytes icc;
    Bytes exif;  // eXIf chunk
    std::string xmp;
};
Bytes MakePng(const PngFixture& fixture);

// A one-frame GIF with the given palette (0xRRGGBB) and indices; `transparent` >= 0 names a
// transparent index.
Bytes MakeGif(int32_t w, int32_t h, const std::vector<uint32_t>& palette,
              const std::vector<uint8_t>& indices, int transparent = -1);

}  // namespace Tq::Image::Test
