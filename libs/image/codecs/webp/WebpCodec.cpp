// WebP through libwebp: a still image decodes straight into the Bitmap, an animation gives its
// first frame as shown on the canvas; the ICC, EXIF and XMP chunks travel through the mux API.

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "libs/image/codecs/Codecs.h"
#include "libs/image/pixel/PixelOps.h"

namespace Tq::Image::Detail {

namespace {

using Tq::Raster::PixelFormat;

// The deleters let unique_ptr hold libwebp's C handles, so the ThrowRead and ThrowWrite calls
// further down release them while unwinding.
struct DemuxDeleter {
    void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};
struct AnimDeleter {
    void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};
struct MuxDeleter {
    void operator()(WebPMux* m) const { WebPMuxDelete(m); }
};

// Returns a copy of the first chunk with this four-character code (libwebp counts chunks from 1),
// so the bytes outlive the demuxer. The result is empty when there is no such chunk, and the
// iterator is released only after a successful lookup.
Bytes Chunk(const WebPDemuxer* demux, const char* fourcc) {
    WebPChunkIterator it;
    Bytes out;
    if (WebPDemuxGetChunk(demux, fourcc, 1, &it) != 0) {
        out.assign(it.chunk.bytes, it.chunk.bytes + it.chunk.size);
        WebPDemuxReleaseChunkIterator(&it);
    }
    return out;
}

// Never returns. Running out of data gets its own reason, so a cut-off file is told apart from a
// corrupt one; other statuses are reported by number.
[[noreturn]] void Damaged(const std::string& path, VP8StatusCode status) {
    if (status == VP8_STATUS_NOT_ENOUGH_DATA) {
        ThrowRead(path, FileReason::fileTruncated);
    }
    ThrowRead(path, "the WebP data is damaged (libwebp status " + std::to_string(status) + ")");
}

// Allocates the Bitmap from the parsed features and lets libwebp write into it, so no second pixel
// buffer is needed. The caller must have checked the size already, since nothing here does.
Bitmap DecodeStill(const std::string& path, ByteView data, const WebPBitstreamFeatures& f) {
    Bitmap bmp =
        NewBitmap(path, f.width, f.height,
                  f.has_alpha ? PixelFormat::Format32bppArgb : PixelFormat::Format24bppRgb);
    WebPDecoderConfig config;
    if (WebPInitDecoderConfig(&config) == 0) {
        ThrowRead(path, "the WebP decoder could not start");
    }
    // The colour mode must match the pixel format chosen above: four bytes a pixel with alpha,
    // three without. A mismatch would make libwebp lay out rows differently from the Bitmap.
    config.output.colorspace = f.has_alpha ? MODE_BGRA : MODE_BGR;
    // With external memory libwebp writes only within the given buffer, using the Bitmap's own
    // stride, padding included, and does not own it.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = bmp.Bits();
    config.output.u.RGBA.stride = bmp.Stride();
    config.output.u.RGBA.size = static_cast<std::size_t>(bmp.Stride()) * bmp.Height();
    const VP8StatusCode status = WebPDecode(data.data(), data.size(), &config);
    // Runs before the status check so that it happens on failure too. The pixels stay, because
    // external memory is not libwebp's to free.
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) {
        Damaged(path, status);
    }
    return bmp;
}

// Plays the animation one step, so the result is the whole canvas with the first frame placed on
// it, not the bare frame rectangle. The result has an alpha channel whether or not the file uses
// it.
Bitmap DecodeFirstFrame(const std::string& path, ByteView data, LoadContext& load) {
    WebPAnimDecoderOptions options;
    if (WebPAnimDecoderOptionsInit(&options) == 0) {
        ThrowRead(path, "the WebP decoder could not start");
    }
    options.color_mode = MODE_BGRA;
    options.use_threads = 0;
    const WebPData input{data.data(), data.size()};
    const std::unique_ptr<WebPAnimDecoder, AnimDeleter> decoder(
        WebPAnimDecoderNew(&input, &options));
    WebPAnimInfo info;
    if (!decoder || WebPAnimDecoderGetInfo(decoder.get(), &info) == 0) {
        ThrowRead(path, "the WebP animation is damaged");
    }
    load.CheckImageSize(path, info.canvas_width, info.canvas_height);
    // The decoder owns the canvas that GetNext hands back, so it is copied out below while the
    // decoder is still alive.
    uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp) == 0 || canvas == nullptr) {
        ThrowRead(path, "the WebP animation is damaged");
    }
    const auto w = static_cast<int32_t>(info.canvas_width);
    const auto h = static_cast<int32_t>(info.canvas_height);
    Bitmap bmp = NewBitmap(path, w, h, PixelFormat::Format32bppArgb);
    // Copied row by row because the canvas is tightly packed while the Bitmap has its own stride.
    // At a width of 100, row 2 starts at byte 800 of the canvas but at 2 * Stride() in the Bitmap.
    for (int32_t y = 0; y < h; ++y) {
        std::memcpy(bmp.Bits() + static_cast<std::size_t>(y) * bmp.Stride(),
                    canvas + static_cast<std::size_t>(y) * w * 4, static_cast<std::size_t>(w) * 4);
    }
    return bmp;
}

}  // namespace

