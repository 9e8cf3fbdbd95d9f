// TIFF through libtiff, on the bytes of the file in memory, loaded on first use like libheif
// (LazyLibrary.h): with the five compression libraries it pulls in, it would add about 3 ms to
// the start of every process. libtiff's messages never reach stderr: each handle gets its own
// handlers, which collect the text for the error message.

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "libs/image/codecs/Codecs.h"
#include "libs/image/codecs/LazyLibrary.h"
#include "libs/image/pixel/PixelOps.h"

namespace Tq::Image::Detail {

namespace {

using Tq::Raster::PixelFormat;

#define LUMORA_TIFF_FUNCTIONS(X)            \
    X(TIFFOpenOptionsAlloc)                 \
    X(TIFFOpenOptionsFree)                  \
    X(TIFFOpenOptionsSetErrorHandlerExtR)   \
    X(TIFFOpenOptionsSetWarningHandlerExtR) \
    X(TIFFOpenOptionsSetMaxSingleMemAlloc)  \
    X(TIFFClientOpenExt)                    \
    X(TIFFClose)                            \
    X(TIFFGetField)                         \
    X(TIFFGetFieldDefaulted)                \
    X(TIFFSetField)                         \
    X(TIFFIsTiled)                          \
    X(TIFFScanlineSize64)                   \
    X(TIFFReadEncodedStrip)                 \
    X(TIFFReadEncodedTile)                  \
    X(TIFFComputeStrip)                     \
    X(TIFFComputeTile)                      \
    X(TIFFTileSize64)                       \
    X(TIFFRGBAImageOK)                      \
    X(TIFFReadRGBAImageOriented)            \
    X(TIFFDefaultStripSize)                 \
    X(TIFFWriteScanline)                    \
    X(TIFFWriteDirectory)

struct TiffApi {
    // One list produces both the slots here and the lookups in LoadTiff, so a libtiff function
    // called through api has to be added to that list.
    LUMORA_TIFF_FUNCTIONS(LUMORA_LAZY_SLOT)
};

bool LoadTiff(TiffApi& api, std::string& error) {
    void* handle = OpenLibrary(LUMORA_TIFF_LIBRARY, error);
    // Each expansion of the list continues this one expression, which is why its entries carry no
    // separators.
    return handle != nullptr LUMORA_TIFF_FUNCTIONS(LUMORA_LAZY_RESOLVE);
}

LazyLibrary<TiffApi> tiff("TIFF", LoadTiff);
// The reference is bound at start-up, while the library is loaded later: DecodeTiff and EncodeTiff
// call Require before anything goes through api.
const TiffApi& api = tiff.Table();

// The file as libtiff sees it: bytes read from a view, or written to a growing buffer.
struct MemoryFile {
    // A decode sets input and leaves output empty; an encode does the reverse. ReadProc and SizeOf
    // tell the two cases apart by which one is empty.
    ByteView input;
    Bytes output;
    uint64_t position = 0;
    std::string messages;  // the first error, then warnings
};

MemoryFile& Of(thandle_t handle) {
    return *static_cast<MemoryFile*>(handle);
}

// Serves libtiff's reads from memory and shortens the last one: at position 90 of 100 bytes, a
// request for 32 copies 10. Once output holds bytes they are the source, so libtiff can read back
// what it has written.
tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t size) {
    MemoryFile& f = Of(handle);
    const ByteView data = f.output.empty() ? f.input : ByteView(f.output);
    if (size < 0 || f.position >= data.size()) {
        // Also keeps the subtraction below from wrapping, since SeekProc accepts positions past
        // the end.
        return 0;
    }
    const auto n = std::min<uint64_t>(static_cast<uint64_t>(size), data.size() - f.position);
    std::memcpy(buffer, data.data() + f.position, n);
    f.position += n;
    return static_cast<tmsize_t>(n);
}

// Writes at the current position, overwriting or growing as needed: 4 bytes at position 8 of a
// 10-byte buffer make it 12 bytes long. Overwriting matters because libtiff goes back to fill in
// offsets it did not know earlier.
tmsize_t WriteProc(thandle_t handle, void* buffer, tmsize_t size) {
    MemoryFile& f = Of(handle);
    if (size < 0) {
        return -1;
    }
    const uint64_t end = f.position + static_cast<uint64_t>(size);
    if (end > f.output.size()) {
        f.output.resize(end);
    }
    std::memcpy(f.output.data() + f.position, buffer, static_cast<std::size_t>(size));
    f.position = end;
    return size;
}

uint64_t SizeOf(const MemoryFile& f) {
    return f.input.empty() ? f.output.size() : f.input.size();
}

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
    MemoryFile& f = Of(handle);
    uint64_t base = 0;
    if (whence == SEEK_CUR) {
        base = f.position;
    } else if (whence == SEEK_END) {
        base = SizeOf(f);
    }
    // The offset is unsigned, so a negative one relies on wrap-around: SEEK_END with -4 on 100
    // bytes gives 96. Positions beyond the end are accepted; a read there returns 0 and a write
    // enlarges the buffer.
    f.position = base + offset;
    return f.position;
}

