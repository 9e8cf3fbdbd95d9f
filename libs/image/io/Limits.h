#pragma once

// What a decode may take: the byte budget of one image, the largest side of the output format,
// and the LoadContext through which a load tells its decoder both. Internal to libs/image.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "libs/raster/MemoryBudget.h"

namespace Tq::Image {
class RowListener;
}  // namespace Tq::Image

namespace Tq::Image::Detail {

// The byte budget of one image: a header whose decoded size with all overheads
// (LoadContext::CheckImageSize) would pass it is refused before any pixel memory is asked for.
inline constexpr int64_t kMaxImageBytes = int64_t{1} << 30;
// The largest file read whole into memory (every format but JPEG, which is streamed).
inline constexpr int64_t kMaxFileBytes = int64_t{2} << 30;

// The bytes that decoding a `width` x `height` image takes: its rows of `bytesPerPixel` padded
// to 4 bytes, a row pointer per row, row buffers of up to 16 bytes a pixel of one row, and the
// decoder's own whole-image buffers of `workBytesPerPixel`. -1 when the sides alone pass the
// budget (so that nothing overflows).
int64_t DecodedBytes(int64_t width, int64_t height, int bytesPerPixel, int workBytesPerPixel);

// The largest side of a format that an image is to be written as (Formats.h: kImageFileLimits).
struct SideLimit {
    std::string_view formatName;
    int64_t maxSide;
};
// The reason a `width` x `height` image does not fit `limit` ("the image is too large for JPEG
// (at most 65500 pixels per side)"), or empty when it fits.
std::string SideLimitReason(const SideLimit& limit, int64_t width, int64_t height);

// What the caller of a load asked for, handed to the decoder with the file (DecodeRequest): the
// limit of the output type, whether the share of the memory budget waits for room, the row
// listener and the depth to keep. The share taken is kept here until TakeTicket hands it to the
// image.
class LoadContext {
  public:
    LoadContext(std::optional<SideLimit> outputLimit, bool waitForMemory, RowListener* rowListener,
                bool highDepth);
    LoadContext(const LoadContext&) = delete;
    LoadContext& operator=(const LoadContext&) = delete;

    // The check every decoder makes right after the header, before it allocates anything that
    // grows with the image: throws the read error unless 1 <= width, height and DecodedBytes <=
    // kMaxImageBytes, and unless the image fits the output type of the load; then takes the
    // load's share of the memory budget, waiting for room when the load asks so. May be called
    // again as the decoder learns more (the last, largest share is kept). The short form
    // assumes the widest pixels returned (4 bytes) and no buffers of the decoder's own.
    void CheckImageSize(const std::string& path, int64_t width, int64_t height);
    void CheckImageSize(const std::string& path, int64_t width, int64_t height, int bytesPerPixel,
                        int workBytesPerPixel);
    // The same check for a decoder that priced the decode itself: `bytes` (-1 when past any
    // budget) instead of DecodedBytes.
    void CheckDecodeBytes(const std::string& path, int64_t width, int64_t height, int64_t bytes);

    // Hands every size check to `check` instead (width, height, priced bytes): a decoder in its
    // own process asks the process that loads for it, which makes the check and takes the share.
    using CheckElsewhere =
        std::function<void(const std::string& path, int64_t width, int64_t height, int64_t bytes)>;
    void ForwardChecks(CheckElsewhere check) { checkElsewhere_ = std::move(check); }

    RowListener* Listener() const { return rowListener_; }
    // Whether decoders that can keep 16-bit samples should (LoadOptions::highDepth).
    bool HighDepth() const { return highDepth_; }
    // Holds the input's bytes, read whole into memory, from now on, and at least the decoded
    // image's bytes on top of them after the size check.
    void ReserveInput(std::size_t bytes);
    Tq::Raster::MemoryTicket TakeTicket() { return std::move(ticket_); }

  private:
    void Reserve(std::size_t bytes);

    std::optional<SideLimit> outputLimit_;
    bool waitForMemory_;
    RowListener* rowListener_;
    bool highDepth_;
    Tq::Raster::MemoryTicket ticket_;
    std::size_t inputBytes_ = 0;
    CheckElsewhere checkElsewhere_;
};

}  // namespace Tq::Image::Detail
