// PNG through libpng's own API: rows decoded straight into the Bitmap, every chunk checked (a
// file cut anywhere before its end chunk fails), metadata from and to the iCCP, eXIf and text
// chunks. On output libpng writes the chunks before the image data; the image data, compressed
// on several cores (PngImageData.h), and the end chunk are written here.
//
// libpng reports errors through a callback that leaves with longjmp, so every libpng call runs
// inside RunCatchingLongjmp with the objects that own memory kept in the calling frame.

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "libs/common/TqException.h"
#include "libs/image/codecs/Codecs.h"
#include "libs/image/codecs/png/PngImageData.h"
#include "libs/image/pixel/PixelOps.h"

namespace Tq::Image::Detail {

namespace {

// libdeflate level for the image data of PNG outputs. Photos barely compress: zlib's default
// level 6 took 3.4 times as long as its level 3 to write a 20-megapixel photo, for a file 3%
// smaller. libdeflate's level 1 gives the size of zlib's level 3 (from 3% smaller to 0.7% larger
// over the benchmark photos) in a third of the time.
constexpr int kPngCompressionLevel = 1;

using Tq::Raster::PixelFormat;

constexpr char kXmpKeyword[] = "XML:com.adobe.xmp";
constexpr char kRawExifKeyword[] = "Raw profile type exif";
constexpr char kRawApp1Keyword[] = "Raw profile type APP1";
constexpr char kRawIptcKeyword[] = "Raw profile type iptc";

struct PngState {
    const uint8_t* data = nullptr;  // reading: the file
    std::size_t size = 0;
    std::size_t at = 0;
    OutputFile* out = nullptr;  // writing
    bool truncated = false;
    int writeError = 0;
    std::string message;
};

PngState& StateOf(png_structp png) {
    return *static_cast<PngState*>(png_get_error_ptr(png));
}

void OnError(png_structp png, png_const_charp message) {
    // Nothing here may throw: std::string::assign could, so fall back to a fixed text.
    PngState& state = StateOf(png);
    try {
        state.message.assign(message != nullptr ? message : "unknown error");
    } catch (...) {
        state.message.clear();
    }
    png_longjmp(png, 1);
}

// Warnings (a benign fault in an ancillary chunk, which is then dropped) leave the pixels intact.
void OnWarning(png_structp, png_const_charp) {}

void ReadFromMemory(png_structp png, png_bytep out, png_size_t length) {
    auto& state = *static_cast<PngState*>(png_get_io_ptr(png));
    if (length > state.size - state.at) {
        state.truncated = true;
        png_error(png, "the file is truncated");
    }
    std::memcpy(out, state.data + state.at, length);
    state.at += length;
}

void WriteToFile(png_structp png, png_bytep data, png_size_t length) {
    auto& state = *static_cast<PngState*>(png_get_io_ptr(png));
    if (const int error = state.out->TryWrite(data, length); error != 0) {
        state.writeError = error;
        png_error(png, "write failed");
    }
}

void FlushFile(png_structp) {}

struct Reader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~Reader() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
};

struct Writer {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~Writer() { png_destroy_write_struct(&png, info != nullptr ? &info : nullptr); }
};

// Whether a chunk before IEND claims more bytes than the file has left. libpng allocates a text
// chunk's claimed length before reading it (its "too large" check only warns), so 200 bytes
// could make it ask for gigabytes; such a file fails as truncated anyway once read.
// Only chunks that libpng would go on to read count: from a proper IHDR on, each with a valid
// name (anything else libpng refuses first, with its own message).
bool ChunkOverrunsFile(const uint8_t* data, std::size_t size) {
    static constexpr uint8_t ihdr[8] = {0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    if (size < 16 || std::memcmp(data + 8, ihdr, 8) != 0) {
        return false;
    }
    const auto isLetter = [](uint8_t c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    };
    std::size_t at = 8;  // after the signature
    while (size - at >= 8) {
        const uint32_t length = Be32(data + at);
        if (length > 0x7FFFFFFFu || !isLetter(data[at + 4]) || !isLetter(data[at + 5]) ||
            !isLetter(data[at + 6]) || !isLetter(data[at + 7])) {
            return false;
        }
        if (length > size - at - 8 || size - at - 8 - length < 4) {
            return true;
        }
        if (std::memcmp(data + at + 4, "IEND", 4) == 0) {
            return false;
        }
        at += 12 + std::size_t{length};
    }
    return false;  // a cut-off chunk header: left to libpng, which says so as before
}

[[noreturn]] void ThrowDecodeFailure(const InputFile& file, const PngState& state) {
    if (state.truncated) {
        ThrowRead(file.Path(), FileReason::fileTruncated);
    }
    if (state.message == "Out of Memory" || state.message == "out of memory") {
        ThrowRead(file.Path(), FileReason::noMemoryToDecode);
    }
    ThrowRead(file.Path(),
              "the PNG data is damaged (" +
                  (state.message.empty() ? std::string("unknown error") : state.message) + ")");
}

void CollectText(png_structp png, png_infop info, ImageMetadata& metadata) {
    png_textp texts = nullptr;
    int count = 0;
    png_get_text(png, info, &texts, &count);
    for (int i = 0; i < count; ++i) {
        const png_text& t = texts[i];
        if (t.key == nullptr || t.text == nullptr) {
            continue;
        }
        const std::size_t length =
            t.compression >= PNG_ITXT_COMPRESSION_NONE ? t.itxt_length : t.text_length;
        const std::string_view text(t.text, length);
        if (std::strcmp(t.key, kXmpKeyword) == 0 && metadata.xmp.empty()) {
            metadata.xmp.assign(text.begin(), text.end());
        } else if ((std::strcmp(t.key, kRawExifKeyword) == 0 ||
                    std::strcmp(t.key, kRawApp1Keyword) == 0) &&
                   metadata.exif.empty()) {
            const Bytes block = DecodeRawProfileText(text);
            const ByteView tiff = StripExifPrefix(block);
            metadata.exif.assign(tiff.begin(), tiff.end());
        } else if (std::strcmp(t.key, kRawIptcKeyword) == 0 && metadata.iptc.empty()) {
            const Bytes block = DecodeRawProfileText(text);
            // Some writers store the Photoshop resource block, others the bare records.
            metadata.iptc = block.size() >= 4 && std::memcmp(block.data(), "8BIM", 4) == 0
                                ? IptcFromPhotoshop(block)
                                : block;
        }
    }
}

// The transformations for 16-bit samples kept at 16 bits (native byte order): grey without
// transparency as 16-bit grey, every other kind as 16-bit blue, green, red (and alpha).
void WideTransform(png_structp png, int colourType, bool hasTrns, PixelFormat& format,
                   int& bytesPerPixel) {
    png_set_swap(png);
    if (colourType == PNG_COLOR_TYPE_GRAY && !hasTrns) {
        format = PixelFormat::Format16bppGrayScale;
        bytesPerPixel = 2;
        return;
    }
    const bool alpha = hasTrns || (colourType & PNG_COLOR_MASK_ALPHA) != 0;
    png_set_expand(png);  // tRNS to alpha
    if ((colourType & PNG_COLOR_MASK_COLOR) == 0) {
        png_set_gray_to_rgb(png);
    }
    png_set_bgr(png);
    format = alpha ? PixelFormat::Format64bppArgb : PixelFormat::Format48bppRgb;
    bytesPerPixel = alpha ? 8 : 6;
}

}  // namespace

Bitmap DecodePng(const InputFile& file, ByteView data, LoadContext& load) {
    PngState state;
    state.data = data.data();
    state.size = data.size();
    if (data.size() >= 8 && ChunkOverrunsFile(data.data(), data.size())) {
        ThrowRead(file.Path(), FileReason::fileTruncated);
    }
    Reader r;
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, OnError, OnWarning);
    if (r.png == nullptr || (r.info = png_create_info_struct(r.png)) == nullptr) {
        ThrowRead(file.Path(), FileReason::noMemoryToDecode);
    }
    png_structp png = r.png;
    png_infop info = r.info;