// Sizes are checked before pixels are decoded, and the demuxer is opened before decoding so that a
// broken container is rejected first. The demuxer only points into `data`, which must stay valid
// until the chunks have been copied.
Bitmap DecodeWebp(const InputFile& in, ByteView data, LoadContext& load) {
    const std::string& path = in.Path();
    // The canvas of an extended file first: libwebp would only call a lying one damaged.
    if (data.size() >= 30 && std::memcmp(data.data() + 12, "VP8X", 4) == 0) {
        // Reads a 24-bit little-endian number. The header stores each canvas side minus one, width
        // at byte 24 and height at 27: bytes 7F 07 00 give 0x77F = 1919, so a width of 1920. Byte
        // 29 is the last one read, hence the minimum of 30.
        auto le24 = [&](std::size_t at) {
            return int64_t{data[at]} | int64_t{data[at + 1]} << 8 | int64_t{data[at + 2]} << 16;
        };
        load.CheckImageSize(path, 1 + le24(24), 1 + le24(27));
    }
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(data.data(), data.size(), &features);
    if (status != VP8_STATUS_OK) {
        Damaged(path, status);
    }
    load.CheckImageSize(path, features.width, features.height);
    const WebPData input{data.data(), data.size()};
    const std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&input));
    if (!demux) {
        ThrowRead(path, "the WebP file is damaged or truncated");
    }
    Bitmap bmp = features.has_animation != 0 ? DecodeFirstFrame(path, data, load)
                                             : DecodeStill(path, data, features);
    // Only a still without alpha has this format; animations come back as 32bppArgb and skip this
    // step.
    if (bmp.Format() == PixelFormat::Format24bppRgb) {
        NarrowToGrey(path, bmp);
    }
    ImageMetadata metadata;
    metadata.icc = Chunk(demux.get(), "ICCP");
    // `tiff` is a view into `exif`, so `exif` has to live until the bytes are copied into the
    // metadata.
    const Bytes exif = Chunk(demux.get(), "EXIF");
    const ByteView tiff = StripExifPrefix(exif);
    metadata.exif.assign(tiff.begin(), tiff.end());
    metadata.xmp = Chunk(demux.get(), "XMP ");
    // WebP has no orientation of its own: the EXIF one is applied here.
    AttachMetadata(bmp, std::move(metadata), true);
    return bmp;
}

namespace {

// WebPPictureFree also accepts a picture that was initialised but never filled, so the guard can
// be set up before the import.
struct PictureGuard {
    WebPPicture* picture;
    ~PictureGuard() { WebPPictureFree(picture); }
};

struct MemoryWriterGuard {
    WebPMemoryWriter* writer;
    ~MemoryWriterGuard() { WebPMemoryWriterClear(writer); }
};

const char* EncodeError(WebPEncodingError error) {
    switch (error) {
        case VP8_ENC_ERROR_OUT_OF_MEMORY:
        case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
            return "there is not enough memory to encode it";
        case VP8_ENC_ERROR_BAD_DIMENSION:
            return "the image is too large for a WebP file (at most 16383 x 16383 pixels)";
        case VP8_ENC_ERROR_FILE_TOO_BIG:
            return "the image is too large for a WebP file";
        default:
            return "the WebP encoder failed";
    }
}

// The picture in the layout libwebp imports: the image's own rows where it has one, else
// converted rows in `storage`.
bool Import(const Bitmap& bmp, WebPPicture& picture, std::vector<uint8_t>& storage) {
    const uint8_t* bits = bmp.Bits();
    const int stride = bmp.Stride();
    const bool alpha = MayHaveAlpha(bmp);
    if (bmp.Format() == PixelFormat::Format32bppArgb) {
        return WebPPictureImportBGRA(&picture, bits, stride) != 0;
    }
    if (bmp.Format() == PixelFormat::Format24bppRgb) {
        return WebPPictureImportBGR(&picture, bits, stride) != 0;
    }
    if (bmp.Format() == PixelFormat::Format32bppRgb) {
        // BGRX skips the fourth byte, which carries no alpha in this format.
        return WebPPictureImportBGRX(&picture, bits, stride) != 0;
    }
    // The remaining formats are converted into unpadded rows, so the stride equals the row size: 5
    // pixels without alpha take 15 bytes.
    const std::size_t pixel = alpha ? 4 : 3;
    const std::size_t rowBytes = static_cast<std::size_t>(bmp.Width()) * pixel;
    storage.resize(rowBytes * static_cast<std::size_t>(bmp.Height()));
    for (int32_t y = 0; y < bmp.Height(); ++y) {
        uint8_t* row = storage.data() + static_cast<std::size_t>(y) * rowBytes;
        if (alpha) {
            RowToBgra(bmp, y, row);
        } else {
            RowToBgrOnWhite(bmp, y, row);
        }
    }
    const int rowStride = static_cast<int>(rowBytes);
    return alpha ? WebPPictureImportBGRA(&picture, storage.data(), rowStride) != 0
                 : WebPPictureImportBGR(&picture, storage.data(), rowStride) != 0;
}

}  // namespace