// Nothing is released here, because the MemoryFile belongs to the caller and EncodeTiff still
// needs its output after TIFFClose.
int CloseProc(thandle_t) {
    return 0;
}

toff_t SizeProc(thandle_t handle) {
    return SizeOf(Of(handle));
}

// Returning 0 declines the mapping, so libtiff fetches its data through ReadProc.
int MapProc(thandle_t, void**, toff_t*) {
    return 0;
}

void UnmapProc(thandle_t, void*, toff_t) {}

// Keeps one message per file. The "error:" prefix doubles as a flag: it stops later messages from
// replacing the first error, Reason strips it, and DecodeTiff takes it as a sign that the read
// failed.
int Collect(TIFF*, void* user, const char*, const char* format, va_list args, bool error) {
    auto& f = *static_cast<MemoryFile*>(user);
    char text[512];
    // Text beyond 511 characters is cut off, and the result still ends in a null.
    std::vsnprintf(text, sizeof text, format, args);
    // The first error says most; warnings only while there is none.
    if (error && f.messages.rfind("error:", 0) != 0) {
        f.messages = std::string("error:") + text;
    } else if (f.messages.empty()) {
        f.messages = text;
    }
    // A non-zero result tells libtiff that the message is handled, so its global handlers, which
    // would print it, are not called.
    return 1;
}

int OnError(TIFF* tif, void* user, const char* module, const char* format, va_list args) {
    // A tag that libtiff cannot fetch (an unknown one defined without a type, say) is dropped
    // with an error, yet the directory is read and the pixels are whole: a warning. A tag that
    // the pixels need fails the directory itself, which the open reports.
    const bool tagOnly = module != nullptr && std::strcmp(module, "TIFFFetchNormalTag") == 0;
    // The distinction decides the outcome: DecodeTiff rejects an image whose message is marked as
    // an error, even when each read call succeeded.
    return Collect(tif, user, module, format, args, !tagOnly);
}

int OnWarning(TIFF* tif, void* user, const char* module, const char* format, va_list args) {
    return Collect(tif, user, module, format, args, false);
}

