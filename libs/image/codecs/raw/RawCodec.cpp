// Camera raw files developed through LibRaw's C interface, loaded on first use like libheif
// (LazyLibrary.h): with OpenMP and lcms2 behind it, it would slow the start of every process.
// The reentrant build (libraw_r) lets a batch develop several files at once. LibRaw's messages
// never reach stderr: its handlers collect them for the error text. The development is 16-bit:
// kept so (sRGB-encoded, Format48bppRgb) when the load asks so (LoadContext::HighDepth).

#include <libraw/libraw.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "libs/image/codecs/LazyLibrary.h"
#include "libs/image/codecs/raw/RawCodec.h"

namespace Tq::Image::Detail {

namespace {

using Tq::Raster::PixelFormat;

#define LUMORA_RAW_FUNCTIONS(X)     \
    X(libraw_init)                  \
    X(libraw_close)                 \
    X(libraw_open_buffer)           \
    X(libraw_unpack)                \
    X(libraw_dcraw_process)         \
    X(libraw_strerror)              \
    X(libraw_set_dataerror_handler) \
    X(libraw_set_memerror_handler)

struct RawApi {
    LUMORA_RAW_FUNCTIONS(LUMORA_LAZY_SLOT)
};

bool LoadRaw(RawApi& api, std::string& error) {
    void* handle = OpenLibrary(LUMORA_RAW_LIBRARY, error);
    return handle != nullptr LUMORA_RAW_FUNCTIONS(LUMORA_LAZY_RESOLVE);
}

LazyLibrary<RawApi> libraw("camera raw", LoadRaw);
const RawApi& api = libraw.Table();

// What LibRaw reported through its handlers while it worked on one file.
struct Messages {
    std::string text;
    bool dataError = false;

