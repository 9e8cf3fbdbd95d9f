#pragma once

// How one image's work is spread over the cores. Every whole-image pass (the engine's scans and
// curve, the PNG encoder's compression) asks here how many threads it may use, so that a batch
// running several images side by side can keep them from competing for the same cores.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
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

// The threads one image may use, as whoever runs the image decides (the batch runner, for each
// file: the cores left over by the files beside it). A share is owned by that runner; the work of
// an image reads it at the start of every pass, on the thread that runs the image.
class ImageShare {
  public:
    // 0: AvailableCores().
    explicit ImageShare(int32_t threads = 0) { Set(threads); }
    ImageShare(const ImageShare&) = delete;
    ImageShare& operator=(const ImageShare&) = delete;

    // May be called from any thread while the image runs: its next pass takes the new count.
    void Set(int32_t threads);
    int32_t Threads() const { return threads_.load(std::memory_order_relaxed); }

  private:
    std::atomic<int32_t> threads_{1};
};

// Makes `share` the calling thread's for the life of the guard (the one before comes back after).
class UseShare {
  public:
    explicit UseShare(const ImageShare& share);
    ~UseShare();
    UseShare(const UseShare&) = delete;
    UseShare& operator=(const UseShare&) = delete;

  private:
    const ImageShare* previous_;
};

// Threads the image on the calling thread may use: its share, else AvailableCores() (the
// window's previews, a test).
int32_t ThreadsPerImage();

// The threads that run the parallel part of every image's work (bands, deflate pieces, libjxl's
// tasks, the analysis and curve beside the codecs): one pool for the process, started on first
// use with one thread per core, living as long as the process. The caller always takes part and
// can do every part of the work alone, so nothing waits for a pool thread that is busy: a busy
// pool only means less of the work runs beside the caller.
class ImagePool {
  public:
    static ImagePool& Shared();
    // How many threads the pool holds (at least 1 unless the system refused every one).
    int32_t Threads() const;

    // Runs task(index, slot) for every index in [0, count), each once: on the calling thread and
    // on at most threads - 1 of the pool's. `slot` tells the participants apart: 0 for the
    // caller, below `threads` for all. Returns when all are done; the first exception thrown
    // is rethrown then (the other indices still run).
    void Run(int32_t count, int32_t threads,
             const std::function<void(int32_t index, int32_t slot)>& task);

    // Tasks that run on the pool's threads beside the caller, each task(slot) with its own slot
    // from 1 to `tickets`, as threads come free. A task must not throw. Those not started when
    // Finish (or the destructor) comes never start; Finish waits for those that did.
    class Beside {
      public:
        Beside(ImagePool& pool, int32_t tickets, std::function<void(int32_t slot)> task);
        ~Beside() { Finish(); }
        Beside(const Beside&) = delete;
        Beside& operator=(const Beside&) = delete;

        // True when no task had started: then none ever will, and the caller does the work.
        bool ClaimIfNoneStarted();
        void Finish();

        struct State;

      private:
        std::shared_ptr<State> state_;
    };

    struct Detail;

  private:
    ImagePool();
    Detail* detail_;
};

// Rows [0, height) cut into `count` contiguous bands of nearly equal size, in order.
struct RowBands {
    int32_t height = 0;
    int32_t count = 1;

    int32_t Begin(int32_t band) const {
        return static_cast<int32_t>(int64_t{height} * band / count);
    }
    int32_t End(int32_t band) const { return Begin(band + 1); }
};

// One band per thread allowed (ThreadsPerImage), but none smaller than kMinBandBytes: handing a
// band to another thread costs about as much as streaming that many bytes, so a small image
// stays on one thread.
constexpr int64_t kMinBandBytes = int64_t{1} << 20;
RowBands SplitRows(int32_t height, int64_t rowBytes);

// Runs body(band, begin, end) for every band, on the calling thread and the pool's
// (ImagePool::Run). Returns when all are done; the first exception thrown by a band is rethrown
// then.
void RunBands(const RowBands& bands, const std::function<void(int32_t, int32_t, int32_t)>& body);

}  // namespace Tq::Common
