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
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    bool ok = heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code ==
              heif_error_Ok;
    heif_image* image = nullptr;
    if (ok) {
        heif_encoder_set_lossy_quality(encoder, 90);
        heif_image_create(kW, kH, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
        heif_image_add_plane(image, heif_channel_interleaved, kW, kH, 8);
        int stride = 0;
        uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        for (int32_t y = 0; y < kH; ++y) {
            for (int32_t x = 0; x < kW; ++x) {
                for (int c = 0; c < 3; ++c) {
                    plane[y * stride + 3 * x + c] = Channel(x, y, 2 - c);
                }
            }
        }
        ok = heif_context_encode_image(context, image, encoder, nullptr, nullptr).code ==
                 heif_error_Ok &&
             heif_context_write_to_file(context, path.c_str()).code == heif_error_Ok;
    }
    if (image != nullptr) {
        heif_image_release(image);
    }
    if (encoder != nullptr) {
        heif_encoder_release(encoder);
    }
    heif_context_free(context);
    return ok;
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