// TIFFClose may still call the I/O callbacks, so the MemoryFile has to be alive when the handle is
// destroyed.
struct TiffCloser {
    void operator()(TIFF* tif) const { api.TIFFClose(tif); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// Opens `file` ("r" or "w") with its own message handlers and a cap on any single allocation.
TiffHandle Open(MemoryFile& file, const char* mode) {
    // An empty handle means that libtiff refused the file; the cause is then in file.messages. The
    // address of file is stored in the handle, so the object must not move while the handle is
    // open.
    TIFFOpenOptions* options = api.TIFFOpenOptionsAlloc();
    if (options == nullptr) {
        throw std::bad_alloc();
    }
    api.TIFFOpenOptionsSetErrorHandlerExtR(options, OnError, &file);
    api.TIFFOpenOptionsSetWarningHandlerExtR(options, OnWarning, &file);
    // Beyond the largest image's strip buffer nothing is ever needed in one piece.
    api.TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxImageBytes * 2);
    TIFF* tif = api.TIFFClientOpenExt("memory", mode, &file, ReadProc, WriteProc, SeekProc,
                                      CloseProc, SizeProc, MapProc, UnmapProc, options);
    // libtiff copies the options while opening, so they can be freed whether or not the open
    // succeeded.
    api.TIFFOpenOptionsFree(options);
    return TiffHandle(tif);
}

// Builds the text of an exception, with libtiff's message in brackets if there is one. The 6
// characters erased are the length of "error:".
std::string Reason(const MemoryFile& file, const char* what) {
    std::string text = what;
    std::string detail = file.messages;
    if (detail.rfind("error:", 0) == 0) {
        detail.erase(0, 6);
    }
    if (!detail.empty()) {
        text += " (" + detail + ")";
    }
    return text;
}

[[noreturn]] void Damaged(const InputFile& in, const MemoryFile& file) {
    ThrowRead(in.Path(), Reason(file, "the TIFF data is damaged"));
}

// Deflate level of 16-bit output (libtiff's TIFFTAG_ZIPQUALITY); 8-bit output keeps libtiff's
// default.
constexpr int kWideDeflateLevel = 1;

// Scales 0..65535 to 0..255, rounding to nearest by adding half the divisor: 128 gives 0, 129
// gives 1 and 65535 gives 255. The largest product fits in 32 bits.
uint8_t To8(uint16_t v) {
    return static_cast<uint8_t>((v * 255u + 32767u) / 65535u);
}

// Divides the alpha back out, rounding to nearest: colour 64 at alpha 128 gives 128. Alpha 0 holds
// no colour and would divide by zero, so it gives 0. A colour greater than its alpha, which a file
// may contain, is capped at 255.
uint8_t Unpremultiply(uint8_t c, uint8_t a) {
    if (a == 0) {
        return 0;
    }
    return static_cast<uint8_t>(std::min(255, (c * 255 + a / 2) / a));
}

uint16_t Unpremultiply(uint16_t c, uint16_t a) {
    if (a == 0) {
        return 0;
    }
    return static_cast<uint16_t>(std::min<uint32_t>(65535u, (c * 65535u + a / 2u) / a));
}

struct Layout {
    // The size stays 0 when its tags are missing, and goes to CheckImageSize that way.
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bits = 0;
    uint16_t samples = 0;
    uint16_t photometric = 0;
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    uint16_t orientation = ORIENTATION_TOPLEFT;
    bool alpha = false;
    // Has a meaning only together with alpha: the stored colours are already multiplied by it.
    bool associated = false;
};

// Pixels of a plain image (IsPlain) as samples of T, 8 or 16 bits: grey, or blue, green, red
// (and alpha, made straight when `pre`). `sample(x, s)` is sample s of pixel x in the file's
// order, already as T. The layout is a template argument so that no pixel tests it.
template <class T, bool kGrey, bool kColour, bool kAlpha, class Sample>
void PlainPixels(T* out, std::size_t width, bool pre, const Sample& sample) {
    for (std::size_t x = 0; x < width; ++x) {
        const T r = sample(x, 0);
        if constexpr (kGrey) {
            out[x] = r;
        } else {
            const T g = kColour ? sample(x, 1) : r;
            const T b = kColour ? sample(x, 2) : r;
            if constexpr (!kAlpha) {
                out[3 * x] = b;
                out[3 * x + 1] = g;
                out[3 * x + 2] = r;
            } else {
                const T a = sample(x, kColour ? 3 : 1);
                out[4 * x] = pre ? Unpremultiply(b, a) : b;
                out[4 * x + 1] = pre ? Unpremultiply(g, a) : g;
                out[4 * x + 2] = pre ? Unpremultiply(r, a) : r;
                out[4 * x + 3] = a;
            }
        }
    }
}

// One row of ReadPlain: PlainPixels for the layout of `l`.
template <class T, class Sample>
void PlainRow(T* out, std::size_t width, const Layout& l, bool grey, const Sample& sample) {
    const bool colour = l.photometric != PHOTOMETRIC_MINISBLACK;  // RGB, or JPEG's YCbCr as RGB
    const bool pre = l.associated;
    if (grey) {
        PlainPixels<T, true, false, false>(out, width, pre, sample);
    } else if (!l.alpha && colour) {
        PlainPixels<T, false, true, false>(out, width, pre, sample);
    } else if (!l.alpha) {
        PlainPixels<T, false, false, false>(out, width, pre, sample);
    } else if (colour) {
        PlainPixels<T, false, true, true>(out, width, pre, sample);
    } else {
        PlainPixels<T, false, false, true>(out, width, pre, sample);
    }
}

// 8- or 16-bit grey or RGB, with or without alpha, in strips or tiles, one plane or one per
// sample, any compression: read a band of rows at a time, so that 16-bit samples round to 8 bits
// (or stay 16) and straight alpha stays exact. JPEG's YCbCr comes out as RGB (libtiff converts).
// Everything else goes through libtiff's RGBA reader.
bool IsPlain(const Layout& l, uint16_t compression) {
    if (l.sampleFormat != SAMPLEFORMAT_UINT || (l.bits != 8 && l.bits != 16)) {
        return false;
    }
    const int colour = l.samples - (l.alpha ? 1 : 0);
    const bool jpegYcbcr = l.photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG &&
                           l.planar == PLANARCONFIG_CONTIG && l.bits == 8;
    return (l.photometric == PHOTOMETRIC_MINISBLACK && colour == 1) ||
           ((l.photometric == PHOTOMETRIC_RGB || jpegYcbcr) && colour == 3);
}

// Where the stored samples of a plain image lie: strips of `blockHeight` rows across the whole
// width, or tiles of `blockWidth` x `blockHeight`; all samples of a pixel together, or a plane
// per sample.
struct Blocks {
    bool tiled = false;
    bool separate = false;
    uint32_t blockWidth = 0;
    uint32_t blockHeight = 0;
    std::size_t sampleBytes = 1;
    std::size_t pixelBytes = 1;  // of a pixel of the whole image
    std::size_t blockBytes = 0;  // of one strip or tile in full, as libtiff decodes it
};

// The blocks of `l`; refuses by name any layout whose decoded block libtiff sizes otherwise
// than plain samples, so that nothing is read out of place.
Blocks BlocksOf(const InputFile& in, MemoryFile& file, TIFF* tif, const Layout& l) {
    Blocks b;
    b.tiled = api.TIFFIsTiled(tif) != 0;
    b.separate = l.planar == PLANARCONFIG_SEPARATE && l.samples > 1;
    b.sampleBytes = l.bits / 8u;
    b.pixelBytes = b.sampleBytes * l.samples;
    const std::size_t storedPixelBytes = b.separate ? b.sampleBytes : b.pixelBytes;
    uint64_t given = 0;
    if (b.tiled) {
        api.TIFFGetField(tif, TIFFTAG_TILEWIDTH, &b.blockWidth);
        api.TIFFGetField(tif, TIFFTAG_TILELENGTH, &b.blockHeight);
        given = api.TIFFTileSize64(tif);
    } else {
        uint32_t rows = l.height;
        api.TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows);
        b.blockWidth = l.width;
        b.blockHeight = std::clamp<uint32_t>(rows, 1, l.height);
        given = static_cast<uint64_t>(api.TIFFScanlineSize64(tif));
    }
    if (b.blockWidth == 0 || b.blockHeight == 0) {
        Damaged(in, file);
    }
    const uint64_t rowBytes = uint64_t{b.blockWidth} * storedPixelBytes;
    if (given != (b.tiled ? rowBytes * b.blockHeight : rowBytes)) {
        ThrowRead(in.Path(), "the TIFF image is of a kind that is not supported (" +
                                 std::to_string(l.bits) + "-bit samples that are not stored " +
                                 "one after another)");
    }
    // A tile far larger than the image is possible, but not beyond what one image may take.
    if (rowBytes > static_cast<uint64_t>(kMaxImageBytes) / b.blockHeight) {
        ThrowRead(in.Path(), "the TIFF image's tiles are too large (" +
                                 std::to_string(b.blockWidth) + " x " +
                                 std::to_string(b.blockHeight) + " pixels)");
    }
    b.blockBytes = b.tiled ? static_cast<std::size_t>(rowBytes) * b.blockHeight : 0;
    return b;
}

