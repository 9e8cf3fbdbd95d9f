// HEIC, AVIF and the rest of the HEIF family through libheif, loaded on first use
// (LazyLibrary.h). The primary image is decoded with its transformations (rotation, mirror,
// crop) applied by libheif: they are the image's orientation, so the EXIF one is only reset.
// AVIF is written with libheif's AV1 encoder "aom". Images of more than 8 bits come in as
// 16-bit ones when the load asks so (LoadContext::HighDepth); 16-bit images go out as 12-bit AVIF.

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "libs/common/Parallelism.h"
#include "libs/common/QuietStderr.h"
#include "libs/image/codecs/Codecs.h"
#include "libs/image/codecs/LazyLibrary.h"
#include "libs/image/codecs/heif/HeifLayout.h"
#include "libs/image/pixel/PixelOps.h"

namespace Tq::Image::Detail {

namespace {

using Tq::Raster::PixelFormat;

// Items wider or taller than this are refused by libheif while parsing, before any decoding:
// with our pixel cap, an image that could be decoded is at most this long on a side unless it
// is a narrow strip, which photos are not.
constexpr int kHeifMaxSide = 1 << 15;

// The bits a sample of an AVIF written from a 16-bit image. 12 rather than 10, although 10 is
// AV1's Main profile and 12 needs the Professional one: libheif 1.15's AV1 encoder fails on
// 10-bit images (grey ones with an error, colour ones in an assertion of libaom that ends the
// process), while it writes 12-bit ones, which dav1d and libaom decode.
constexpr int kAvifHighBits = 12;

// A sample of `bits` (9..16) to the full 16-bit range, rounded to nearest: v * 65535 / (2^bits
// - 1). The nearest 16-bit value to what the sample means, where bit replication is off by up to
// one; like v * 257 at 8 bits, and reduced back (FromSixteen) it gives v again.
uint16_t ToSixteen(uint32_t v, int bits) {
    const uint32_t top = (1u << bits) - 1;
    return static_cast<uint16_t>((std::min(v, top) * 65535u + top / 2) / top);
}
// A 16-bit sample to `bits`, rounded to nearest.
uint16_t FromSixteen(uint16_t v, int bits) {
    const uint32_t top = (1u << bits) - 1;
    return static_cast<uint16_t>((uint32_t{v} * top + 32767u) / 65535u);
}

#define LUMORA_HEIF_FUNCTIONS(X)                        \
    X(heif_init)                                        \
    X(heif_context_alloc)                               \
    X(heif_context_free)                                \
    X(heif_context_set_maximum_image_size_limit)        \
    X(heif_context_set_max_decoding_threads)            \
    X(heif_context_read_from_memory_without_copy)       \
    X(heif_context_get_primary_image_handle)            \
    X(heif_image_handle_release)                        \
    X(heif_image_handle_get_width)                      \
    X(heif_image_handle_get_height)                     \
    X(heif_image_handle_has_alpha_channel)              \
    X(heif_image_handle_get_luma_bits_per_pixel)        \
    X(heif_image_get_bits_per_pixel_range)              \
    X(heif_image_handle_get_number_of_metadata_blocks)  \
    X(heif_image_handle_get_list_of_metadata_block_IDs) \
    X(heif_image_handle_get_metadata_type)              \
    X(heif_image_handle_get_metadata_content_type)      \
    X(heif_image_handle_get_metadata_size)              \
    X(heif_image_handle_get_metadata)                   \
    X(heif_image_handle_get_color_profile_type)         \
    X(heif_image_handle_get_raw_color_profile_size)     \
    X(heif_image_handle_get_raw_color_profile)          \
    X(heif_decoding_options_alloc)                      \
    X(heif_decoding_options_free)                       \
    X(heif_decode_image)                                \
    X(heif_image_release)                               \
    X(heif_image_get_width)                             \
    X(heif_image_get_height)                            \
    X(heif_image_get_plane_readonly)                    \
    X(heif_image_get_plane)                             \
    X(heif_image_create)                                \
    X(heif_image_add_plane)                             \
    X(heif_image_set_raw_color_profile)                 \
    X(heif_context_get_encoder_descriptors)             \
    X(heif_context_get_encoder)                         \
    X(heif_encoder_release)                             \
    X(heif_encoder_set_lossy_quality)                   \
    X(heif_encoder_set_parameter_integer)               \
    X(heif_encoding_options_alloc)                      \
    X(heif_encoding_options_free)                       \
    X(heif_context_encode_image)                        \
    X(heif_context_add_exif_metadata)                   \
    X(heif_context_add_XMP_metadata)                    \
    X(heif_context_write)

struct HeifApi {
    LUMORA_HEIF_FUNCTIONS(LUMORA_LAZY_SLOT)
};

bool LoadHeif(HeifApi& api, std::string& error) {
    void* handle = OpenLibrary(LUMORA_HEIF_LIBRARY, error);
    if (!(handle != nullptr LUMORA_HEIF_FUNCTIONS(LUMORA_LAZY_RESOLVE))) {
        return false;
    }
    api.heif_init(nullptr);
    return true;
}

LazyLibrary<HeifApi> heif("HEIF and AVIF", LoadHeif);
const HeifApi& api = heif.Table();

struct ContextDeleter {
    void operator()(heif_context* c) const { api.heif_context_free(c); }
};
struct HandleDeleter {
    void operator()(heif_image_handle* h) const { api.heif_image_handle_release(h); }
};
struct ImageDeleter {
    void operator()(heif_image* i) const { api.heif_image_release(i); }
};
struct EncoderDeleter {
    void operator()(heif_encoder* e) const { api.heif_encoder_release(e); }
};
using Context = std::unique_ptr<heif_context, ContextDeleter>;
using Handle = std::unique_ptr<heif_image_handle, HandleDeleter>;
using Image = std::unique_ptr<heif_image, ImageDeleter>;

Context NewContext() {
    Context context(api.heif_context_alloc());
    if (!context) {
        throw std::bad_alloc();
    }
    api.heif_context_set_maximum_image_size_limit(context.get(), kHeifMaxSide);
    // Tiles decoded at once: the image's share of the cores, never more than the memory budget
    // of a grid counts on.
    api.heif_context_set_max_decoding_threads(
        context.get(), std::clamp<int>(Tq::Common::ThreadsPerImage(), 1, kHeifTileThreads));
    return context;
}

// libheif's own words, which name the fault ("Unexpected end of file", "Image size exceeds...").
std::string Detail(const heif_error& error) {
    return error.message != nullptr && *error.message != '\0'
               ? std::string(" (") + error.message + ")"
               : std::string();
}

ImageMetadata ReadMetadata(heif_image_handle* handle) {
    ImageMetadata metadata;
    const int count = api.heif_image_handle_get_number_of_metadata_blocks(handle, nullptr);
    std::vector<heif_item_id> ids(static_cast<std::size_t>(std::max(count, 0)));
    api.heif_image_handle_get_list_of_metadata_block_IDs(handle, nullptr, ids.data(), count);
    for (const heif_item_id id : ids) {
        const std::string type = api.heif_image_handle_get_metadata_type(handle, id);
        const std::string content = api.heif_image_handle_get_metadata_content_type(handle, id);
        Bytes block(api.heif_image_handle_get_metadata_size(handle, id));
        if (block.empty() ||
            api.heif_image_handle_get_metadata(handle, id, block.data()).code != heif_error_Ok) {
            continue;
        }
        if (type == "Exif" && metadata.exif.empty()) {
            metadata.exif = ExifAfterOffset(block);
        } else if (type == "mime" && content == "application/rdf+xml" && metadata.xmp.empty()) {
            metadata.xmp = std::move(block);
        }
    }
    const heif_color_profile_type profile = api.heif_image_handle_get_color_profile_type(handle);
    if (profile == heif_color_profile_type_prof || profile == heif_color_profile_type_rICC) {
        Bytes icc(api.heif_image_handle_get_raw_color_profile_size(handle));
        if (!icc.empty() &&
            api.heif_image_handle_get_raw_color_profile(handle, icc.data()).code == heif_error_Ok) {
            metadata.icc = std::move(icc);
        }
    }
    return metadata;
}

}  // namespace

Bitmap DecodeHeif(const InputFile& in, ByteView data, LoadContext& load) {
    const std::string& path = in.Path();
    heif.Require(path, false);
    const Context context = NewContext();
    // dav1d and libde265, under libheif, print their own complaints about damaged data.
    const Tq::Common::QuietStderr quiet;
    heif_error error = api.heif_context_read_from_memory_without_copy(context.get(), data.data(),
                                                                      data.size(), nullptr);
    if (error.code != heif_error_Ok) {
        ThrowRead(path, "the HEIF data is damaged or truncated" + Detail(error));
    }
    heif_image_handle* rawHandle = nullptr;
    error = api.heif_context_get_primary_image_handle(context.get(), &rawHandle);
    const Handle handle(rawHandle);
    if (error.code != heif_error_Ok) {
        ThrowRead(path, "the HEIF file has no primary image" + Detail(error));
    }
    load.CheckImageSize(path, api.heif_image_handle_get_width(handle.get()),
                        api.heif_image_handle_get_height(handle.get()));
    // The handle's size is the primary item's `ispe`; a grid or an overlay is decoded onto a
    // canvas of its own declared size, so the budget is checked on what libheif will hold.
    std::string layoutReason;
    const std::optional<HeifDecodeCost> cost = HeifPrimaryCost(data, layoutReason);
    if (!cost) {
        ThrowRead(path, "the HEIF data is damaged (" + layoutReason + ")");
    }
    const bool alpha = api.heif_image_handle_has_alpha_channel(handle.get()) != 0;
    const bool wide =
        api.heif_image_handle_get_luma_bits_per_pixel(handle.get()) > 8 && load.HighDepth();
    // At 16 bits every plane libheif holds, and ours, is twice as large.
    load.CheckDecodeBytes(path, cost->width, cost->height,
                          wide && cost->bytes >= 0 ? cost->bytes * 2 : cost->bytes);

    heif_decoding_options* options = api.heif_decoding_options_alloc();
    if (options == nullptr) {
        throw std::bad_alloc();
    }
    options->ignore_transformations = 0;
    options->convert_hdr_to_8bit = wide ? 0 : 1;
    heif_image* rawImage = nullptr;
    const heif_chroma chroma =
        wide ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
             : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    error = api.heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, chroma, options);
    api.heif_decoding_options_free(options);
    const Image image(rawImage);
    if (error.code != heif_error_Ok || !image) {
        ThrowRead(path, "the HEIF data is damaged" + Detail(error));
    }
    const int w = api.heif_image_get_width(image.get(), heif_channel_interleaved);
    const int h = api.heif_image_get_height(image.get(), heif_channel_interleaved);
    load.CheckImageSize(path, w, h);
    int stride = 0;
    const uint8_t* plane =
        api.heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    if (plane == nullptr) {
        ThrowRead(path, "the HEIF data is damaged");
    }
    const int n = alpha ? 4 : 3;
    if (wide) {
        const int bits =
            api.heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved);
        if (bits <= 8 || bits > 16) {
            ThrowRead(path, "the HEIF data is damaged");
        }
        load.CheckImageSize(path, w, h, 2 * n, 0);
        Bitmap bmp = NewBitmap(path, w, h,
                               alpha ? PixelFormat::Format64bppArgb : PixelFormat::Format48bppRgb);
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* src = plane + static_cast<std::size_t>(y) * stride;
            uint8_t* out = bmp.Bits() + static_cast<std::size_t>(y) * bmp.Stride();
            for (int32_t i = 0; i < w * n; ++i) {
                // Red, green, blue(, alpha) little-endian to blue, green, red(, alpha) native.
                const int from = i % n < 3 ? i - i % n + 2 - i % n : i;
                const uint16_t v =
                    ToSixteen(uint32_t{src[2 * from]} | uint32_t{src[2 * from + 1]} << 8, bits);
                std::memcpy(out + 2 * i, &v, 2);
            }
        }
        if (!alpha) {
            NarrowToGrey(path, bmp);
        }
        AttachMetadata(bmp, ReadMetadata(handle.get()), false);
        return bmp;
    }
    Bitmap bmp =
        NewBitmap(path, w, h, alpha ? PixelFormat::Format32bppArgb : PixelFormat::Format24bppRgb);
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* src = plane + static_cast<std::size_t>(y) * stride;
        uint8_t* out = bmp.Bits() + static_cast<std::size_t>(y) * bmp.Stride();
        for (int32_t x = 0; x < w; ++x, src += n, out += n) {
            out[0] = src[2];
            out[1] = src[1];
            out[2] = src[0];
            if (alpha) {
                out[3] = src[3];
            }
        }
    }
    if (!alpha) {
        NarrowToGrey(path, bmp);
    }
    AttachMetadata(bmp, ReadMetadata(handle.get()), false);
    return bmp;
}

