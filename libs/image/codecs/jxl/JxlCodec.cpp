// JPEG XL through libjxl, loaded on first use (LazyLibrary.h). libjxl applies the codestream's
// orientation itself; the EXIF one is only reset. Samples deeper than 8 bits come in as 16-bit
// ones when the load asks so (LoadContext::HighDepth), and 16-bit images go out as 16-bit JXL. The
// decoder allocates through a memory manager of ours that holds it to a budget fixed by the
// header's size, so that a hostile file cannot make it take more than the image needs.

#include <jxl/decode.h>
#include <jxl/encode.h>
#include <jxl/parallel_runner.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "libs/common/Parallelism.h"
#include "libs/common/QuietStderr.h"
#include "libs/image/codecs/Codecs.h"
#include "libs/image/codecs/LazyLibrary.h"
#include "libs/image/pixel/PixelOps.h"

namespace Tq::Image::Detail {

namespace {

using Tq::Raster::PixelFormat;

// What the decoder may hold at once: this much for the headers and boxes, plus this many bytes
// per pixel of the image once its size is known (its float planes, group buffers and ours).
constexpr int64_t kJxlBaseBudget = int64_t{64} << 20;
constexpr int64_t kJxlBytesPerPixel = 24;
// Metadata boxes larger than this are left behind.
constexpr std::size_t kMaxBoxBytes = std::size_t{16} << 20;

#define LUMORA_JXL_FUNCTIONS(X)           \
    X(JxlDecoderCreate)                   \
    X(JxlDecoderDestroy)                  \
    X(JxlDecoderSubscribeEvents)          \
    X(JxlDecoderSetParallelRunner)        \
    X(JxlDecoderSetInput)                 \
    X(JxlDecoderCloseInput)               \
    X(JxlDecoderProcessInput)             \
    X(JxlDecoderGetBasicInfo)             \
    X(JxlDecoderGetColorAsEncodedProfile) \
    X(JxlDecoderGetICCProfileSize)        \
    X(JxlDecoderGetColorAsICCProfile)     \
    X(JxlDecoderImageOutBufferSize)       \
    X(JxlDecoderSetImageOutBuffer)        \
    X(JxlDecoderSetDecompressBoxes)       \
    X(JxlDecoderGetBoxType)               \
    X(JxlDecoderSetBoxBuffer)             \
    X(JxlDecoderReleaseBoxBuffer)         \
    X(JxlEncoderCreate)                   \
    X(JxlEncoderDestroy)                  \
    X(JxlEncoderSetParallelRunner)        \
    X(JxlEncoderUseBoxes)                 \
    X(JxlEncoderInitBasicInfo)            \
    X(JxlEncoderSetBasicInfo)             \
    X(JxlColorEncodingSetToSRGB)          \
    X(JxlEncoderSetColorEncoding)         \
    X(JxlEncoderSetICCProfile)            \
    X(JxlEncoderFrameSettingsCreate)      \
    X(JxlEncoderSetFrameLossless)         \
    X(JxlEncoderSetFrameDistance)         \
    X(JxlEncoderFrameSettingsSetOption)   \
    X(JxlEncoderAddImageFrame)            \
    X(JxlEncoderAddBox)                   \
    X(JxlEncoderCloseBoxes)               \
    X(JxlEncoderCloseInput)               \
    X(JxlEncoderProcessOutput)            \
    X(JxlEncoderGetError)

struct JxlApi {
    LUMORA_JXL_FUNCTIONS(LUMORA_LAZY_SLOT)
};

bool LoadJxl(JxlApi& api, std::string& error) {
    void* handle = OpenLibrary(LUMORA_JXL_LIBRARY, error);
    return handle != nullptr LUMORA_JXL_FUNCTIONS(LUMORA_LAZY_RESOLVE);
}

LazyLibrary<JxlApi> jxl("JPEG XL", LoadJxl);
// Filled on first use: DecodeJxl and EncodeJxl call jxl.Require before anything goes through this
// table. The deleters below use it too, and they only run for objects that were created through
// it.
const JxlApi& api = jxl.Table();

// Allocations counted against a budget that the caller may raise; each block carries its size
// in front. Called from libjxl's worker threads too.
struct Budget {
    // Counts the sizes libjxl asked for, without the header in front of each block.
    std::atomic<int64_t> used{0};
    // Starts at the base amount and is raised once by DecodeJxl, when the header has given the
    // image's size.
    std::atomic<int64_t> limit{kJxlBaseBudget};
};

constexpr std::size_t kHeader = 16;  // keeps the block aligned as malloc's

void* BudgetAlloc(void* opaque, size_t size) {
    auto& budget = *static_cast<Budget*>(opaque);
    const auto bytes = static_cast<int64_t>(size);
    // The bytes are reserved first and checked afterwards, so two threads cannot both pass on the
    // same remaining room. fetch_add returns the old value, hence the second addition. With 60 MiB
    // used of 64, a request for 8 MiB reaches 68, is taken back and gets a null pointer, which
    // libjxl treats as a failed allocation.
    if (budget.used.fetch_add(bytes) + bytes > budget.limit.load()) {
        budget.used.fetch_sub(bytes);
        return nullptr;
    }
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (block == nullptr) {
        budget.used.fetch_sub(bytes);
        return nullptr;
    }
    // BudgetFree is handed only the address, so the size has to travel with the block for the
    // count to go down by the same amount.
    std::memcpy(block, &size, sizeof size);
    // libjxl sees only the part after the header; this address must never be given to free
    // directly.
    return block + kHeader;
}

void BudgetFree(void* opaque, void* address) {
    if (address == nullptr) {
        return;
    }
    // Steps back over the header to the address malloc returned.
    auto* block = static_cast<unsigned char*>(address) - kHeader;
    size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    static_cast<Budget*>(opaque)->used.fetch_sub(static_cast<int64_t>(size));
    std::free(block);
}

struct DecoderDeleter {
    void operator()(JxlDecoder* d) const { api.JxlDecoderDestroy(d); }
};
struct EncoderDeleter {
    void operator()(JxlEncoder* e) const { api.JxlEncoderDestroy(e); }
};
// libjxl's parallel work runs on the image pool, on as many threads as the image may use
// (libjxl's own runner would start a thread per core whatever the batch runs beside it). The
// bytes do not depend on the number.
struct PoolRunner {
    int32_t threads = std::max(Tq::Common::ThreadsPerImage(), 1);
};

JxlParallelRetCode RunOnPool(void* runner, void* opaque, JxlParallelRunInit init,
                             JxlParallelRunFunction func, uint32_t start, uint32_t end) {
    const int32_t threads = static_cast<const PoolRunner*>(runner)->threads;
    if (init(opaque, static_cast<std::size_t>(threads)) != 0) {
        return JXL_PARALLEL_RET_RUNNER_ERROR;
    }
    // libjxl's tasks do not throw: it is C underneath.
    Tq::Common::ImagePool::Shared().Run(
        static_cast<int32_t>(end - start), threads, [&](int32_t i, int32_t slot) {
            func(opaque, start + static_cast<uint32_t>(i), static_cast<std::size_t>(slot));
        });
    return 0;
}

// Compares named enum values only. The rendering intent is not looked at, so it does not by itself
// cause a profile to be kept.
bool IsPlainSrgb(const JxlColorEncoding& c) {
    return c.color_space == JXL_COLOR_SPACE_RGB && c.white_point == JXL_WHITE_POINT_D65 &&
           c.primaries == JXL_PRIMARIES_SRGB && c.transfer_function == JXL_TRANSFER_FUNCTION_SRGB;
}

// Grey with sRGB's curve and white: what a grey image without a profile means. Any other
// transfer curve (PQ, HLG, linear) must travel as a profile.
bool IsPlainGrey(const JxlColorEncoding& c) {
    return c.color_space == JXL_COLOR_SPACE_GRAY && c.white_point == JXL_WHITE_POINT_D65 &&
           c.transfer_function == JXL_TRANSFER_FUNCTION_SRGB;
}

// Swaps the first and third 16-bit samples of each of `width` pixels of `n` samples.
void SwapRedBlue16(uint8_t* row, int32_t width, int n) {
    // Bytes per pixel: 6 for three samples, 8 for four. With fewer than three samples the third
    // one, at offset 4, would lie in the next pixel, so callers must pass 3 or 4.
    const auto step = static_cast<std::size_t>(n) * 2;
    for (int32_t x = 0; x < width; ++x, row += step) {
        uint8_t first[2];
        std::memcpy(first, row, 2);
        std::memcpy(row, row + 4, 2);
        std::memcpy(row + 4, first, 2);
    }
}

}  // namespace

Bitmap DecodeJxl(const InputFile& in, ByteView data, LoadContext& load) {
    const std::string& path = in.Path();
    jxl.Require(path, false);
    Budget budget;
    const JxlMemoryManager memory{&budget, BudgetAlloc, BudgetFree};
    const std::unique_ptr<JxlDecoder, DecoderDeleter> decoder(api.JxlDecoderCreate(&memory));
    PoolRunner runner;
    if (!decoder) {
        ThrowRead(path, FileReason::noMemoryToDecode);
    }
    JxlDecoder* d = decoder.get();
    if (api.JxlDecoderSubscribeEvents(d, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING |
                                             JXL_DEC_FULL_IMAGE | JXL_DEC_BOX) != JXL_DEC_SUCCESS ||
        api.JxlDecoderSetParallelRunner(d, RunOnPool, &runner) != JXL_DEC_SUCCESS ||
        api.JxlDecoderSetInput(d, data.data(), data.size()) != JXL_DEC_SUCCESS) {
        ThrowRead(path, "the JPEG XL decoder could not start");
    }
    api.JxlDecoderCloseInput(d);
    api.JxlDecoderSetDecompressBoxes(d, JXL_TRUE);

    Bitmap bmp;
    JxlBasicInfo info{};
    JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 4};
    bool wide = false;  // 16-bit samples kept
    ImageMetadata metadata;
    Bytes box;  // the box being read, into *boxTarget
    Bytes* boxTarget = nullptr;
    auto finishBox = [&] {
        if (boxTarget != nullptr) {
            box.resize(box.size() - api.JxlDecoderReleaseBoxBuffer(d));
            *boxTarget = std::move(box);
            boxTarget = nullptr;
        }
        box.clear();
    };
    auto startBox = [&] {
        finishBox();
        JxlBoxType type;
        if (api.JxlDecoderGetBoxType(d, type, JXL_TRUE) != JXL_DEC_SUCCESS) {
            return;
        }
        const std::string name(type, 4);
        boxTarget = name == "Exif" && metadata.exif.empty()  ? &metadata.exif
                    : name == "xml " && metadata.xmp.empty() ? &metadata.xmp
                                                             : nullptr;
        if (boxTarget != nullptr) {
            box.assign(4096, 0);
            api.JxlDecoderSetBoxBuffer(d, box.data(), box.size());
        }
    };
    auto growBox = [&] {
        const std::size_t used = box.size() - api.JxlDecoderReleaseBoxBuffer(d);
        if (boxTarget == nullptr || box.size() * 2 > kMaxBoxBytes) {
            boxTarget = nullptr;  // too large to keep: skipped
            box.clear();
            return;
        }
        box.resize(box.size() * 2);
        api.JxlDecoderSetBoxBuffer(d, box.data() + used, box.size() - used);
    };
    bool haveImage = false;
    bool done = false;
    while (!done) {
        // libjxl prints some of its errors ("missing input" on a cut file) itself.
        const JxlDecoderStatus status = [d] {
            const Tq::Common::QuietStderr quiet;
            return api.JxlDecoderProcessInput(d);
        }();
        switch (status) {
            case JXL_DEC_BASIC_INFO: {
                if (api.JxlDecoderGetBasicInfo(d, &info) != JXL_DEC_SUCCESS) {
                    ThrowRead(path, "the JPEG XL header is damaged");
                }
                const bool alpha = info.alpha_bits > 0;
                const bool grey = info.num_color_channels == 1 && !alpha;
                format.num_channels = grey ? 1 : alpha ? 4 : 3;
                // Float samples (exponent bits) are deep too: libjxl rounds them to 16 bits.
                wide = info.bits_per_sample > 8 && load.HighDepth();
                if (wide) {
                    format.data_type = JXL_TYPE_UINT16;
                    load.CheckImageSize(path, info.xsize, info.ysize,
                                        2 * static_cast<int>(format.num_channels), 0);
                } else {
                    load.CheckImageSize(path, info.xsize, info.ysize);
                }
                budget.limit.store(kJxlBaseBudget + static_cast<int64_t>(info.xsize) * info.ysize *
                                                        kJxlBytesPerPixel);
                const PixelFormat layout = wide ? (grey    ? PixelFormat::Format16bppGrayScale
                                                   : alpha ? PixelFormat::Format64bppArgb
                                                           : PixelFormat::Format48bppRgb)
                                                : (grey    ? PixelFormat::Format8bppIndexed
                                                   : alpha ? PixelFormat::Format32bppArgb
                                                           : PixelFormat::Format24bppRgb);
                bmp = NewBitmap(path, static_cast<int32_t>(info.xsize),
                                static_cast<int32_t>(info.ysize), layout);
                break;
            }
            case JXL_DEC_COLOR_ENCODING: {
                JxlColorEncoding encoding{};
                const bool plain =
                    api.JxlDecoderGetColorAsEncodedProfile(
                        d, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &encoding) == JXL_DEC_SUCCESS &&
                    (IsPlainSrgb(encoding) || IsPlainGrey(encoding));
                std::size_t size = 0;
                // The profile of the pixels as decoded: an sRGB one is left out, as other
                // decoders leave out the profile a file does not have.
                if (!plain &&
                    api.JxlDecoderGetICCProfileSize(d, nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
                                                    &size) == JXL_DEC_SUCCESS &&
                    size > 0 && size <= kMaxBoxBytes) {
                    metadata.icc.resize(size);
                    if (api.JxlDecoderGetColorAsICCProfile(
                            d, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, metadata.icc.data(), size) !=
                        JXL_DEC_SUCCESS) {
                        metadata.icc.clear();
                    }
                }
                break;
            }
            case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
                if (haveImage) {
                    done = true;  // an animation: its first frame is the picture
                    break;
                }
                std::size_t needed = 0;
                const std::size_t have = static_cast<std::size_t>(bmp.Stride()) * bmp.Height();
                if (bmp.IsNull() ||
                    api.JxlDecoderImageOutBufferSize(d, &format, &needed) != JXL_DEC_SUCCESS ||
                    needed > have ||
                    api.JxlDecoderSetImageOutBuffer(d, &format, bmp.Bits(), have) !=
                        JXL_DEC_SUCCESS) {
                    ThrowRead(path, "the JPEG XL data is damaged");
                }
                break;
            }
            case JXL_DEC_BOX:
                startBox();
                break;
            case JXL_DEC_BOX_NEED_MORE_OUTPUT:
                growBox();
                break;
            case JXL_DEC_FULL_IMAGE:
                haveImage = true;
                break;
            case JXL_DEC_SUCCESS:
                done = true;
                break;
            case JXL_DEC_NEED_MORE_INPUT:
                if (haveImage) {
                    done = true;  // only a trailing box is cut
                    break;
                }
                ThrowRead(path, FileReason::fileTruncated);
            case JXL_DEC_ERROR:
            default:
                if (budget.used.load() + (int64_t{1} << 20) > budget.limit.load()) {
                    ThrowRead(path, "the JPEG XL data needs more memory than its size allows");
                }
                ThrowRead(path, "the JPEG XL data is damaged");
        }
    }
    finishBox();
    if (!haveImage) {
        ThrowRead(path, "the JPEG XL data is damaged");
    }

    // RGB(A) to our blue-first order.
    if (format.num_channels >= 3) {
        const int n = static_cast<int>(format.num_channels);
        for (int32_t y = 0; y < bmp.Height(); ++y) {
            uint8_t* row = bmp.Bits() + static_cast<std::size_t>(y) * bmp.Stride();
            if (wide) {
                SwapRedBlue16(row, bmp.Width(), n);
                continue;
            }
            for (int32_t x = 0; x < bmp.Width(); ++x) {
                std::swap(row[n * x], row[n * x + 2]);
            }
        }
    }
    metadata.exif = ExifAfterOffset(metadata.exif);
    AttachMetadata(bmp, std::move(metadata), false);
    return bmp;
}