// Rows [y0, y0 + rows) of every sample, as a contiguous strip of the whole width holds them, into
// `band`; `block` is room for one tile or plane strip.
void ReadBand(const InputFile& in, MemoryFile& file, TIFF* tif, const Layout& l, const Blocks& b,
              uint32_t y0, uint32_t rows, uint8_t* band, std::vector<uint8_t>& block) {
    const std::size_t width = l.width;
    const uint16_t planes = b.separate ? l.samples : 1;
    const std::size_t storedPixelBytes = b.separate ? b.sampleBytes : b.pixelBytes;
    // Sample `plane` of a run of `n` stored pixels into the band.
    const auto scatter = [&](const uint8_t* from, uint8_t* to, std::size_t n, uint16_t plane) {
        if (!b.separate) {
            std::memcpy(to, from, n * b.pixelBytes);
            return;
        }
        to += plane * b.sampleBytes;
        for (std::size_t x = 0; x < n; ++x) {
            std::memcpy(to + x * b.pixelBytes, from + x * b.sampleBytes, b.sampleBytes);
        }
    };
    for (uint16_t plane = 0; plane < planes; ++plane) {
        if (!b.tiled) {
            const std::size_t bytes = width * rows * storedPixelBytes;
            uint8_t* target = b.separate ? block.data() : band;
            const uint32_t strip = api.TIFFComputeStrip(tif, y0, plane);
            if (api.TIFFReadEncodedStrip(tif, strip, target, static_cast<tmsize_t>(bytes)) !=
                static_cast<tmsize_t>(bytes)) {
                Damaged(in, file);
            }
            if (b.separate) {
                for (uint32_t r = 0; r < rows; ++r) {
                    scatter(target + r * width * storedPixelBytes, band + r * width * b.pixelBytes,
                            width, plane);
                }
            }
            continue;
        }
        for (uint32_t x0 = 0; x0 < l.width; x0 += b.blockWidth) {
            const uint32_t tile = api.TIFFComputeTile(tif, x0, y0, 0, plane);
            if (api.TIFFReadEncodedTile(tif, tile, block.data(),
                                        static_cast<tmsize_t>(b.blockBytes)) !=
                static_cast<tmsize_t>(b.blockBytes)) {
                Damaged(in, file);
            }
            const std::size_t n = std::min<std::size_t>(b.blockWidth, l.width - x0);
            for (uint32_t r = 0; r < rows; ++r) {
                scatter(block.data() + r * std::size_t{b.blockWidth} * storedPixelBytes,
                        band + (r * width + x0) * b.pixelBytes, n, plane);
            }
        }
    }
}