    png_uint_32 width = 0, height = 0;
    int depth = 0, colourType = 0;
    const bool headerRead = RunCatchingLongjmp(png_jmpbuf(png), [&] {
        png_set_read_fn(png, &state, ReadFromMemory);
        // The size limit is ours (LoadContext::CheckImageSize); libpng's own stops at a
        // million per side.
        png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
        png_read_info(png, info);
        png_get_IHDR(png, info, &width, &height, &depth, &colourType, nullptr, nullptr, nullptr);
    });
    if (!headerRead) {
        ThrowDecodeFailure(file, state);
    }
    // 16-bit samples stay 16-bit when the load asks so: twice the bytes of each pixel below.
    const bool wide = depth == 16 && load.HighDepth();
    {
        // The bytes a pixel will take, as decided below: 4 with alpha, 1 for plain greys, 3 for
        // the rest (a palette of greys, which takes 1, is counted as colour).
        const bool alpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 ||
                           png_get_valid(png, info, PNG_INFO_tRNS) != 0;
        load.CheckImageSize(file.Path(), width, height,
                            (alpha                               ? 4
                             : colourType == PNG_COLOR_TYPE_GRAY ? 1
                                                                 : 3) *
                                (wide ? 2 : 1),
                            0);
    }

    // The palette decides between greyscale (indices mapped to grey levels afterwards) and
    // colour (expanded by libpng).
    png_colorp palette = nullptr;
    int paletteSize = 0;
    png_bytep paletteAlpha = nullptr;
    int alphaCount = 0;
    const bool hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        png_get_PLTE(png, info, &palette, &paletteSize);
        if (hasTrns) {
            png_get_tRNS(png, info, &paletteAlpha, &alphaCount, nullptr);
        }
    }
    bool paletteIsGrey = colourType == PNG_COLOR_TYPE_PALETTE && palette != nullptr;
    for (int i = 0; paletteIsGrey && i < paletteSize; ++i) {
        paletteIsGrey = palette[i].red == palette[i].green && palette[i].green == palette[i].blue;
    }
    for (int i = 0; paletteIsGrey && i < alphaCount; ++i) {
        paletteIsGrey = paletteAlpha[i] == 255;
    }

    PixelFormat format = PixelFormat::Format24bppRgb;
    int bytesPerPixel = 3;
    int passes = 1;
    const bool transform = RunCatchingLongjmp(png_jmpbuf(png), [&] {
        if (depth == 16 && !wide) {
            png_set_scale_16(png);
        }
        if (wide) {
            WideTransform(png, colourType, hasTrns, format, bytesPerPixel);
        } else if (colourType == PNG_COLOR_TYPE_PALETTE && paletteIsGrey) {
            png_set_packing(png);
            format = PixelFormat::Format8bppIndexed;
            bytesPerPixel = 1;
        } else if (colourType == PNG_COLOR_TYPE_GRAY && !hasTrns) {
            png_set_expand_gray_1_2_4_to_8(png);
            format = PixelFormat::Format8bppIndexed;
            bytesPerPixel = 1;
        } else {
            const bool alpha = hasTrns || (colourType & PNG_COLOR_MASK_ALPHA) != 0;
            png_set_expand(png);  // palette to colour, grey to 8 bits, tRNS to alpha
            if ((colourType & PNG_COLOR_MASK_COLOR) == 0) {
                png_set_gray_to_rgb(png);
            }
            png_set_bgr(png);
            format = alpha ? PixelFormat::Format32bppArgb : PixelFormat::Format24bppRgb;
            bytesPerPixel = alpha ? 4 : 3;
        }
        passes = png_set_interlace_handling(png);
        png_read_update_info(png, info);
        if (png_get_rowbytes(png, info) != static_cast<png_size_t>(width) * bytesPerPixel) {
            png_error(png, "unexpected row layout");
        }
    });
    if (!transform) {
        ThrowDecodeFailure(file, state);
    }

    RowReport report(
        NewBitmap(file.Path(), static_cast<int32_t>(width), static_cast<int32_t>(height), format),
        load.Listener());
    std::vector<png_bytep> rows(height);
    for (png_uint_32 y = 0; y < height; ++y) {
        rows[y] = report.Row(static_cast<int32_t>(y));
    }
    const bool greyPalette = colourType == PNG_COLOR_TYPE_PALETTE && paletteIsGrey;
    // Rows of a plain (not interlaced) file are final as they are read, unless a grey palette
    // still has to be turned into levels below.
    const bool rowsInOrder = passes == 1 && !greyPalette;
    const bool decoded = RunCatchingLongjmp(png_jmpbuf(png), [&] {
        if (rowsInOrder) {
            for (png_uint_32 y = 0; y < height; ++y) {
                png_read_row(png, rows[y], nullptr);
                if ((y + 1) % 16 == 0 || y + 1 == height) {
                    report.Rows(static_cast<int32_t>(y + 1));
                }
            }
        } else {
            png_read_image(png, rows.data());
        }
        png_read_end(png, info);
    });
    // The image moves out with its pixels where they were: `rows` still addresses them.
    Bitmap bmp = report.End();
    if (!decoded) {
        ThrowDecodeFailure(file, state);
    }

    if (greyPalette) {
        uint8_t levels[256] = {};  // an index past the palette shows black
        for (int i = 0; i < paletteSize && i < 256; ++i) {
            levels[i] = palette[i].red;
        }
        for (png_uint_32 y = 0; y < height; ++y) {
            for (png_uint_32 x = 0; x < width; ++x) {
                rows[y][x] = levels[rows[y][x]];
            }
        }
    }

    ImageMetadata metadata;
    png_charp iccName = nullptr;
    int iccCompression = 0;
    png_bytep icc = nullptr;
    png_uint_32 iccLength = 0;
    if (png_get_iCCP(png, info, &iccName, &iccCompression, &icc, &iccLength) != 0 &&
        icc != nullptr) {
        metadata.icc.assign(icc, icc + iccLength);
    }
    png_bytep exif = nullptr;
    png_uint_32 exifLength = 0;
    if (png_get_eXIf_1(png, info, &exifLength, &exif) != 0 && exif != nullptr) {
        const ByteView tiff = StripExifPrefix(ByteView(exif, exifLength));
        metadata.exif.assign(tiff.begin(), tiff.end());
    }
    CollectText(png, info, metadata);
    AttachMetadata(bmp, std::move(metadata), true);
    return bmp;
}

