#pragma once

// How one image's work is spread over the cores. Every whole-image pass (the engine's scans and
// curve, the PNG encoder's compression) asks here how many threads it may use, so that a batch
// running several images side by side can keep them from competing for the same cores.

#include <cstdint>
#include <functional>

namespace Tq::Common {

// The cores this process may run on (its affinity mask), at least 1.
int32_t AvailableCores();

// Threads one image may use: AvailableCores() unless set. 0 restores that default. Safe to read
// from any thread; set it before the work starts.
int32_t ThreadsPerImage();
void SetThreadsPerImage(int32_t threads);

// Rows [0, height) cut into `count` contiguous bands of nearly equal size, in order.
struct RowBands {
    int32_t height = 0;
    int32_t count = 1;

    int32_t Begin(int32_t band) const {
        return static_cast<int32_t>(int64_t{height} * band / count);
    }
    int32_t End(int32_t band) const { return Begin(band + 1); }
};

// One band per thread allowed (ThreadsPerImage), but none smaller than kMinBandBytes: starting a
// thread costs about as much as streaming that many bytes, so a small image stays on one thread.
constexpr int64_t kMinBandBytes = int64_t{1} << 20;
RowBands SplitRows(int32_t height, int64_t rowBytes);

// Runs body(band, begin, end) for every band: the first on the calling thread, the others on
// threads of their own (or on the calling thread when the system refuses one). Returns when all
// are done; the first exception thrown by a band is rethrown then.
void RunBands(const RowBands& bands, const std::function<void(int32_t, int32_t, int32_t)>& body);

}  // namespace Tq::Common