// A plain image (IsPlain) as samples of T: 8 bits (16-bit samples rounded), or 16 bits from
// 16-bit samples; grey, or blue, green, red (and straight alpha).
template <class T>
Bitmap ReadPlain(const InputFile& in, MemoryFile& file, TIFF* tif, const Layout& l,
                 LoadContext& load) {
    constexpr bool kWide = sizeof(T) == 2;
    const auto w = static_cast<int32_t>(l.width);
    const auto h = static_cast<int32_t>(l.height);
    const bool grey = l.photometric == PHOTOMETRIC_MINISBLACK && !l.alpha;
    PixelFormat format = grey      ? PixelFormat::Format8bppIndexed
                         : l.alpha ? PixelFormat::Format32bppArgb
                                   : PixelFormat::Format24bppRgb;
    if constexpr (kWide) {
        format = grey      ? PixelFormat::Format16bppGrayScale
                 : l.alpha ? PixelFormat::Format64bppArgb
                           : PixelFormat::Format48bppRgb;
        load.CheckImageSize(in.Path(), l.width, l.height, grey ? 2 : l.alpha ? 8 : 6, 0);
    }
    if (l.photometric == PHOTOMETRIC_YCBCR) {
        api.TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    const Blocks b = BlocksOf(in, file, tif, l);
    Bitmap bmp = NewBitmap(in.Path(), w, h, format);
    // A tile may reach far below the image; the band never does.
    const std::size_t bandRows = std::min(b.blockHeight, l.height);
    std::vector<uint8_t> band(std::size_t{l.width} * bandRows * b.pixelBytes);
    std::vector<uint8_t> block(b.tiled ? b.blockBytes : b.separate ? band.size() / l.samples : 0);
    const auto n = static_cast<std::size_t>(l.samples);
    const bool eight = l.bits == 8;
    for (uint32_t y0 = 0; y0 < l.height; y0 += b.blockHeight) {
        const uint32_t rows = std::min(b.blockHeight, l.height - y0);
        ReadBand(in, file, tif, l, b, y0, rows, band.data(), block);
        for (uint32_t r = 0; r < rows; ++r) {
            const uint8_t* samples = band.data() + std::size_t{r} * l.width * b.pixelBytes;
            // libtiff gives native byte order.
            const auto sample = [samples, n, eight](std::size_t x, std::size_t s) -> T {
                const std::size_t i = x * n + s;
                if (eight) {
                    return static_cast<T>(samples[i]);
                }
                uint16_t v;
                std::memcpy(&v, samples + 2 * i, 2);
                if constexpr (kWide) {
                    return v;
                } else {
                    return To8(v);
                }
            };
            PlainRow(reinterpret_cast<T*>(bmp.Bits() + std::size_t{y0 + r} * bmp.Stride()),
                     static_cast<std::size_t>(w), l, grey, sample);
        }
    }
    return bmp;
}

// Tells whether a palette holds nothing but greys, so that ReadRgba can store one byte per pixel.
// Each of the three arrays has 2^bits entries, 16 for a 4-bit image. Deeper images and those
// without a colour map give false.
bool IsGreyMap(TIFF* tif, uint16_t bits) {
    uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (bits > 8 || api.TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) == 0) {
        return false;
    }
    for (uint32_t i = 0; i < (1u << bits); ++i) {
        if (r[i] != g[i] || g[i] != b[i]) {
            return false;
        }
    }
    return true;
}