namespace {

constexpr char kIdat[] = "IDAT";
constexpr char kIend[] = "IEND";
// Image data is split into chunks of at most this size: far below the format's limit, and each
// chunk is written with its CRC straight after its data.
constexpr std::size_t kMaxChunkBytes = std::size_t{1} << 20;

// `data` as chunks of type `type` (one empty chunk for empty data).
void WriteChunks(OutputFile& out, const char (&type)[5], ByteView data) {
    std::size_t at = 0;
    do {
        const std::size_t length = std::min(data.size() - at, kMaxChunkBytes);
        uint8_t head[8] = {static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16),
                           static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
        std::memcpy(head + 4, type, 4);
        uLong crc = crc32(0, head + 4, 4);
        if (length > 0) {  // zlib reads a null buffer as a request for the initial value
            crc = crc32(crc, data.data() + at, static_cast<uInt>(length));
        }
        const uint8_t tail[4] = {static_cast<uint8_t>(crc >> 24), static_cast<uint8_t>(crc >> 16),
                                 static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)};
        out.Write(head, sizeof head);
        out.Write(data.data() + at, length);
        out.Write(tail, sizeof tail);
        at += length;
    } while (at < data.size());
}

// Row y of `bmp` in PNG sample order: red, green, blue (and alpha, straight), grey levels, or
// palette indices. Safe to call on several threads at once.
std::function<void(int32_t, uint8_t*)> PngRowReader(const Bitmap& bmp, bool grey,
                                                    const std::vector<uint8_t>& levels) {
    const auto rowOf = [&bmp](int32_t y) {
        return bmp.Bits() + static_cast<std::size_t>(y) * static_cast<std::size_t>(bmp.Stride());
    };
    const auto w = static_cast<std::size_t>(bmp.Width());
    if (grey && !IsIdentityLevels(levels)) {
        return [&bmp, &levels](int32_t y, uint8_t* out) { RowToGrey(bmp, y, levels, out); };
    }
    switch (bmp.Format()) {
        case PixelFormat::Format24bppRgb:
            return [rowOf, w](int32_t y, uint8_t* out) {
                const uint8_t* in = rowOf(y);
                for (std::size_t x = 0; x < w; ++x, in += 3, out += 3) {
                    out[0] = in[2];
                    out[1] = in[1];
                    out[2] = in[0];
                }
            };
        case PixelFormat::Format32bppRgb:
            return [rowOf, w](int32_t y, uint8_t* out) {
                const uint8_t* in = rowOf(y);
                for (std::size_t x = 0; x < w; ++x, in += 4, out += 3) {
                    out[0] = in[2];
                    out[1] = in[1];
                    out[2] = in[0];
                }
            };
        case PixelFormat::Format32bppArgb:
            return [rowOf, w](int32_t y, uint8_t* out) {
                const uint8_t* in = rowOf(y);
                for (std::size_t x = 0; x < w; ++x, in += 4, out += 4) {
                    out[0] = in[2];
                    out[1] = in[1];
                    out[2] = in[0];
                    out[3] = in[3];
                }
            };
        case PixelFormat::Format32bppPArgb:
            return [&bmp, w](int32_t y, uint8_t* out) {
                RowToBgra(bmp, y, out);
                for (std::size_t x = 0; x < w; ++x, out += 4) {
                    std::swap(out[0], out[2]);
                }
            };
        default:  // grey levels as stored, or palette indices
            return [rowOf, w](int32_t y, uint8_t* out) { std::memcpy(out, rowOf(y), w); };
    }
}

