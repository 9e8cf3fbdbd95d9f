#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "engine/ToneEngine.h"

namespace Tq::Application {

Histogram ToneEngine::MakeHistogram(std::span<const uint8_t> intensityImage) {
    // Eight interleaved sub-histograms fed from 64-bit words: neighbouring pixels often share a
    // value, and with one table every increment would wait for the previous one to land.
    std::array<uint64_t, 256> totals{};
    std::array<std::array<uint32_t, 256>, 8> sub;
    // Each sub-histogram sees at most an eighth of a chunk, which keeps its uint32 counters far
    // from overflow however long the array is.
    constexpr std::size_t chunk = std::size_t{1} << 30;

    const uint8_t* data = intensityImage.data();
    std::size_t remaining = intensityImage.size();
    while (remaining > 0) {
        const std::size_t n = std::min(remaining, chunk);
        for (auto& h : sub) {
            h.fill(0);
        }
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            uint64_t w;
            std::memcpy(&w, data + i, 8);
            ++sub[0][w & 0xFF];
            ++sub[1][(w >> 8) & 0xFF];
            ++sub[2][(w >> 16) & 0xFF];
            ++sub[3][(w >> 24) & 0xFF];
            ++sub[4][(w >> 32) & 0xFF];
            ++sub[5][(w >> 40) & 0xFF];
            ++sub[6][(w >> 48) & 0xFF];
            ++sub[7][w >> 56];
        }
        for (; i < n; ++i) {
            ++sub[0][data[i]];
        }
        for (std::size_t v = 0; v < 256; ++v) {
            uint64_t sum = 0;
            for (const auto& h : sub) {
                sum += h[v];
            }
            totals[v] += sum;
        }
        data += n;
        remaining -= n;
    }

    // A count beyond int32 (an array of more than 2^31 bytes) saturates rather than wraps.
    Histogram histogram(256);
    constexpr auto maxCount = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
    for (std::size_t v = 0; v < 256; ++v) {
        histogram[v] = static_cast<int32_t>(std::min(totals[v], maxCount));
    }
    return histogram;
}

}  // namespace Tq::Application