    void Add(const std::string& message) {
        if (text.find(message) == std::string::npos) {
            text += text.empty() ? message : "; " + message;
        }
    }
};

void OnDataError(void* user, const char*, const int offset) {
    auto& messages = *static_cast<Messages*>(user);
    messages.dataError = true;
    messages.Add(offset < 0 ? "unexpected end of the raw data"
                            : "the raw data is corrupted at byte " + std::to_string(offset));
}

void OnMemoryError(void* user, const char*, const char* where) {
    auto& messages = *static_cast<Messages*>(user);
    messages.dataError = true;
    messages.Add(std::string("out of memory in ") + (where != nullptr ? where : "LibRaw"));
}

struct RawCloser {
    void operator()(libraw_data_t* raw) const { api.libraw_close(raw); }
};

// The development settings, in one place (Variety::LoadImageFile states them). LibRaw's own
// output step (tone curve, automatic brightening) is not used: ToBitmap does it.
void SetDevelopment(libraw_output_params_t& p, RawDevelop develop) {
    p.use_camera_wb = 1;      // the as-shot white balance
    p.use_camera_matrix = 1;  // the camera's own matrix with it (DNG ColorMatrix and the like)
    p.output_color = 1;       // sRGB primaries
    p.highlight = 0;          // clipped: white stays white, never pink
    p.user_qual = -1;         // LibRaw's default demosaic
    p.half_size = develop == RawDevelop::fast ? 1 : 0;
    p.max_raw_memory_mb = static_cast<unsigned>(kMaxImageBytes >> 20);
}

std::string Reason(const char* what, int code, const Messages& messages) {
    std::string text = what;
    text += " (";
    text += messages.text.empty() ? api.libraw_strerror(code) : messages.text;
    text += ")";
    return text;
}

// The sRGB tone curve of a linear 16-bit sample, 0..1.
double SrgbEncoded(uint32_t v) {
    const double linear = v / 65535.0;
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

// LibRaw's linear 16-bit result to sRGB in one step: the sRGB tone curve and the rounding to
// 8 bits (to 16 for SrgbTable16) in a table, one look-up per sample.
const std::array<uint8_t, 65536>& SrgbTable() {
    static const auto table = [] {
        std::array<uint8_t, 65536> t{};
        for (uint32_t v = 0; v < t.size(); ++v) {
            t[v] = static_cast<uint8_t>(std::clamp(std::lround(SrgbEncoded(v) * 255), 0L, 255L));
        }
        return t;
    }();
    return table;
}
const std::array<uint16_t, 65536>& SrgbTable16() {
    static const auto table = [] {
        std::array<uint16_t, 65536> t{};
        for (uint32_t v = 0; v < t.size(); ++v) {
            t[v] =
                static_cast<uint16_t>(std::clamp(std::lround(SrgbEncoded(v) * 65535), 0L, 65535L));
        }
        return t;
    }();
    return table;
}

// The developed image (LibRaw's own, four 16-bit channels a pixel) turned upright as LibRaw's
// own writers turn it (its flip: bit 4 swaps the sides, 2 mirrors the rows, 1 the columns) and
// brought to 8 bits, or with `wide` kept at 16. Read in place rather than through
// libraw_dcraw_make_mem_image, which would hold a third full-size copy.
Bitmap ToBitmap(const std::string& path, const libraw_data_t& raw, bool wide) {
    const libraw_image_sizes_t& s = raw.sizes;
    const int flip = s.flip;
    const bool swap = (flip & 4) != 0;
    const int32_t width = swap ? s.iheight : s.iwidth;
    const int32_t height = swap ? s.iwidth : s.iheight;
    const bool grey = raw.idata.colors == 1;
    const PixelFormat format =
        wide ? (grey ? PixelFormat::Format16bppGrayScale : PixelFormat::Format48bppRgb)
             : (grey ? PixelFormat::Format8bppIndexed : PixelFormat::Format24bppRgb);
    Bitmap bmp = NewBitmap(path, width, height, format);
    const auto& table = SrgbTable();
    const auto source = [&](int32_t row, int32_t col) {
        if (swap) {
            std::swap(row, col);
        }
        if (flip & 2) {
            row = s.iheight - 1 - row;
        }
        if (flip & 1) {
            col = s.iwidth - 1 - col;
        }
        return raw.image[static_cast<std::size_t>(row) * s.iwidth + static_cast<std::size_t>(col)];
    };
    if (wide) {
        const auto& table16 = SrgbTable16();
        const int n = grey ? 1 : 3;
        for (int32_t y = 0; y < height; ++y) {
            uint8_t* out = bmp.Bits() + static_cast<std::size_t>(y) * bmp.Stride();
            for (int32_t x = 0; x < width; ++x, out += 2 * n) {
                const uint16_t* rgb = source(y, x);
                // Blue, green, red: LibRaw's red, green, blue the other way round.
                const uint16_t samples[3] = {table16[rgb[grey ? 0 : 2]], table16[rgb[1]],
                                             table16[rgb[0]]};
                std::memcpy(out, samples, static_cast<std::size_t>(2 * n));
            }
        }
        return bmp;
    }
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* out = bmp.Bits() + static_cast<std::size_t>(y) * bmp.Stride();
        if (grey) {
            for (int32_t x = 0; x < width; ++x) {
                out[x] = table[source(y, x)[0]];
            }
            continue;
        }
        for (int32_t x = 0; x < width; ++x, out += 3) {
            const uint16_t* rgb = source(y, x);
            out[0] = table[rgb[2]];
            out[1] = table[rgb[1]];
            out[2] = table[rgb[0]];
        }
    }
    return bmp;
}

}  // namespace

Bitmap DecodeRaw(const InputFile& file, ByteView data, RawDevelop develop, LoadContext& load) {
    const std::string& path = file.Path();
    // The raw data's place is checked first, so that a file cut short or lying about its size
    // is refused from its header, before LibRaw reads or allocates anything; a TIFF body behind
    // another maker's magic number is checked as well.
    {
        const ReadAt read = [data](uint64_t offset, uint8_t* buffer, std::size_t size) {
            if (offset >= data.size()) {
                return std::size_t{0};
            }
            const std::size_t n = std::min<std::size_t>(size, data.size() - offset);
            std::copy_n(data.data() + offset, n, buffer);
            return n;
        };
        if (const TiffRawScan scan = ScanTiff(read, data.size()); !scan.damage.empty()) {
            ThrowRead(path, scan.damage);
        }
    }
    libraw.Require(path, false);
    const std::unique_ptr<libraw_data_t, RawCloser> raw(api.libraw_init(0));
    if (!raw) {
        ThrowRead(path, FileReason::noMemoryToDecode);
    }
    Messages messages;
    api.libraw_set_dataerror_handler(raw.get(), OnDataError, &messages);
    api.libraw_set_memerror_handler(raw.get(), OnMemoryError, &messages);
    SetDevelopment(raw->params, develop);

    // LibRaw only reads the buffer it is handed.
    int code = api.libraw_open_buffer(raw.get(), const_cast<uint8_t*>(data.data()), data.size());
    if (code != LIBRAW_SUCCESS) {
        ThrowRead(path,
                  Reason("it is not a camera raw file that LibRaw can develop", code, messages));
    }
    // Everything the development holds at once, counted before LibRaw allocates any of it: the
    // raw data (one 16-bit sample a photosite, four without a mosaic), LibRaw's image of four
    // 16-bit channels and ours.
    const libraw_image_sizes_t& sizes = raw->sizes;
    const bool mosaic = raw->idata.filters != 0 || raw->idata.colors == 1;
    const bool half = develop == RawDevelop::fast && raw->idata.filters != 0;
    int64_t outWidth = half ? (sizes.width + 1) / 2 : sizes.width;
    int64_t outHeight = half ? (sizes.height + 1) / 2 : sizes.height;
    if (sizes.flip & 4) {
        std::swap(outWidth, outHeight);
    }
    const int64_t rawBytes = int64_t{sizes.raw_width} * sizes.raw_height * (mosaic ? 2 : 8);
    const int64_t imageBytes = outWidth * outHeight * 8;
    if (outWidth < 1 || outHeight < 1) {
        ThrowRead(path, FileReason::noPixels);
    }
    const int64_t perPixel = (rawBytes + imageBytes) / (outWidth * outHeight) + 1;
    const bool wide = load.HighDepth();
    const int bytesPerPixel = wide ? 6 : 3;
    load.CheckImageSize(path, outWidth, outHeight, bytesPerPixel,
                        static_cast<int>(std::min<int64_t>(perPixel, 1 << 20)));

    code = api.libraw_unpack(raw.get());
    if (code != LIBRAW_SUCCESS || messages.dataError) {
        ThrowRead(path, Reason("its raw data cannot be read", code, messages));
    }
    code = api.libraw_dcraw_process(raw.get());
    if (code != LIBRAW_SUCCESS || messages.dataError) {
        ThrowRead(path, Reason("it cannot be developed", code, messages));
    }
    if (raw->image == nullptr || raw->sizes.iwidth < 1 || raw->sizes.iheight < 1 ||
        (raw->idata.colors != 1 && raw->idata.colors != 3)) {
        ThrowRead(path, "its developed image has a layout this program does not read");
    }
    // A stretched or turned sensor (pixel aspect, Fujifilm's diagonal layout) may come out larger
    // than the header told: counted again on the real size.
    load.CheckImageSize(path, raw->sizes.iwidth, raw->sizes.iheight, bytesPerPixel, 8);
    Bitmap bmp = ToBitmap(path, *raw, wide);
    ImageMetadata metadata;
    metadata.exif = ReadRawExif(data);
    // LibRaw has turned the pixels upright; the EXIF says so already.
    AttachMetadata(bmp, std::move(metadata), false);
    return bmp;
}

// The entries of the format table.
Bitmap ReadRaw(const DecodeRequest& request) {
    return DecodeRaw(request.file, request.data, request.rawDevelop, request.load);
}

}  // namespace Tq::Image::Detail