// Row y of a 16-bit image in PNG sample order, each sample big-endian.
std::function<void(int32_t, uint8_t*)> PngRowReader16(const Bitmap& bmp) {
    const auto w = static_cast<std::size_t>(bmp.Width());
    const std::size_t channels = bmp.Format() == PixelFormat::Format16bppGrayScale ? 1
                                 : bmp.Format() == PixelFormat::Format48bppRgb     ? 3
                                                                                   : 4;
    return [&bmp, w, channels](int32_t y, uint8_t* out) {
        const uint8_t* row =
            bmp.Bits() + static_cast<std::size_t>(y) * static_cast<std::size_t>(bmp.Stride());
        for (std::size_t x = 0; x < w; ++x) {
            uint16_t in[4];
            std::memcpy(in, row + x * channels * 2, channels * 2);
            if (channels >= 3) {
                std::swap(in[0], in[2]);  // blue, green, red to red, green, blue
            }
            for (std::size_t c = 0; c < channels; ++c, out += 2) {
                out[0] = static_cast<uint8_t>(in[c] >> 8);
                out[1] = static_cast<uint8_t>(in[c]);
            }
        }
    };
}

}  // namespace

void EncodePng(OutputFile& out, const Bitmap& bmp, const OutgoingMetadata& metadata) {
    PngState state;
    state.out = &out;
    Writer w;
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, OnError, OnWarning);
    if (w.png == nullptr || (w.info = png_create_info_struct(w.png)) == nullptr) {
        ThrowWrite(out.Path(), FileReason::noMemoryToEncode);
    }
    png_structp png = w.png;
    png_infop info = w.info;

    const PixelFormat format = bmp.Format();
    const bool grey = IsGreyImage(bmp);
    const std::vector<uint8_t> levels = grey ? GreyLevels(bmp.Palette()) : std::vector<uint8_t>();
    const bool indexedColour = format == PixelFormat::Format8bppIndexed && !grey;
    int colourType = PNG_COLOR_TYPE_RGB;
    if (grey) {
        colourType = PNG_COLOR_TYPE_GRAY;
    } else if (indexedColour) {
        colourType = PNG_COLOR_TYPE_PALETTE;
    } else if (format == PixelFormat::Format32bppArgb || format == PixelFormat::Format32bppPArgb ||
               format == PixelFormat::Format64bppArgb) {
        colourType = PNG_COLOR_TYPE_RGB_ALPHA;
    }
    const bool wide = Tq::Raster::IsHighDepth(format);

    // The palette is padded to 256 entries so that every index byte is valid.
    std::vector<png_color> palette;
    std::vector<png_byte> paletteAlpha;
    if (indexedColour) {
        palette.resize(256, png_color{0, 0, 0});
        paletteAlpha.resize(256, 255);
        for (std::size_t i = 0; i < bmp.Palette().size() && i < 256; ++i) {
            const uint32_t c = bmp.Palette()[i];
            palette[i] = png_color{static_cast<png_byte>(c >> 16), static_cast<png_byte>(c >> 8),
                                   static_cast<png_byte>(c)};
            paletteAlpha[i] = static_cast<png_byte>(c >> 24);
        }
        while (!paletteAlpha.empty() && paletteAlpha.back() == 255) {
            paletteAlpha.pop_back();
        }
    }

    Bytes exif = metadata.exif;  // libpng takes a non-const pointer
    std::vector<char> iptcText;
    if (!metadata.iptc.empty()) {
        iptcText = EncodeRawProfileText("iptc", metadata.iptc);
        iptcText.push_back('\0');
    }
    std::string xmp(metadata.xmp.begin(), metadata.xmp.end());
    png_text texts[2] = {};
    int textCount = 0;
    if (!xmp.empty()) {
        png_text& t = texts[textCount++];
        t.compression = PNG_ITXT_COMPRESSION_NONE;
        t.key = const_cast<png_charp>(kXmpKeyword);
        t.text = xmp.data();
        t.itxt_length = xmp.size();
        t.lang = const_cast<png_charp>("");
        t.lang_key = const_cast<png_charp>("");
    }
    if (!iptcText.empty()) {
        png_text& t = texts[textCount++];
        t.compression = PNG_TEXT_COMPRESSION_zTXt;
        t.key = const_cast<png_charp>(kRawIptcKeyword);
        t.text = iptcText.data();
        t.text_length = iptcText.size() - 1;
    }

    const bool written = RunCatchingLongjmp(png_jmpbuf(png), [&] {
        png_set_write_fn(png, &state, WriteToFile, FlushFile);
        // An unusual profile is dropped with a warning rather than failing the whole file.
        png_set_benign_errors(png, 1);
        png_set_IHDR(png, info, static_cast<png_uint_32>(bmp.Width()),
                     static_cast<png_uint_32>(bmp.Height()), wide ? 16 : 8, colourType,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        if (indexedColour) {
            png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
            if (!paletteAlpha.empty()) {
                png_set_tRNS(png, info, paletteAlpha.data(), static_cast<int>(paletteAlpha.size()),
                             nullptr);
            }
        }
        if (!metadata.icc.empty()) {
            png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, metadata.icc.data(),
                         static_cast<png_uint_32>(metadata.icc.size()));
        }
        if (!exif.empty()) {
            png_set_eXIf_1(png, info, static_cast<png_uint_32>(exif.size()), exif.data());
        }
        if (textCount > 0) {
            png_set_text(png, info, texts, textCount);
        }
        // Every chunk before the image data; the image data and the end are ours.
        png_write_info(png, info);
    });
    if (!written) {
        if (state.writeError != 0) {
            ThrowWrite(out.Path(), ErrnoReason(state.writeError));
        }
        ThrowWrite(out.Path(), "the PNG encoder failed (" + state.message + ")");
    }

    PngRows rows;
    rows.width = bmp.Width();
    rows.height = bmp.Height();
    rows.bytesPerPixel = (grey || indexedColour              ? 1
                          : colourType == PNG_COLOR_TYPE_RGB ? 3
                                                             : 4) *
                         (wide ? 2 : 1);
    // libpng filters 8-bit images and leaves palette indices as they are.
    rows.filtered = !indexedColour;
    rows.row = wide ? PngRowReader16(bmp) : PngRowReader(bmp, grey, levels);
    try {
        DeflatePngRows(rows, kPngCompressionLevel,
                       [&](ByteView part) { WriteChunks(out, kIdat, part); });
    } catch (const Tq::Common::TqException&) {
        throw;
    } catch (const std::bad_alloc&) {
        ThrowWrite(out.Path(), FileReason::noMemoryToEncode);
    } catch (const std::exception& e) {
        ThrowWrite(out.Path(), std::string("the PNG encoder failed (") + e.what() + ")");
    }
    WriteChunks(out, kIend, {});
}

// The entries of the format table.
Bitmap ReadPng(const DecodeRequest& request) {
    return DecodePng(request.file, request.data, request.load);
}

void WritePng(const EncodeRequest& r) {
    EncodePng(r.out, r.bmp, r.metadata);
}

}  // namespace Tq::Image::Detail