// Palette, bilevel, CMYK, YCbCr other than JPEG's, and the rest, as 8-bit RGBA in stored order.
Bitmap ReadRgba(const InputFile& in, MemoryFile& file, TIFF* tif, const Layout& l) {
    char message[1024] = {};
    // Asks libtiff first whether it can convert this layout, so an unsupported kind gets its own
    // message instead of being reported as damaged.
    if (api.TIFFRGBAImageOK(tif, message) == 0) {
        ThrowRead(in.Path(), std::string("the TIFF image is of a kind that is not supported (") +
                                 message + ")");
    }
    const auto w = static_cast<int32_t>(l.width);
    const auto h = static_cast<int32_t>(l.height);
    std::vector<uint32_t> raster(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    // The orientation is applied afterwards, with the quarter turns the reader cannot do.
    api.TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    // The final 1 makes libtiff stop at the first error, so a partly decoded picture is not taken
    // for a whole one.
    if (api.TIFFReadRGBAImageOriented(tif, l.width, l.height, raster.data(), ORIENTATION_TOPLEFT,
                                      1) == 0) {
        Damaged(in, file);
    }
    // In these cases red, green and blue come out equal, so the red byte alone is kept. The reader
    // has already inverted images where 0 means white.
    const bool grey =
        !l.alpha &&
        (l.photometric == PHOTOMETRIC_MINISBLACK || l.photometric == PHOTOMETRIC_MINISWHITE ||
         (l.photometric == PHOTOMETRIC_PALETTE && IsGreyMap(tif, l.bits)));
    const PixelFormat format = grey      ? PixelFormat::Format8bppIndexed
                               : l.alpha ? PixelFormat::Format32bppArgb
                                         : PixelFormat::Format24bppRgb;
    Bitmap bmp = NewBitmap(in.Path(), w, h, format);
    for (int32_t y = 0; y < h; ++y) {
        const uint32_t* px = raster.data() + static_cast<std::size_t>(y) * w;
        uint8_t* out = bmp.Bits() + static_cast<std::size_t>(y) * bmp.Stride();
        for (int32_t x = 0; x < w; ++x) {
            const auto r = static_cast<uint8_t>(TIFFGetR(px[x]));
            const auto g = static_cast<uint8_t>(TIFFGetG(px[x]));
            const auto b = static_cast<uint8_t>(TIFFGetB(px[x]));
            if (grey) {
                out[x] = r;
            } else if (l.alpha) {
                // The reader premultiplies.
                const auto a = static_cast<uint8_t>(TIFFGetA(px[x]));
                // Division cannot restore what premultiplying rounded away: at alpha 1 a colour
                // comes back as 0 or 255. That is why IsPlain keeps simple alpha images away from
                // this path.
                out[4 * x] = Unpremultiply(b, a);
                out[4 * x + 1] = Unpremultiply(g, a);
                out[4 * x + 2] = Unpremultiply(r, a);
                out[4 * x + 3] = a;
            } else {
                out[3 * x] = b;
                out[3 * x + 1] = g;
                out[3 * x + 2] = r;
            }
        }
    }
    return bmp;
}

// Suits tags for which TIFFGetField returns a 32-bit count and then a pointer. The view points
// into memory owned by the handle, so callers have to copy it before the handle closes. A missing
// tag gives an empty view.
template <class T>
ByteView Field(TIFF* tif, uint32_t tag) {
    uint32_t count = 0;
    const T* data = nullptr;
    if (api.TIFFGetField(tif, tag, &count, &data) == 0 || data == nullptr) {
        return {};
    }
    return ByteView(reinterpret_cast<const uint8_t*>(data), count * sizeof(T));
}

// The resolution of a TIFF-structured EXIF block's IFD0 (XResolution, YResolution,
// ResolutionUnit), for outputs whose own tags hold it; none when the block has no usable pair.
struct Resolution {
    float x = 0;
    float y = 0;
    uint16_t unit = RESUNIT_INCH;
};

std::optional<Resolution> ExifResolution(ByteView exif) {
    // Besides needing a full header, this keeps the subtractions of 2 and 8 from the size below
    // from wrapping.
    if (exif.size() < 8) {
        return std::nullopt;
    }
    const bool little = exif[0] == 'I';
    if (!(little ? exif[1] == 'I' : exif[0] == 'M' && exif[1] == 'M')) {
        return std::nullopt;
    }
    // Neither reader checks bounds, so each offset is tested before use. The bytes 1A 01 read as
    // 282 in little-endian order, which is the XResolution tag.
    const auto u16 = [&](std::size_t at) -> uint32_t {
        return little ? uint32_t{exif[at]} | uint32_t{exif[at + 1]} << 8
                      : uint32_t{exif[at]} << 8 | uint32_t{exif[at + 1]};
    };
    const auto u32 = [&](std::size_t at) -> uint32_t {
        return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
    };
    const std::size_t ifd = u32(4);
    if (ifd > exif.size() - 2) {
        return std::nullopt;
    }
    const std::size_t count = u16(ifd);
    // An entry takes 12 bytes after the 2-byte count. With 100 bytes and the directory at 8, at
    // most 7 entries fit; a larger count discards the block before the loop could run past its
    // end.
    if (count > (exif.size() - ifd - 2) / 12) {
        return std::nullopt;
    }
    Resolution r;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = ifd + 2 + 12 * i;
        const uint32_t tag = u16(entry);
        const uint32_t type = u16(entry + 2);
        if ((tag == TIFFTAG_XRESOLUTION || tag == TIFFTAG_YRESOLUTION) && type == TIFF_RATIONAL) {
            // A rational takes 8 bytes and does not fit in the entry's 4-byte value field, which
            // therefore holds its offset.
            const std::size_t at = u32(entry + 8);
            if (at > exif.size() - 8) {
                continue;
            }
            const uint32_t numerator = u32(at);
            const uint32_t denominator = u32(at + 4);
            // A zero on either side gives no usable resolution; the field keeps its earlier value.
            if (numerator == 0 || denominator == 0) {
                continue;
            }
            // For example, 720000 / 10000 gives 72. If a tag occurs twice, the last usable value
            // wins.
            const auto value = static_cast<float>(static_cast<double>(numerator) /
                                                  static_cast<double>(denominator));
            (tag == TIFFTAG_XRESOLUTION ? r.x : r.y) = value;
        } else if (tag == TIFFTAG_RESOLUTIONUNIT && type == TIFF_SHORT) {
            // A short sits in the first two bytes of the value field in either byte order, so no
            // offset is followed.
            const uint32_t unit = u16(entry + 8);
            if (unit >= RESUNIT_NONE && unit <= RESUNIT_CENTIMETER) {
                r.unit = static_cast<uint16_t>(unit);
            }
        }
    }
    // Both axes are required; one alone gives no result.
    if (r.x <= 0 || r.y <= 0) {
        return std::nullopt;
    }
    return r;
}

