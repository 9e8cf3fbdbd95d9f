// GIF through giflib, both ways.
//
// Reading takes the first frame on its canvas. The colour table decides the pixel format: only
// greys (among the entries used) give a greyscale image, a transparent index or a canvas that
// the frame does not cover gives alpha, anything else opaque colour. A file that ends inside the
// first frame's data is truncated.
//
// Writing makes one frame with a 256-entry palette: greyscale images get the grey ramp, images
// of at most 256 colours their exact colours, others giflib's median-cut quantiser. Alpha becomes
// 1-bit transparency (alpha below 128 is transparent), on a palette index of its own.

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "libs/image/codecs/Codecs.h"
#include "libs/image/pixel/PixelOps.h"
#include "libs/raster/PixelBuffer.h"

namespace Tq::Image::Detail {

namespace {

using Tq::Raster::PixelFormat;

// Decodes the first frame of a GIF held in memory and encodes an image as a GIF of one frame, with
// giflib calling back for its bytes. GifSource and GifSink are the states behind those callbacks;
// they also remember a short read or a failed write, so that the error thrown names that cause
// rather than giflib's code. Decoding collects all palette indices first, because the entries
// actually used decide the pixel format. Encoding likewise fills a buffer of indices and a
// 256-entry table before it opens the output. giflib's calls follow the order of the file in both
// directions and cannot be rearranged.
struct GifSource {
    const uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t at = 0;
    bool truncated = false;
};

// The read callback for giflib, told apart from the format table's ReadGif by its parameters. It
// returns fewer bytes than asked for at the end of the data, which giflib takes as an error.
int ReadGif(GifFileType* gif, GifByteType* out, int length) {
    auto* source = static_cast<GifSource*>(gif->UserData);
    if (length <= 0) {
        return 0;
    }
    // `at` never passes `size`, since it grows only by this clamped count, so the subtraction
    // cannot wrap.
    const std::size_t n = std::min(static_cast<std::size_t>(length), source->size - source->at);
    std::memcpy(out, source->data + source->at, n);
    source->at += n;
    if (n < static_cast<std::size_t>(length)) {
        // Noted here because giflib's own code does not tell a file that ended early from damaged
        // data; `fail` looks at this flag first.
        source->truncated = true;
    }
    return static_cast<int>(n);
}

// Closes the reader on every way out, the exceptions thrown by `fail` included. The result of
// closing is of no use to a decoder.
struct GifReaderCloser {
    void operator()(GifFileType* gif) const {
        int ignored = 0;
        DGifCloseFile(gif, &ignored);
    }
};

}  // namespace

Bitmap DecodeGif(const InputFile& file, ByteView data, LoadContext& load) {
    GifSource source{data.data(), data.size(), 0, false};
    int error = 0;
    std::unique_ptr<GifFileType, GifReaderCloser> gif(DGifOpen(&source, ReadGif, &error));
    // Throws in either branch. The calls below rely on that: what follows them uses values that a
    // failed giflib call may not have set.
    auto fail = [&](int code) {
        if (source.truncated) {
            ThrowRead(file.Path(), FileReason::fileTruncated);
        }
        const char* text = GifErrorString(code);
        ThrowRead(file.Path(), std::string("the GIF data is damaged (") +
                                   (text != nullptr ? text : "unknown error") + ")");
    };
    if (!gif) {
        fail(error);
    }
    // The screen alone, at the least it can cost, before anything else is read.
    load.CheckImageSize(file.Path(), std::max(1, gif->SWidth), std::max(1, gif->SHeight), 1, 0);

    int transparent = -1;
    // Walks the records up to the first image descriptor, whose contents are read after the loop.
    // Any further frames are not read.
    for (bool image = false; !image;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) {
            fail(gif->Error);
        }
        if (type == IMAGE_DESC_RECORD_TYPE) {
            image = true;
        } else if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) {
                fail(gif->Error);
            }
            // The first byte of an extension block is its length, and the data begins after it; a
            // graphics control block holds four bytes.
            if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
                GraphicsControlBlock control{};
                if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) {
                    // giflib gives -1 here when the block declares no transparent colour. If
                    // several such blocks precede the image, the last one that parses counts.
                    transparent = control.TransparentColor;
                }
            }
            // The remaining sub-blocks must be read even when they are not wanted, since the next
            // record starts after them. giflib sets `block` to null at the end of the chain.
            while (block != nullptr) {
                if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) {
                    fail(gif->Error);
                }
            }
        } else if (type == TERMINATE_RECORD_TYPE) {
            ThrowRead(file.Path(), "the GIF file holds no image");
        }
    }
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) {
        fail(gif->Error);
    }
    const GifImageDesc frame = gif->Image;
    // The frame's own table takes precedence over the one of the whole file.
    const ColorMapObject* map = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
    if (map == nullptr || map->Colors == nullptr) {
        ThrowRead(file.Path(), "the GIF file has no colour table");
    }
    // Checked before the index buffer, which is sized by the frame and not by the canvas, is
    // allocated.
    load.CheckImageSize(file.Path(), frame.Width, frame.Height, 1, 0);
    // Both offsets are cast to an unsigned type when the pixels are placed, so a negative one must
    // not get that far.
    if (frame.Left < 0 || frame.Top < 0) {
        fail(D_GIF_ERR_IMAGE_DEFECT);
    }
    // A frame reaching past the canvas widens it, as viewers do. The whole canvas is the image,
    // whatever the size of the frame: the budget counts it with 4 bytes a pixel when it is not
    // covered (the rest is transparent) or has a transparent colour, plus a byte a pixel for the
    // frame's indices.
    const int64_t canvasW = std::max<int64_t>(gif->SWidth, int64_t{frame.Left} + frame.Width);
    const int64_t canvasH = std::max<int64_t>(gif->SHeight, int64_t{frame.Top} + frame.Height);
    const bool covers =
        frame.Left == 0 && frame.Top == 0 && frame.Width == canvasW && frame.Height == canvasH;
    load.CheckImageSize(file.Path(), canvasW, canvasH, covers && transparent < 0 ? 3 : 4, 1);

    const auto fw = static_cast<std::size_t>(frame.Width);
    const auto fh = static_cast<std::size_t>(frame.Height);
    Tq::Raster::PixelBuffer indices(fw * fh);
    // Reads the next row in file order and stores it as row `y`; for interlaced data the two
    // orders differ.
    auto readRow = [&](std::size_t y) {
        if (DGifGetLine(gif.get(), indices.data() + y * fw, frame.Width) == GIF_ERROR) {
            fail(gif->Error);
        }
    };
    // Interlaced rows come in four passes. For 10 rows the order is 0, 8, then 4, then 2, 6, then
    // 1, 3, 5, 7, 9.
    if (frame.Interlace) {
        static constexpr std::size_t kStart[] = {0, 4, 2, 1};
        static constexpr std::size_t kStep[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass) {
            for (std::size_t y = kStart[pass]; y < fh; y += kStep[pass]) {
                readRow(y);
            }
        }
    } else {
        for (std::size_t y = 0; y < fh; ++y) {
            readRow(y);
        }
    }

    // Only entries that occur in the frame should count: an unused coloured entry must not make a
    // grey image colour, nor an unused transparent index give it alpha.
    bool used[256] = {};
    for (std::size_t i = 0; i < fw * fh; ++i) {
        used[indices.data()[i]] = true;
    }
    // Entries past the table show black, as in other viewers.
    uint32_t colours[256];
    for (int i = 0; i < 256; ++i) {
        const GifColorType c = i < map->ColorCount ? map->Colors[i] : GifColorType{0, 0, 0};
        colours[i] = 0xFF000000u | uint32_t{c.Red} << 16 | uint32_t{c.Green} << 8 | c.Blue;
    }
    const bool covered =
        frame.Left == 0 && frame.Top == 0 && frame.Width == canvasW && frame.Height == canvasH;
    // The size check above had to assume alpha as soon as a transparent colour was declared. Now
    // that the indices are known, a covered frame that never uses it stays opaque.
    const bool alpha = !covered || (transparent >= 0 && transparent < 256 && used[transparent]);
    // A transparent pixel keeps its entry's colour, as a PNG's transparent pixel keeps its own.
    if (alpha && transparent >= 0 && transparent < 256) {
        colours[transparent] &= 0x00FFFFFFu;
    }
    // An image with alpha is never grey here, whatever its colours. The loop stops at the first
    // used entry whose three parts differ.
    bool grey = !alpha;
    for (int i = 0; grey && i < 256; ++i) {
        const uint32_t c = colours[i];
        grey = !used[i] ||
               (((c >> 16) & 0xFF) == ((c >> 8) & 0xFF) && ((c >> 8) & 0xFF) == (c & 0xFF));
    }

    const PixelFormat format = grey    ? PixelFormat::Format8bppIndexed
                               : alpha ? PixelFormat::Format32bppArgb
                                       : PixelFormat::Format24bppRgb;
    Bitmap bmp = NewBitmap(file.Path(), static_cast<int32_t>(canvasW),
                           static_cast<int32_t>(canvasH), format);
    for (std::size_t y = 0; y < fh; ++y) {
        const uint8_t* in = indices.data() + y * fw;
        // The frame is placed at its offset on the canvas. Pixels outside it are not written and
        // keep what NewBitmap gave them.
        uint8_t* out = bmp.Bits() + (y + static_cast<std::size_t>(frame.Top)) * bmp.Stride();
        for (std::size_t x = 0; x < fw; ++x) {
            const uint32_t c = colours[in[x]];
            const std::size_t cx = x + static_cast<std::size_t>(frame.Left);
            if (format == PixelFormat::Format8bppIndexed) {
                // The level is stored in place of the file's index: an index 3 whose entry is
                // 0x808080 becomes 0x80.
                out[cx] = static_cast<uint8_t>(c);
            } else if (format == PixelFormat::Format24bppRgb) {
                out[3 * cx] = static_cast<uint8_t>(c);
                out[3 * cx + 1] = static_cast<uint8_t>(c >> 8);
                out[3 * cx + 2] = static_cast<uint8_t>(c >> 16);
            } else {
                out[4 * cx] = static_cast<uint8_t>(c);
                out[4 * cx + 1] = static_cast<uint8_t>(c >> 8);
                out[4 * cx + 2] = static_cast<uint8_t>(c >> 16);
                out[4 * cx + 3] = static_cast<uint8_t>(c >> 24);
            }
        }
    }
    AttachMetadata(bmp, ImageMetadata{}, false);
    return bmp;
}

