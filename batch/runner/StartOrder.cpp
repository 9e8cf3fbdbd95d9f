/*
 * Puts a price in pixels on each file and sorts a run's items by it. EstimatedPixels takes the
 * file size, then has HeaderPixels look through a SmallReader for known signatures, with
 * JpegPixels walking the segments of a JPEG; an empty result at any stage falls back to the size.
 * StartOrder opens no file: it sorts indices by the work figures its caller passes in.
 */
#include "batch/runner/StartOrder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <numeric>
#include <optional>

namespace Tq::Application {

namespace {

// A file opened for reading its first bytes, closed on every way out.
class SmallReader {
  public:
    // O_NONBLOCK keeps the open from hanging on a named pipe that has no writer; pread then fails
    // on it and the size decides.
    explicit SmallReader(const std::string& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {}
    ~SmallReader() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // A copy would close the same descriptor twice.
    SmallReader(const SmallReader&) = delete;
    SmallReader& operator=(const SmallReader&) = delete;

    bool Open() const { return fd_ >= 0; }
    // Exactly `n` bytes at `offset`, or false.
    bool Read(int64_t offset, uint8_t* out, std::size_t n) const {
        // pread may return fewer bytes than asked, so the loop continues from what it has; end of
        // file (0) and an error (-1) both give false.
        std::size_t got = 0;
        while (got < n) {
            const ssize_t r = ::pread(fd_, out + got, n - got,
                                      static_cast<off_t>(offset) + static_cast<off_t>(got));
            if (r <= 0) {
                return false;
            }
            got += static_cast<std::size_t>(r);
        }
        return true;
    }

  private:
    int fd_;
};

uint32_t Be16(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 8 | p[1];
}
uint32_t Be32(const uint8_t* p) {
    return Be16(p) << 16 | Be16(p + 2);
}
uint32_t Le16(const uint8_t* p) {
    return static_cast<uint32_t>(p[1]) << 8 | p[0];
}
uint32_t Le24(const uint8_t* p) {
    return static_cast<uint32_t>(p[2]) << 16 | Le16(p);
}
uint32_t Le32(const uint8_t* p) {
    return Le24(p + 1) << 8 | p[0];
}

// The 64-bit parameters widen the sides before multiplying, so even two 32-bit maxima cannot
// overflow.
uint64_t Area(uint64_t w, uint64_t h) {
    return w * h;
}

// JPEG: the first start-of-frame marker after the segments before it (EXIF, ICC...), which
// are skipped by their lengths. A bounded number of segments: a file of nothing but markers is
// left to its size.
std::optional<uint64_t> JpegPixels(const SmallReader& in) {
    // Skips the two-byte start-of-image marker that HeaderPixels has matched.
    int64_t at = 2;
    for (int segments = 0; segments < 256; ++segments) {
        std::array<uint8_t, 9> b{};
        if (!in.Read(at, b.data(), 4) || b[0] != 0xFF) {
            return std::nullopt;
        }
        const uint8_t marker = b[1];
        if (marker == 0xFF) {
            ++at;  // fill byte
            continue;
        }
        // C4, C8 and CC lie inside the frame range but do not start a frame, so they are skipped
        // like other segments.
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (!in.Read(at, b.data(), b.size())) {
                return std::nullopt;
            }
            // The frame header stores height (bytes 5 and 6) before width (7 and 8).
            return Area(Be16(&b[7]), Be16(&b[5]));
        }
        const uint32_t length = Be16(&b[2]);
        if (length < 2) {
            return std::nullopt;
        }
        // The length counts its own two bytes but not the marker's: a segment at 2 with length 16
        // puts the next marker at 20.
        at += 2 + length;
    }
    return std::nullopt;
}

std::optional<uint64_t> HeaderPixels(const SmallReader& in) {
    std::array<uint8_t, 30> b{};
    // The WebP branches read up to byte 29, so a shorter file of any format is left to its size.
    if (!in.Read(0, b.data(), b.size())) {
        return std::nullopt;
    }
    if (b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) {
        return JpegPixels(in);
    }
    static constexpr uint8_t png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (std::equal(std::begin(png), std::end(png), b.begin()) &&
        std::equal(b.begin() + 12, b.begin() + 16, "IHDR")) {
        return Area(Be32(&b[16]), Be32(&b[20]));
    }
    if (std::equal(b.begin(), b.begin() + 3, "GIF")) {
        return Area(Le16(&b[6]), Le16(&b[8]));
    }
    if (b[0] == 'B' && b[1] == 'M') {
        // A negative height marks rows stored top down: -1080 counts as 1080. Negating in 64 bits
        // also covers the lowest int32_t.
        const auto height = static_cast<int32_t>(Le32(&b[22]));
        return Area(Le32(&b[18]), static_cast<uint32_t>(height < 0 ? -int64_t{height} : height));
    }
    if (std::equal(b.begin(), b.begin() + 4, "RIFF") &&
        std::equal(b.begin() + 8, b.begin() + 12, "WEBP")) {
        const std::string_view chunk(reinterpret_cast<const char*>(&b[12]), 4);
        if (chunk == "VP8X") {
            return Area(Le24(&b[24]) + 1, Le24(&b[27]) + 1);
        }
        if (chunk == "VP8L" && b[20] == 0x2F) {
            // Two 14-bit fields, each holding the side minus one: 639 means 640.
            const uint32_t bits = Le32(&b[21]);
            return Area((bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
        }
        if (chunk == "VP8 ") {
            // The top two bits of each side are a scaling hint, not part of the size.
            return Area(Le16(&b[26]) & 0x3FFF, Le16(&b[28]) & 0x3FFF);
        }
    }
    return std::nullopt;
}

}  // namespace

uint64_t EstimatedPixels(const std::string& path) {
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(path, ec);
    if (ec) {
        return 0;
    }
    const SmallReader in(path);
    if (in.Open()) {
        // A header giving a zero side says nothing about the work, so the size is used instead.
        if (const auto pixels = HeaderPixels(in); pixels && *pixels > 0) {
            return *pixels;
        }
    }
    return static_cast<uint64_t>(bytes) * kPixelsPerByte;
}

std::vector<std::size_t> StartOrder(std::span<const JobItem> items, std::span<const uint64_t> work,
                                    std::size_t workers) {
    std::vector<std::size_t> order(items.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    if (workers <= 1 || work.size() != items.size()) {
        return order;
    }
    const auto planned = [&](std::size_t i) { return items[i].status == ItemStatus::planned; };
    // Decided items compare equal to each other, so the stable sort keeps their listing order.
    // With planned work 5, 9, 9 at indices 0 to 2 and a decided item at 3, the order is 3, 1, 2,
    // 0.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (planned(a) != planned(b)) {
            return !planned(a);
        }
        return planned(a) && work[a] > work[b];
    });
    return order;
}

}  // namespace Tq::Application
