/*
 * Prices the memory an image decode needs and refuses it, or takes a share of the memory budget,
 * before pixels are allocated. Both CheckImageSize forms turn the header's sides into a byte count
 * with DecodedBytes and pass it to CheckDecodeBytes, where a price from the decoder itself also
 * enters. That method either forwards the check or tests the sides, the bytes and the output
 * format in turn, then calls Reserve. Input bytes recorded by ReserveInput are added to each later
 * reservation, so ReserveInput has to run before the size check for both to be counted.
 */
#include "libs/image/io/Limits.h"

#include <algorithm>
#include <string>

#include "libs/image/io/Errors.h"

namespace Tq::Image::Detail {

int64_t DecodedBytes(int64_t width, int64_t height, int bytesPerPixel, int workBytesPerPixel) {
    if (width < 1 || height < 1 || width > kMaxImageBytes || height > kMaxImageBytes) {
        return -1;
    }
    // Rounds up to a multiple of 4: 5 pixels of 3 bytes give 15, padded to 16.
    const int64_t stride = (width * std::max(bytesPerPixel, 1) + 3) / 4 * 4;
    // Past this the image alone passes the budget; below it width * height <= 2^30, so no term
    // that follows can overflow.
    if (stride > kMaxImageBytes / height) {
        return -1;
    }
    constexpr int64_t kRowPointer = 8;
    constexpr int64_t kRowBufferPerPixel = 16;
    return stride * height + int64_t{workBytesPerPixel} * width * height + kRowPointer * height +
           kRowBufferPerPixel * width;
}

std::string SideLimitReason(const SideLimit& limit, int64_t width, int64_t height) {
    if (width <= limit.maxSide && height <= limit.maxSide) {
        return {};
    }
    return "the image is too large for " + std::string(limit.formatName) + " (at most " +
           std::to_string(limit.maxSide) + " pixels per side)";
}

LoadContext::LoadContext(std::optional<SideLimit> outputLimit, bool waitForMemory,
                         RowListener* rowListener, bool highDepth)
    : outputLimit_(outputLimit),
      waitForMemory_(waitForMemory),
      rowListener_(rowListener),
      highDepth_(highDepth) {}

void LoadContext::CheckImageSize(const std::string& path, int64_t width, int64_t height) {
    CheckImageSize(path, width, height, 4, 0);
}

void LoadContext::CheckImageSize(const std::string& path, int64_t width, int64_t height,
                                 int bytesPerPixel, int workBytesPerPixel) {
    CheckDecodeBytes(path, width, height,
                     DecodedBytes(width, height, bytesPerPixel, workBytesPerPixel));
}

void LoadContext::CheckDecodeBytes(const std::string& path, int64_t width, int64_t height,
                                   int64_t bytes) {
    if (checkElsewhere_) {
        checkElsewhere_(path, width, height, bytes);
        return;
    }
    // Tested before the byte count, because DecodedBytes also answers -1 for sides below 1 and an
    // empty image would otherwise be reported as too large.
    if (width < 1 || height < 1) {
        ThrowRead(path, FileReason::noPixels);
    }
    if (bytes < 0 || bytes > kMaxImageBytes) {
        // Rounded up to whole MiB, so one byte over the budget reads as 1025 MiB against 1024, not
        // as an equal figure.
        const std::string need =
            bytes < 0 ? "more than" : std::to_string((bytes + (1 << 20) - 1) >> 20) + " MiB, over";
        ThrowRead(path, "the image is too large (" + std::to_string(width) + " x " +
                            std::to_string(height) + " pixels; decoding it would take " + need +
                            " the " + std::to_string(kMaxImageBytes >> 20) +
                            " MiB allowed for one image)");
    }
    if (outputLimit_) {
        if (const std::string reason = SideLimitReason(*outputLimit_, width, height);
            !reason.empty()) {
            ThrowRead(path, reason);
        }
    }
    Reserve(static_cast<std::size_t>(bytes));
}

void LoadContext::ReserveInput(std::size_t bytes) {
    inputBytes_ = bytes;
    Reserve(0);
}

void LoadContext::Reserve(std::size_t bytes) {
    bytes += inputBytes_;
    // The ticket never shrinks here: with 10 MiB of input, a check for 100 MiB holds 110, and a
    // later one for 50 changes nothing.
    if (bytes <= ticket_.Bytes()) {
        return;
    }
    // Grown in place: the file already read stays counted while the load waits for the rest
    // (given back first, every waiting load's file would be held outside the budget).
    Tq::Raster::MemoryBudget::Grow(ticket_, bytes, waitForMemory_);
}

}  // namespace Tq::Image::Detail