// The rows of a 16-bit image as red, green, blue (and alpha), or grey, in native byte order.
void WriteRows16(OutputFile& out, const MemoryFile& file, TIFF* t, const Bitmap& bmp,
                 uint16_t samples) {
    const auto w = static_cast<std::size_t>(bmp.Width());
    std::vector<uint16_t> row(w * samples);
    for (int32_t y = 0; y < bmp.Height(); ++y) {
        // Works on a copy because the bitmap is const and the colours get swapped. Taking width *
        // samples values leaves out any padding at the end of the stride; this relies on the
        // bitmap having exactly that many 16-bit values per pixel.
        std::memcpy(row.data(), bmp.Bits() + static_cast<std::size_t>(y) * bmp.Stride(),
                    row.size() * 2);
        // Swaps the first and third value of each pixel; alpha at index 3 stays in place and
        // single-sample grey is skipped.
        if (samples >= 3) {
            for (std::size_t i = 0; i < row.size(); i += samples) {
                std::swap(row[i], row[i + 2]);  // BGR to RGB
            }
        }
        if (api.TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), 0) < 0) {
            ThrowWrite(out.Path(), Reason(file, "the TIFF encoder failed"));
        }
    }
}

}  // namespace

Bitmap DecodeTiff(const InputFile& in, ByteView data, LoadContext& load) {
    tiff.Require(in.Path(), false);
    MemoryFile file;
    file.input = data;
    const TiffHandle tif = Open(file, "rm");
    if (!tif) {
        ThrowRead(in.Path(), Reason(file, "the TIFF header is damaged"));
    }
    Layout l;
    api.TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &l.width);
    api.TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &l.height);
    load.CheckImageSize(in.Path(), l.width, l.height);
    api.TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &l.bits);
    api.TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &l.samples);
    api.TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &l.planar);
    api.TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLEFORMAT, &l.sampleFormat);
    api.TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ORIENTATION, &l.orientation);
    if (api.TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &l.photometric) == 0) {
        l.photometric = l.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    }
    uint16_t extraCount = 0;
    const uint16_t* extra = nullptr;
    if (api.TIFFGetField(tif.get(), TIFFTAG_EXTRASAMPLES, &extraCount, &extra) != 0 &&
        extraCount > 0) {
        l.alpha = extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA;
        l.associated = extra[0] == EXTRASAMPLE_ASSOCALPHA;
    }
    uint16_t compression = COMPRESSION_NONE;
    api.TIFFGetFieldDefaulted(tif.get(), TIFFTAG_COMPRESSION, &compression);
    const bool wide = l.bits == 16 && load.HighDepth();
    Bitmap bmp = !IsPlain(l, compression) ? ReadRgba(in, file, tif.get(), l)
                 : wide                   ? ReadPlain<uint16_t>(in, file, tif.get(), l, load)
                                          : ReadPlain<uint8_t>(in, file, tif.get(), l, load);
    if (file.messages.rfind("error:", 0) == 0) {
        Damaged(in, file);
    }
    ApplyOrientation(bmp, l.orientation);

    ImageMetadata metadata = ReadTiffMetadata(data);
    // libtiff reads these three whatever exiv2 made of the rest.
    if (metadata.icc.empty()) {
        const ByteView icc = Field<uint8_t>(tif.get(), TIFFTAG_ICCPROFILE);
        metadata.icc.assign(icc.begin(), icc.end());
    }
    if (metadata.xmp.empty()) {
        const ByteView xmp = Field<uint8_t>(tif.get(), TIFFTAG_XMLPACKET);
        metadata.xmp.assign(xmp.begin(), xmp.end());
    }
    AttachMetadata(bmp, std::move(metadata), false);
    return bmp;
}