namespace {

// cjxl's mapping of a JPEG-like quality to a butteraugli distance.
float DistanceOf(int quality) {
    if (quality >= 100) {
        return 0.0f;
    }
    if (quality >= 30) {
        return 0.1f + static_cast<float>(100 - quality) * 0.09f;
    }
    return 6.4f + static_cast<float>(std::pow(2.5, (30 - quality) / 5.0) / 6.25);
}

}  // namespace

void EncodeJxl(OutputFile& out, const Bitmap& bmp, const OutgoingMetadata& metadata, int quality,
               bool lossless) {
    const std::string& path = out.Path();
    jxl.Require(path, true);
    const std::unique_ptr<JxlEncoder, EncoderDeleter> encoder(api.JxlEncoderCreate(nullptr));
    PoolRunner runner;
    if (!encoder) {
        ThrowWrite(path, FileReason::noMemoryToEncode);
    }
    JxlEncoder* e = encoder.get();
    auto fail = [&](const char* what) {
        ThrowWrite(path, std::string(what) + " (libjxl error " +
                             std::to_string(static_cast<int>(api.JxlEncoderGetError(e))) + ")");
    };
    const bool grey = IsGreyImage(bmp);
    const bool alpha = !grey && MayHaveAlpha(bmp);
    const bool boxes = !metadata.exif.empty() || !metadata.xmp.empty();
    const bool wide = Tq::Raster::IsHighDepth(bmp.Format());
    const uint32_t bits = wide ? 16 : 8;
    if (api.JxlEncoderSetParallelRunner(e, RunOnPool, &runner) != JXL_ENC_SUCCESS ||
        (boxes && api.JxlEncoderUseBoxes(e) != JXL_ENC_SUCCESS)) {
        fail("the JPEG XL encoder could not start");
    }
    JxlBasicInfo info;
    api.JxlEncoderInitBasicInfo(&info);
    info.xsize = static_cast<uint32_t>(bmp.Width());
    info.ysize = static_cast<uint32_t>(bmp.Height());
    info.bits_per_sample = bits;
    info.num_color_channels = grey ? 1 : 3;
    info.alpha_bits = alpha ? bits : 0;
    info.num_extra_channels = alpha ? 1 : 0;
    info.uses_original_profile = lossless ? JXL_TRUE : JXL_FALSE;
    if (api.JxlEncoderSetBasicInfo(e, &info) != JXL_ENC_SUCCESS) {
        fail("the JPEG XL encoder refused the image");
    }
    bool profileSet = false;
    // libjxl interprets the profile and complains on stderr about one it cannot use: such a
    // profile is left out, the pixels are written as sRGB.
    if (!metadata.icc.empty() && ColourEngineAccepts(metadata.icc)) {
        profileSet = api.JxlEncoderSetICCProfile(e, metadata.icc.data(), metadata.icc.size()) ==
                     JXL_ENC_SUCCESS;
    }
    if (!profileSet) {
        JxlColorEncoding srgb;
        api.JxlColorEncodingSetToSRGB(&srgb, grey ? JXL_TRUE : JXL_FALSE);
        if (api.JxlEncoderSetColorEncoding(e, &srgb) != JXL_ENC_SUCCESS) {
            fail("the JPEG XL encoder refused the colour space");
        }
    }
    if (boxes) {
        if (!metadata.exif.empty()) {
            Bytes exif(4, 0);  // the TIFF header follows at once
            exif.insert(exif.end(), metadata.exif.begin(), metadata.exif.end());
            if (api.JxlEncoderAddBox(e, "Exif", exif.data(), exif.size(), JXL_FALSE) !=
                JXL_ENC_SUCCESS) {
                fail("its EXIF could not be added");
            }
        }
        if (!metadata.xmp.empty() &&
            api.JxlEncoderAddBox(e, "xml ", metadata.xmp.data(), metadata.xmp.size(), JXL_FALSE) !=
                JXL_ENC_SUCCESS) {
            fail("its XMP could not be added");
        }
        api.JxlEncoderCloseBoxes(e);
    }
    JxlEncoderFrameSettings* settings = api.JxlEncoderFrameSettingsCreate(e, nullptr);
    if (settings == nullptr) {
        fail("the JPEG XL encoder could not start");
    }
    if (lossless) {
        api.JxlEncoderSetFrameLossless(settings, JXL_TRUE);
        // Exact means exact: the colour under a transparent pixel too.
        api.JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_KEEP_INVISIBLE, 1);
    } else {
        api.JxlEncoderSetFrameDistance(settings, DistanceOf(quality));
    }

    const uint32_t channels = grey ? 1 : alpha ? 4 : 3;
    const std::size_t rowBytes = static_cast<std::size_t>(bmp.Width()) * channels * (bits / 8);
    std::vector<uint8_t> pixels(rowBytes * static_cast<std::size_t>(bmp.Height()));
    const std::vector<uint8_t> levels =
        grey && !wide ? GreyLevels(bmp.Palette()) : std::vector<uint8_t>{};
    for (int32_t y = 0; y < bmp.Height(); ++y) {
        uint8_t* row = pixels.data() + static_cast<std::size_t>(y) * rowBytes;
        if (wide) {
            // Our 16-bit layouts are the file's samples in blue-first order, straight alpha.
            std::memcpy(row, bmp.Bits() + static_cast<std::size_t>(y) * bmp.Stride(), rowBytes);
            if (!grey) {
                SwapRedBlue16(row, bmp.Width(), static_cast<int>(channels));
            }
            continue;
        }
        if (grey) {
            RowToGrey(bmp, y, levels, row);
            continue;
        }
        if (alpha) {
            RowToBgra(bmp, y, row);
        } else {
            RowToBgrOnWhite(bmp, y, row);
        }
        for (std::size_t i = 0; i < rowBytes; i += channels) {
            std::swap(row[i], row[i + 2]);  // BGR to RGB
        }
    }
    const JxlPixelFormat format{channels, wide ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8,
                                JXL_NATIVE_ENDIAN, 0};
    if (api.JxlEncoderAddImageFrame(settings, &format, pixels.data(), pixels.size()) !=
        JXL_ENC_SUCCESS) {
        fail("the JPEG XL encoder failed");
    }
    api.JxlEncoderCloseInput(e);

    std::vector<uint8_t> chunk(std::size_t{1} << 20);
    while (true) {
        uint8_t* next = chunk.data();
        std::size_t avail = chunk.size();
        const JxlEncoderStatus status = api.JxlEncoderProcessOutput(e, &next, &avail);
        out.Write(chunk.data(), chunk.size() - avail);
        if (status == JXL_ENC_SUCCESS) {
            break;
        }
        if (status != JXL_ENC_NEED_MORE_OUTPUT) {
            fail("the JPEG XL encoder failed");
        }
    }
}

// The entries of the format table.
Bitmap ReadJxl(const DecodeRequest& request) {
    return DecodeJxl(request.file, request.data, request.load);
}

void WriteJxl(const EncodeRequest& r) {
    // The JPEG quality option serves here as well, as DistanceOf takes a value on that scale.
    EncodeJxl(r.out, r.bmp, r.metadata, r.options.jpegQuality, r.options.lossless);
}

}  // namespace Tq::Image::Detail
