#pragma once

// HEIF files made by libheif's own encoders, for the tests and the install check: what the
// program reads from phones and other writers (HEVC, a rotation, an EXIF block, deep samples),
// which its own AVIF writer never makes.

#include <libheif/heif.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace Tq::Test {

struct HeifOptions {
    int32_t width = 64;
    int32_t height = 32;
    heif_compression_format compression = heif_compression_HEVC;
    int bits = 8;  // 8, or 10 and 12 (two bytes a sample)
    bool grey = false;
    // The samples of pixel (x, y), at `bits`: red, green, blue, or the grey level first.
    std::function<std::array<uint16_t, 3>(int32_t x, int32_t y)> samples = [](int32_t, int32_t) {
        return std::array<uint16_t, 3>{128, 128, 128};
    };
    int quality = 90;
    heif_orientation orientation = heif_orientation_normal;  // stored as HEIF's rotation
    std::vector<uint8_t> exif;                               // an EXIF block, when not empty
};

// The file libheif writes for `o`; empty when it has no encoder for the compression or fails.
inline std::vector<uint8_t> MakeHeif(const HeifOptions& o) {
    std::vector<uint8_t> bytes;
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_image* image = nullptr;
    heif_image_handle* handle = nullptr;
    heif_encoding_options* options = heif_encoding_options_alloc();
    options->image_orientation = o.orientation;
    bool ok =
        heif_context_get_encoder_for_format(context, o.compression, &encoder).code == heif_error_Ok;
    const bool deep = o.bits > 8;
    if (ok) {
        heif_encoder_set_lossy_quality(encoder, o.quality);
        const heif_chroma chroma = o.grey ? heif_chroma_monochrome
                                   : deep ? heif_chroma_interleaved_RRGGBB_LE
                                          : heif_chroma_interleaved_RGB;
        heif_image_create(o.width, o.height,
                          o.grey ? heif_colorspace_monochrome : heif_colorspace_RGB, chroma,
                          &image);
        const heif_channel channel = o.grey ? heif_channel_Y : heif_channel_interleaved;
        heif_image_add_plane(image, channel, o.width, o.height, o.bits);
        int stride = 0;
        uint8_t* plane = heif_image_get_plane(image, channel, &stride);
        const int count = o.grey ? 1 : 3;
        for (int32_t y = 0; y < o.height; ++y) {
            uint8_t* row = plane + static_cast<std::ptrdiff_t>(y) * stride;
            for (int32_t x = 0; x < o.width; ++x) {
                const std::array<uint16_t, 3> s = o.samples(x, y);
                for (int c = 0; c < count; ++c) {
                    const std::size_t at = static_cast<std::size_t>(x * count + c);
                    if (deep) {
                        reinterpret_cast<uint16_t*>(row)[at] = s[static_cast<std::size_t>(c)];
                    } else {
                        row[at] = static_cast<uint8_t>(s[static_cast<std::size_t>(c)]);
                    }
                }
            }
        }
        ok = heif_context_encode_image(context, image, encoder, options, &handle).code ==
             heif_error_Ok;
    }
    if (ok && !o.exif.empty()) {
        ok = heif_context_add_exif_metadata(context, handle, o.exif.data(),
                                            static_cast<int>(o.exif.size()))
                 .code == heif_error_Ok;
    }
    if (ok) {
        heif_writer writer{1, [](heif_context*, const void* data, size_t size, void* out) {
                               auto* b = static_cast<std::vector<uint8_t>*>(out);
                               const auto* p = static_cast<const uint8_t*>(data);
                               b->insert(b->end(), p, p + size);
                               return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
                           }};
        ok = heif_context_write(context, &writer, &bytes).code == heif_error_Ok;
    }
    if (handle != nullptr) {
        heif_image_handle_release(handle);
    }
    if (image != nullptr) {
        heif_image_release(image);
    }
    if (encoder != nullptr) {
        heif_encoder_release(encoder);
    }
    heif_encoding_options_free(options);
    heif_context_free(context);
    if (!ok) {
        bytes.clear();
    }
    return bytes;
}

}  // namespace Tq::Test
