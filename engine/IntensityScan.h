#pragma once

// The loops that read intensities, shared by the intensity image, the histogram and the
// analysis that goes straight from the pixels to the histogram.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "engine/PixelLayout.h"
#include "engine/ToneEngine.h"

namespace Tq::Application::Engine::Detail {

// Calls f.template operator()<L>() for the layout L named at run time; nothing for `rejected`.
template <class F>
void WithLayout(Layout layout, F&& f) {
    switch (layout) {
        case Layout::bgr24:
            f.template operator()<Layout::bgr24>();
            break;
        case Layout::bgrx32:
            f.template operator()<Layout::bgrx32>();
            break;
        case Layout::index8:
            f.template operator()<Layout::index8>();
            break;
        case Layout::rejected:
            break;
    }
}

// Writes the intensities of rows [y0, y1) in stretches of at most `stretch` pixels:
// `place(y, x0)` says where the stretch starting at pixel x0 of row y goes, and `take(bytes, n)`
// is handed the written stretch at once, while it is still in the cache.
template <Layout L, class Place, class Take>
void ScanIntensities(const uint8_t* scan0, std::ptrdiff_t stride, int32_t width, int32_t y0,
                     int32_t y1, std::size_t stretch, Place&& place, Take&& take) {
    constexpr auto pixelSize = static_cast<std::size_t>(PixelSize(L));
    const auto w = static_cast<std::size_t>(width);
    for (int32_t y = y0; y < y1; ++y) {
        const uint8_t* src = scan0 + y * stride;
        for (std::size_t x0 = 0; x0 < w; x0 += stretch) {
            const std::size_t n = std::min(stretch, w - x0);
            uint8_t* out = place(y, x0);
            BrightestBytes<L>(src + x0 * pixelSize, n, out);
            take(static_cast<const uint8_t*>(out), n);
        }
    }
}

// Widens [lowest, highest] to take in `count` bytes. Kept apart from the writing loop so that
// both stay simple enough for the compiler to vectorise.
inline void TakeExtremes(const uint8_t* bytes, std::size_t count, uint8_t& lowest,
                         uint8_t& highest) {
    uint8_t lo = lowest;
    uint8_t hi = highest;
    for (std::size_t x = 0; x < count; ++x) {
        lo = std::min(lo, bytes[x]);
        hi = std::max(hi, bytes[x]);
    }
    lowest = lo;
    highest = hi;
}

// Counts byte values fed to it in pieces of any length. Eight interleaved sub-histograms are
// fed from 64-bit words: neighbouring pixels often share a value, and with one table every
// increment would wait for the previous one to land.
class HistogramCounter {
  public:
    HistogramCounter() { Clear(); }

    void Add(const uint8_t* data, std::size_t count) {
        while (count > 0) {
            if (pending_ == kChunk) {
                Flush();
            }
            const std::size_t n = std::min(count, kChunk - pending_);
            Count(data, n);
            pending_ += n;
            data += n;
            count -= n;
        }
    }

    // Adds what `other` has counted to this counter's totals.
    void Absorb(HistogramCounter& other) {
        other.Flush();
        for (std::size_t v = 0; v < 256; ++v) {
            totals_[v] += other.totals_[v];
        }
    }

    // A count beyond int32 (more than 2^31 bytes of one value) saturates rather than wraps.
    Histogram Result() {
        Flush();
        Histogram histogram(256);
        constexpr auto maxCount = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
        for (std::size_t v = 0; v < 256; ++v) {
            histogram[v] = static_cast<int32_t>(std::min(totals_[v], maxCount));
        }
        return histogram;
    }

  private:
    // The sub-histograms are emptied into the 64-bit totals after at most this many bytes,
    // which keeps their uint32 counters far from overflow however much is counted.
    static constexpr std::size_t kChunk = std::size_t{1} << 30;

    void Count(const uint8_t* data, std::size_t n) {
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            uint64_t w;
            std::memcpy(&w, data + i, 8);
            ++sub_[0][w & 0xFF];
            ++sub_[1][(w >> 8) & 0xFF];
            ++sub_[2][(w >> 16) & 0xFF];
            ++sub_[3][(w >> 24) & 0xFF];
            ++sub_[4][(w >> 32) & 0xFF];
            ++sub_[5][(w >> 40) & 0xFF];
            ++sub_[6][(w >> 48) & 0xFF];
            ++sub_[7][w >> 56];
        }
        for (; i < n; ++i) {
            ++sub_[0][data[i]];
        }
    }

    void Flush() {
        for (std::size_t v = 0; v < 256; ++v) {
            uint64_t sum = 0;
            for (const auto& h : sub_) {
                sum += h[v];
            }
            totals_[v] += sum;
        }
        Clear();
    }

    void Clear() {
        for (auto& h : sub_) {
            h.fill(0);
        }
        pending_ = 0;
    }

    std::array<uint64_t, 256> totals_{};
    std::array<std::array<uint32_t, 256>, 8> sub_;
    std::size_t pending_ = 0;
};

}  // namespace Tq::Application::Engine::Detail