void EncodeTiff(OutputFile& out, const Bitmap& bmp, const OutgoingMetadata& metadata) {
    tiff.Require(out.Path(), true);
    MemoryFile file;
    {
        // The handle lives in an inner scope so that TIFFClose has finished with file.output
        // before the bytes are used below.
        const TiffHandle tif = Open(file, "w");
        if (!tif) {
            ThrowWrite(out.Path(), Reason(file, "the TIFF encoder failed"));
        }
        // Grey takes precedence over alpha, giving 1, 4 or 3 samples; the photometric tag and the
        // row conversion follow the same choice.
        const bool grey = IsGreyImage(bmp);
        const bool alpha = !grey && MayHaveAlpha(bmp);
        const uint16_t samples = grey ? 1 : alpha ? 4 : 3;
        const bool wide = Tq::Raster::IsHighDepth(bmp.Format());
        TIFF* t = tif.get();
        // TIFFSetField is variadic and converts nothing, so each argument must already have the
        // type its tag expects. That is the reason for the 32-bit casts here and the double casts
        // for the resolution.
        api.TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(bmp.Width()));
        api.TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(bmp.Height()));
        api.TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, wide ? 16 : 8);
        api.TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
        api.TIFFSetField(t, TIFFTAG_PHOTOMETRIC, grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
        api.TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        api.TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
        // The compression must be set before the predictor and the deflate level, because libtiff
        // knows those tags only once the codec is chosen.
        api.TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        api.TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        if (wide) {
            // The low bytes of 16-bit photos are noise that barely compresses: the fastest level
            // costs a third of the default's time for a file a few per cent larger, as for PNG.
            api.TIFFSetField(t, TIFFTAG_ZIPQUALITY, kWideDeflateLevel);
            // Room for the whole file at once: growing the buffer would hold two copies of it.
            file.output.reserve(static_cast<std::size_t>(bmp.Width()) * samples * 2 *
                                    static_cast<std::size_t>(bmp.Height()) +
                                (std::size_t{1} << 16));
        }
        if (alpha) {
            const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
            api.TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
        }
        // The default strip height is worked out from the row size, so width, depth and sample
        // count have to be set by now.
        api.TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, api.TIFFDefaultStripSize(t, 0));
        // The print size travels in the EXIF of the other formats; a TIFF holds it in its own
        // tags, which exiv2 leaves to the image.
        if (const auto resolution = ExifResolution(metadata.exif)) {
            api.TIFFSetField(t, TIFFTAG_XRESOLUTION, static_cast<double>(resolution->x));
            api.TIFFSetField(t, TIFFTAG_YRESOLUTION, static_cast<double>(resolution->y));
            api.TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, resolution->unit);
        }

        if (wide) {
            WriteRows16(out, file, t, bmp, samples);
        } else {
            const std::size_t rowBytes = static_cast<std::size_t>(bmp.Width()) * samples;
            std::vector<uint8_t> row(rowBytes);
            const std::vector<uint8_t> levels =
                grey ? GreyLevels(bmp.Palette()) : std::vector<uint8_t>{};
            for (int32_t y = 0; y < bmp.Height(); ++y) {
                if (grey) {
                    RowToGrey(bmp, y, levels, row.data());
                } else if (alpha) {
                    RowToBgra(bmp, y, row.data());
                } else {
                    RowToBgrOnWhite(bmp, y, row.data());
                }
                if (!grey) {
                    // The row helpers deliver blue first, and TIFF expects red first. Stepping by
                    // samples leaves the alpha byte untouched.
                    for (std::size_t i = 0; i < rowBytes; i += samples) {
                        std::swap(row[i], row[i + 2]);  // BGR to RGB
                    }
                }
                if (api.TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), 0) < 0) {
                    ThrowWrite(out.Path(), Reason(file, "the TIFF encoder failed"));
                }
            }
        }
        // Writes out the pending strip data and the directory. Failure is caught here because
        // TIFFClose returns nothing, so the closer could not report it.
        if (api.TIFFWriteDirectory(t) == 0) {
            ThrowWrite(out.Path(), Reason(file, "the TIFF encoder failed"));
        }
    }
    if (!metadata.Empty()) {
        // The metadata is added to a complete TIFF, which yields a second buffer. Without metadata
        // the encoded bytes go out directly.
        const Bytes withMetadata = AddTiffMetadata(out.Path(), file.output, metadata);
        out.Write(withMetadata.data(), withMetadata.size());
        return;
    }
    out.Write(file.output.data(), file.output.size());
}

// The entries of the format table.
Bitmap ReadTiff(const DecodeRequest& request) {
    return DecodeTiff(request.file, request.data, request.load);
}

void WriteTiff(const EncodeRequest& r) {
    EncodeTiff(r.out, r.bmp, r.metadata);
}

}  // namespace Tq::Image::Detail
