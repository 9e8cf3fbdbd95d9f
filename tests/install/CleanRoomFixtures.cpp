// Writes one small photo in every input format that the README names, with the build's own
// encoders (Variety::SaveAsImageFile), libheif's HEVC encoder for HEIC, libtiff for a tiled
// TIFF and the test DNG writer, into the folder given: the inputs of the clean-room install
// test (CleanRoomTest.sh), which copies them into the fresh root.

#include <libheif/heif.h>
#include <tiffio.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "libs/image/Variety.h"
#include "libs/raster/Bitmap.h"
#include "tests/image/TiffWriter.h"
#include "tests/support/DngWriter.h"
#include "tests/support/HeifWriter.h"

namespace {

using Tq::Image::ImageFileType;
using Tq::Raster::Bitmap;
using Tq::Raster::PixelFormat;

constexpr int32_t kW = 64;
constexpr int32_t kH = 48;

uint8_t Channel(int32_t x, int32_t y, int c) {
    return static_cast<uint8_t>((x * 3 + y * 2 + c * 60) % 200 + 30);
}

Bitmap Photo() {
    Bitmap bmp(kW, kH, PixelFormat::Format24bppRgb);
    for (int32_t y = 0; y < kH; ++y) {
        uint8_t* row = bmp.Bits() + static_cast<std::size_t>(y) * bmp.Stride();
        for (int32_t x = 0; x < kW; ++x) {
            for (int c = 0; c < 3; ++c) {
                row[3 * x + c] = Channel(x, y, c);
            }
        }
    }
    return bmp;
}

bool WriteHeic(const std::string& path) {
    Tq::Test::HeifOptions o;
    o.width = kW;
    o.height = kH;
    o.samples = [](int32_t x, int32_t y) {
        return std::array<uint16_t, 3>{Channel(x, y, 2), Channel(x, y, 1), Channel(x, y, 0)};
    };
    const std::vector<uint8_t> bytes = Tq::Test::MakeHeif(o);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return !bytes.empty() && static_cast<bool>(out);
}

bool WriteDng(const std::string& path) {
    Tq::Test::DngOptions options;
    options.scene = [](int32_t x, int32_t y) {
        return std::array<double, 3>{0.1 + x * 0.005, 0.2 + y * 0.005, 0.3};
    };
    return Tq::Test::WriteDng(path, options);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const Bitmap photo = Photo();
    // Each name its own base name, so that every output of one batch has its own name too.
    const struct {
        const char* name;
        ImageFileType type;
    } outputs[] = {{"jpeg.jpg", ImageFileType::jpg},   {"png.png", ImageFileType::png},
                   {"gif.gif", ImageFileType::gif},    {"tiff.tif", ImageFileType::tif},
                   {"bmp.bmp", ImageFileType::bmp},    {"webp.webp", ImageFileType::webp},
                   {"avif.avif", ImageFileType::avif}, {"jxl.jxl", ImageFileType::jxl}};
    try {
        for (const auto& o : outputs) {
            Tq::Image::Variety::SaveAsImageFile(folder + "/" + o.name, o.type, photo);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    Tq::Image::Test::TiffWriteLayout tiled;
    tiled.tiled = true;
    tiled.separate = true;
    tiled.colours = 3;
    tiled.bits = 16;
    tiled.compression = COMPRESSION_ADOBE_DEFLATE;
    const bool ok =
        WriteHeic(folder + "/heic.heic") && WriteDng(folder + "/dng.dng") &&
        Tq::Image::Test::WriteTiffLayout(
            folder + "/tiff-tiled-planar.tif", tiled, kW, kH, [](uint32_t x, uint32_t y, int s) {
                return Channel(static_cast<int32_t>(x), static_cast<int32_t>(y), s) * 257u;
            });
    if (!ok) {
        std::fprintf(stderr, "a fixture could not be written\n");
        return 1;
    }
    return 0;
}
