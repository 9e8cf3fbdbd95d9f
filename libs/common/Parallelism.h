#pragma once

// How one image's work is spread over the cores. Every whole-image pass (the engine's scans and
// curve, the PNG encoder's compression) asks here how many threads it may use, so that a batch
// running several images side by side can keep them from competing for the same cores.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace Tq::Common {

// The cores this process may use, at least 1: its affinity mask, and no more than its control
// groups' CPU quota allows (a container limited to 2 CPUs of a 64-core machine gets 2).
int32_t AvailableCores();

// Cores allowed by the text of a cgroup v2 "cpu.max" file, "QUOTA PERIOD": QUOTA / PERIOD
// rounded up (a quota of 1.5 CPUs runs two threads, each throttled a little), at least 1. 0 for
// "max PERIOD" (no limit) or a text that is not of this form.
int32_t CoresFromCpuMax(std::string_view text);

// The tightest CPU quota, in cores, on the way from this process's control group to the root:
// cgroup v2 "cpu.max", or v1 "cpu.cfs_quota_us" over "cpu.cfs_period_us". 0 when nothing is
// limited or nothing can be read. `cgroupRoot` and `selfCgroup` are where the hierarchy is
// mounted and the process's membership file; tests point them at fake ones.
int32_t CgroupCpuQuota(const std::string& cgroupRoot = "/sys/fs/cgroup",
                       const std::string& selfCgroup = "/proc/self/cgroup");

// Threads one image may use: AvailableCores() unless set. 0 restores that default. Safe to read
// from any thread; set it before the work starts. Returns the setting it replaces (0: the default),
// so that a run can give it back.
int32_t ThreadsPerImage();
int32_t SetThreadsPerImage(int32_t threads);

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