// Encodes into memory first, then either writes those bytes as they are or wraps them with
// metadata through the mux. An encoding failure therefore throws before anything is written to
// `out`.
void EncodeWebp(OutputFile& out, const Bitmap& bmp, const OutgoingMetadata& metadata, int quality,
                bool lossless) {
    WebPConfig config;
    if (WebPConfigInit(&config) == 0) {
        ThrowWrite(out.Path(), "the WebP encoder could not start");
    }
    // `quality` is not used for lossless output; the config then keeps libwebp's default value.
    if (lossless) {
        config.lossless = 1;
        config.exact = 1;  // the colour under a transparent pixel is kept too
    } else {
        config.quality = static_cast<float>(quality);
    }
    WebPPicture picture;
    if (WebPPictureInit(&picture) == 0) {
        ThrowWrite(out.Path(), "the WebP encoder could not start");
    }
    const PictureGuard pictureGuard{&picture};
    picture.width = bmp.Width();
    picture.height = bmp.Height();
    // Lossless needs the ARGB form, as a conversion to YUV would already lose colour.
    picture.use_argb = lossless ? 1 : 0;
    // Must come before Import, whose failure is reported as a lack of memory, which would be the
    // wrong reason for an oversized image.
    if (bmp.Width() > WEBP_MAX_DIMENSION || bmp.Height() > WEBP_MAX_DIMENSION) {
        ThrowWrite(out.Path(), EncodeError(VP8_ENC_ERROR_BAD_DIMENSION));
    }
    std::vector<uint8_t> storage;
    if (!Import(bmp, picture, storage)) {
        ThrowWrite(out.Path(), FileReason::noMemoryToEncode);
    }
    // The import made its own copy of the pixels, so the converted rows can be freed before the
    // encoder takes its memory.
    storage = {};
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    const MemoryWriterGuard writerGuard{&writer};
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    if (WebPEncode(&config, &picture) == 0) {
        ThrowWrite(out.Path(), EncodeError(picture.error_code));
    }
    // Without metadata the encoder's output is already a complete file, and the mux is not needed.
    if (metadata.exif.empty() && metadata.xmp.empty() && metadata.icc.empty()) {
        out.Write(writer.mem, writer.size);
        return;
    }
    // The 0 passed here and in WebPMuxSetChunk means that the mux borrows the bytes. The writer's
    // buffer and the metadata blocks must outlive it; the writer's guard is declared earlier, so
    // it is destroyed after the mux.
    const WebPData image{writer.mem, writer.size};
    const std::unique_ptr<WebPMux, MuxDeleter> mux(WebPMuxCreate(&image, 0));
    if (!mux) {
        ThrowWrite(out.Path(), "the WebP encoder failed");
    }
    // An empty block adds no chunk, so the file does not gain empty metadata entries.
    auto set = [&](const char* fourcc, const Bytes& block) {
        if (block.empty()) {
            return;
        }
        const WebPData chunk{block.data(), block.size()};
        if (WebPMuxSetChunk(mux.get(), fourcc, &chunk, 0) != WEBP_MUX_OK) {
            ThrowWrite(out.Path(), "its metadata could not be added");
        }
    };
    set("ICCP", metadata.icc);
    set("EXIF", metadata.exif);
    set("XMP ", metadata.xmp);
    WebPData assembled;
    WebPDataInit(&assembled);
    if (WebPMuxAssemble(mux.get(), &assembled) != WEBP_MUX_OK) {
        WebPDataClear(&assembled);
        ThrowWrite(out.Path(), "its metadata could not be added");
    }
    // TryWrite returns the error instead of throwing, which lets the assembled buffer, a plain
    // libwebp allocation without a guard, be freed before the throw below.
    const int error = out.TryWrite(assembled.bytes, assembled.size);
    WebPDataClear(&assembled);
    if (error != 0) {
        ThrowWrite(out.Path(), ErrnoReason(error));
    }
}

// The entries of the format table.
Bitmap ReadWebp(const DecodeRequest& request) {
    return DecodeWebp(request.file, request.data, request.load);
}

// The option called jpegQuality also sets the quality of lossy WebP.
void WriteWebp(const EncodeRequest& r) {
    EncodeWebp(r.out, r.bmp, r.metadata, r.options.jpegQuality, r.options.lossless);
}

}  // namespace Tq::Image::Detail