namespace {

// The last index is kept for transparent pixels, which leaves 0 to 254, thus 255 colours, for the
// opaque ones.
constexpr int kTransparentIndex = 255;

struct GifSink {
    OutputFile* out = nullptr;
    // The error number of the first failed write, or 0.
    int error = 0;
};

// After one failure nothing more is written, so the first error is the one kept, even when closing
// the file writes again. A count of 0 makes giflib report an error to the encoder.
int WriteGif(GifFileType* gif, const GifByteType* data, int length) {
    auto* sink = static_cast<GifSink*>(gif->UserData);
    if (length <= 0) {
        return 0;
    }
    if (sink->error != 0) {
        return 0;
    }
    sink->error = sink->out->TryWrite(data, static_cast<std::size_t>(length));
    return sink->error == 0 ? length : 0;
}

// For the paths that leave by an exception; a successful encode closes the file itself to see the
// result.
struct GifCloser {
    void operator()(GifFileType* gif) const {
        int ignored = 0;
        EGifCloseFile(gif, &ignored);
    }
};

struct MapFreer {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

// Up to `limit` distinct colours, each given the next index in order of first appearance.
class ExactPalette {
  public:
    // A hash table with open addressing. A slot holds the index in its upper 32 bits and the
    // colour in the lower ones, so an index as small as these can never look like kEmpty.
    explicit ExactPalette(int limit) : limit_(limit) { slots_.fill(kEmpty); }