namespace {

struct Sink {
    OutputFile& out;
    int error = 0;  // errno of the first failed write
};

heif_error WriteChunk(heif_context*, const void* data, size_t size, void* userdata) {
    auto& sink = *static_cast<Sink*>(userdata);
    sink.error = sink.out.TryWrite(data, size);
    if (sink.error != 0) {
        return {heif_error_Encoding_error, heif_suberror_Cannot_write_output_data, ""};
    }
    return {heif_error_Ok, heif_suberror_Unspecified, ""};
}

}  // namespace

void EncodeAvif(OutputFile& out, const Bitmap& bmp, const OutgoingMetadata& metadata, int quality) {
    const std::string& path = out.Path();
    heif.Require(path, true);
    const Context context = NewContext();
    const heif_encoder_descriptor* descriptor = nullptr;
    if (api.heif_context_get_encoder_descriptors(context.get(), heif_compression_AV1, "aom",
                                                 &descriptor, 1) < 1) {
        ThrowWrite(path, "libheif has no AV1 encoder \"aom\"");
    }
    heif_encoder* rawEncoder = nullptr;
    heif_error error = api.heif_context_get_encoder(context.get(), descriptor, &rawEncoder);
    const std::unique_ptr<heif_encoder, EncoderDeleter> encoder(rawEncoder);
    if (error.code != heif_error_Ok) {
        ThrowWrite(path, "the AV1 encoder could not start" + Detail(error));
    }
    api.heif_encoder_set_lossy_quality(encoder.get(), quality);
    // The AV1 encoder keeps its own fixed number of threads: its bytes depend on that number,
    // so giving it the image's share would make the output depend on the run.

    const bool grey = IsGreyImage(bmp);
    const bool alpha = !grey && MayHaveAlpha(bmp);
    const int w = bmp.Width();
    const int h = bmp.Height();
    heif_image* rawImage = nullptr;
    const bool wide = Tq::Raster::IsHighDepth(bmp.Format());
    const heif_chroma chroma =
        grey    ? heif_chroma_monochrome
        : alpha ? (wide ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RGBA)
                : (wide ? heif_chroma_interleaved_RRGGBB_LE : heif_chroma_interleaved_RGB);
    error = api.heif_image_create(w, h, grey ? heif_colorspace_monochrome : heif_colorspace_RGB,
                                  chroma, &rawImage);
    const Image image(rawImage);
    if (error.code != heif_error_Ok) {
        ThrowWrite(path, FileReason::noMemoryToEncode);
    }
    const heif_channel channel = grey ? heif_channel_Y : heif_channel_interleaved;
    error = api.heif_image_add_plane(image.get(), channel, w, h, wide ? kAvifHighBits : 8);
    int stride = 0;
    uint8_t* plane = error.code == heif_error_Ok
                         ? api.heif_image_get_plane(image.get(), channel, &stride)
                         : nullptr;
    if (plane == nullptr) {
        ThrowWrite(path, FileReason::noMemoryToEncode);
    }
    const std::vector<uint8_t> levels =
        grey && !wide ? GreyLevels(bmp.Palette()) : std::vector<uint8_t>{};
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = plane + static_cast<std::size_t>(y) * stride;
        if (wide) {
            // Our blue-first native samples (straight alpha) to red-first little-endian ones.
            const int n = grey ? 1 : alpha ? 4 : 3;
            const uint8_t* in = bmp.Bits() + static_cast<std::size_t>(y) * bmp.Stride();
            for (int32_t i = 0; i < w * n; ++i) {
                const int from = n >= 3 && i % n < 3 ? i - i % n + 2 - i % n : i;
                uint16_t v = 0;
                std::memcpy(&v, in + 2 * from, 2);
                v = FromSixteen(v, kAvifHighBits);
                row[2 * i] = static_cast<uint8_t>(v);
                row[2 * i + 1] = static_cast<uint8_t>(v >> 8);
            }
            continue;
        }
        if (grey) {
            RowToGrey(bmp, y, levels, row);
            continue;
        }
        const int n = alpha ? 4 : 3;
        if (alpha) {
            RowToBgra(bmp, y, row);
        } else {
            RowToBgrOnWhite(bmp, y, row);
        }
        for (int32_t x = 0; x < w; ++x) {
            std::swap(row[n * x], row[n * x + 2]);  // BGR to RGB
        }
    }
    if (!metadata.icc.empty()) {
        api.heif_image_set_raw_color_profile(image.get(), "prof", metadata.icc.data(),
                                             metadata.icc.size());
    }

    heif_encoding_options* options = api.heif_encoding_options_alloc();
    if (options == nullptr) {
        throw std::bad_alloc();
    }
    heif_image_handle* rawHandle = nullptr;
    error = api.heif_context_encode_image(context.get(), image.get(), encoder.get(), options,
                                          &rawHandle);
    api.heif_encoding_options_free(options);
    const Handle handle(rawHandle);
    if (error.code != heif_error_Ok) {
        ThrowWrite(path, "the AV1 encoder failed" + Detail(error));
    }
    // libheif puts the offset to the TIFF header in front of the block itself.
    if (!metadata.exif.empty() &&
        api.heif_context_add_exif_metadata(context.get(), handle.get(), metadata.exif.data(),
                                           static_cast<int>(metadata.exif.size()))
                .code != heif_error_Ok) {
        ThrowWrite(path, "its EXIF could not be added");
    }
    if (!metadata.xmp.empty() &&
        api.heif_context_add_XMP_metadata(context.get(), handle.get(), metadata.xmp.data(),
                                          static_cast<int>(metadata.xmp.size()))
                .code != heif_error_Ok) {
        ThrowWrite(path, "its XMP could not be added");
    }
    heif_writer writer{1, WriteChunk};
    Sink sink{out};
    error = api.heif_context_write(context.get(), &writer, &sink);
    if (sink.error != 0) {
        ThrowWrite(path, ErrnoReason(sink.error));
    }
    if (error.code != heif_error_Ok) {
        ThrowWrite(path, "the AVIF file could not be written" + Detail(error));
    }
}

// The entries of the format table.
Bitmap ReadHeif(const DecodeRequest& request) {
    return DecodeHeif(request.file, request.data, request.load);
}

void WriteAvif(const EncodeRequest& r) {
    EncodeAvif(r.out, r.bmp, r.metadata, r.options.jpegQuality);
}

}  // namespace Tq::Image::Detail