    // The index of the colour (0xRRGGBB), or -1 once more than `limit` colours were seen.
    int IndexOf(uint32_t rgb) {
        // A multiplicative hash: the product wraps at 32 bits and its top 10 bits pick one of the
        // 1024 slots.
        std::size_t slot = (rgb * 2654435761u) >> (32 - kBits);
        // Ends because the table cannot fill up: with a limit of 256, three quarters of the slots
        // stay empty.
        while (true) {
            const uint64_t entry = slots_[slot];
            if (entry == kEmpty) {
                break;
            }
            if (static_cast<uint32_t>(entry) == rgb) {
                return static_cast<int>(entry >> 32);
            }
            // Tries the next slot and wraps from 1023 to 0; the mask works because the size is a
            // power of two.
            slot = (slot + 1) & (slots_.size() - 1);
        }
        // Tested only after the search, so a colour already known still gets its index when the
        // palette is full.
        if (static_cast<int>(colours_.size()) >= limit_) {
            return -1;
        }
        const auto index = static_cast<uint64_t>(colours_.size());
        slots_[slot] = index << 32 | rgb;
        colours_.push_back(rgb);
        return static_cast<int>(index);
    }
    const std::vector<uint32_t>& Colours() const { return colours_; }

  private:
    static constexpr int kBits = 10;  // 1024 slots for at most 256 colours
    static constexpr uint64_t kEmpty = ~uint64_t{0};
    int limit_;
    std::array<uint64_t, std::size_t{1} << kBits> slots_{};
    std::vector<uint32_t> colours_;
};

}  // namespace

void EncodeGif(OutputFile& out, const Bitmap& bmp) {
    const int32_t w = bmp.Width();
    const int32_t h = bmp.Height();
    const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    Tq::Raster::PixelBuffer indices(count);
    std::array<GifColorType, 256> colours{};
    bool transparency = false;

    // For greyscale the index is the level itself, which the ramp below maps back to the same
    // grey; `transparency` stays false.
    if (IsGreyImage(bmp)) {
        const std::vector<uint8_t> levels = GreyLevels(bmp.Palette());
        for (int32_t y = 0; y < h; ++y) {
            RowToGrey(bmp, y, levels, indices.data() + static_cast<std::size_t>(y) * w);
        }
        for (int i = 0; i < 256; ++i) {
            const auto g = static_cast<GifByteType>(i);
            colours[static_cast<std::size_t>(i)] = GifColorType{g, g, g};
        }
    } else {
        transparency = MayHaveAlpha(bmp);
        std::vector<uint8_t> row(static_cast<std::size_t>(w) * 4);
        // With transparency the limit is 255, so no exact colour can be given index 255.
        ExactPalette exact(transparency ? kTransparentIndex : 256);
        bool fits = true;
        for (int32_t y = 0; y < h && fits; ++y) {
            RowToBgra(bmp, y, row.data());
            uint8_t* target = indices.data() + static_cast<std::size_t>(y) * w;
            for (int32_t x = 0; x < w; ++x) {
                const uint8_t* p = &row[static_cast<std::size_t>(x) * 4];
                // Tested before the palette is asked, so the colours under transparent pixels use
                // up no entries.
                if (transparency && p[3] < 128) {
                    target[x] = kTransparentIndex;
                    continue;
                }
                const int index = exact.IndexOf(uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
                // One colour too many ends both loops. The indices written so far are then
                // replaced by the quantiser's.
                if (index < 0) {
                    fits = false;
                    break;
                }
                target[x] = static_cast<uint8_t>(index);
            }
        }
        if (fits) {
            for (std::size_t i = 0; i < exact.Colours().size(); ++i) {
                const uint32_t c = exact.Colours()[i];
                colours[i] =
                    GifColorType{static_cast<GifByteType>(c >> 16),
                                 static_cast<GifByteType>(c >> 8), static_cast<GifByteType>(c)};
            }
        } else {
            // Planes for the quantiser. Transparent pixels repeat the last opaque colour so
            // that they claim no palette entry of their own.
            Tq::Raster::PixelBuffer planes(count * 3);
            // giflib wants red, green and blue as separate planes; they lie one after another in
            // the single buffer.
            GifByteType* red = planes.data();
            GifByteType* green = red + count;
            GifByteType* blue = green + count;
            // Left empty without transparency, so the loop that restores transparent pixels then
            // does nothing.
            std::vector<bool> clear(transparency ? count : 0);
            uint8_t last[3] = {0, 0, 0};
            for (int32_t y = 0; y < h; ++y) {
                RowToBgra(bmp, y, row.data());
                for (int32_t x = 0; x < w; ++x) {
                    const std::size_t i = static_cast<std::size_t>(y) * w + x;
                    const uint8_t* p = &row[static_cast<std::size_t>(x) * 4];
                    if (transparency && p[3] < 128) {
                        clear[i] = true;
                    } else {
                        // The order is blue, green, red, as in the rows from RowToBgra.
                        last[0] = p[0];
                        last[1] = p[1];
                        last[2] = p[2];
                    }
                    blue[i] = last[0];
                    green[i] = last[1];
                    red[i] = last[2];
                }
            }
            // The quantiser is asked for 255 colours when index 255 must stay free, otherwise for
            // the full 256.
            int size = transparency ? kTransparentIndex : 256;
            // giflib's quantiser sorts through a static variable: two at once mix their palettes.
            static std::mutex quantiser;
            const std::lock_guard<std::mutex> lock(quantiser);
            if (GifQuantizeBuffer(static_cast<unsigned>(w), static_cast<unsigned>(h), &size, red,
                                  green, blue, indices.data(), colours.data()) != GIF_OK) {
                ThrowWrite(out.Path(), "the GIF colour quantiser failed");
            }
            // Has to follow the quantiser, which gives every pixel an opaque index, the
            // transparent ones included.
            for (std::size_t i = 0; i < clear.size(); ++i) {
                if (clear[i]) {
                    indices.data()[i] = kTransparentIndex;
                }
            }
        }
        if (transparency) {
            // Set last, after the exact or quantised colours; a viewer that ignores transparency
            // would show white.
            colours[kTransparentIndex] = GifColorType{255, 255, 255};
        }
    }

    // giflib accepts only powers of two as the size, so the table always has 256 entries; those
    // without a colour keep their initial black.
    std::unique_ptr<ColorMapObject, MapFreer> map(GifMakeMapObject(256, colours.data()));
    if (!map) {
        ThrowWrite(out.Path(), FileReason::noMemoryToEncode);
    }
    // Declared before `gif` so that it outlives it: closing the file, even during an exception,
    // can still write through the sink.
    GifSink sink{&out, 0};
    int error = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(EGifOpen(&sink, WriteGif, &error));
    // A failed write is reported by its error number, since giflib only knows that too few bytes
    // were taken.
    auto fail = [&](int code) {
        if (sink.error != 0) {
            ThrowWrite(out.Path(), ErrnoReason(sink.error));
        }
        const char* text = GifErrorString(code);
        ThrowWrite(out.Path(), std::string("the GIF encoder failed (") +
                                   (text != nullptr ? text : "unknown error") + ")");
    };
    if (!gif) {
        fail(error);
    }
    // Must come before the screen descriptor, with which the signature is written. Transparency
    // needs the GIF89a version, because its control block is an extension.
    EGifSetGifVersion(gif.get(), transparency);
    if (EGifPutScreenDesc(gif.get(), w, h, 8, 0, map.get()) != GIF_OK) {
        fail(gif->Error);
    }
    if (transparency) {
        // Names index 255 as transparent, with no delay and no particular disposal. The block
        // applies to the image that follows it, so it is put before the image descriptor.
        GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, kTransparentIndex};
        GifByteType extension[4];
        const std::size_t length = EGifGCBToExtension(&control, extension);
        if (EGifPutExtension(gif.get(), GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length),
                             extension) != GIF_OK) {
            fail(gif->Error);
        }
    }
    // Without a colour table of its own the frame uses the one given with the screen.
    if (EGifPutImageDesc(gif.get(), 0, 0, w, h, false, nullptr) != GIF_OK) {
        fail(gif->Error);
    }
    for (int32_t y = 0; y < h; ++y) {
        if (EGifPutLine(gif.get(), indices.data() + static_cast<std::size_t>(y) * w, w) != GIF_OK) {
            fail(gif->Error);
        }
    }
    // Released first because closing frees the structure, which the deleter must not do a second
    // time. The close is made here since it writes the end of the file and can fail; with the
    // structure gone, the code comes from `error` and not from gif->Error.
    GifFileType* raw = gif.release();
    if (EGifCloseFile(raw, &error) != GIF_OK || sink.error != 0) {
        fail(error);
    }
}

// The entries of the format table.
Bitmap ReadGif(const DecodeRequest& request) {
    return DecodeGif(request.file, request.data, request.load);
}

void WriteGif(const EncodeRequest& r) {
    // Takes the pixels converted to sRGB, as no colour profile is written to the file.
    EncodeGif(r.out, r.pixels);
}

}  // namespace Tq::Image::Detail
