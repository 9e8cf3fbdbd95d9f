#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

#include "engine/Analysis.h"
#include "engine/ApplyCurve.h"
#include "libs/common/Parallelism.h"
#include "libs/image/Variety.h"

namespace Tq::Application {

// The enhancement of one image run beside its codecs, so that it hides behind them. While the
// decoder works, the histogram is gathered from the rows it has finished; while the encoder
// works, the curve is applied a band ahead of the rows it asks for. With a helper thread that
// work runs on the other core; without one, on the codec's own thread, on rows still in the
// cache. Either way the bytes are those of the analysis and the curve run on the whole image.
// The helper is a task of the image pool; when no pool thread has taken it by the time the
// codec's thread needs it, the codec's thread takes the work back and does it itself.
//
// Call order: construct; load with this as the row listener; Analyse; ApplyAhead; save with this
// as the row gate; Stop (also on every way out, before the image goes).
class OverlappedEnhancement final : public Tq::Image::RowListener, public Tq::Image::RowGate {
  public:
    explicit OverlappedEnhancement(bool helperThread);  // helperThread: ask the pool for one
    ~OverlappedEnhancement();
    OverlappedEnhancement(const OverlappedEnhancement&) = delete;
    OverlappedEnhancement& operator=(const OverlappedEnhancement&) = delete;

    void RowsDecoded(const Bitmap& image, int32_t rows) noexcept override;
    void DecodingEnded() noexcept override;

    // Engine::AnalyseIntensity(bmp, intensityRange), result and errors alike: from the rows
    // counted during the load when they cover the image, else from a scan now.
    Histogram Analyse(const Bitmap& bmp, Range& intensityRange);

    // From now on, applies `curve`, made for bmp, to bmp's rows ahead of AwaitRows.
    void ApplyAhead(Engine::CurveApplication&& curve, const Bitmap& bmp);
    void AwaitRows(int32_t rows) noexcept override;

    // Ends the helper's work (finished or not) and releases the image's lock: after this the
    // image may be freed.
    void Stop() noexcept;

    // Milliseconds spent so far counting rows and applying the curve, on whichever thread ran
    // them, and waited for them by the codec's thread.
    struct Times {
        double analysis = 0;
        double analysisWait = 0;
        double curve = 0;
        double curveWait = 0;
        bool helper = false;
    };
    Times TimesSoFar();

  private:
    void HelperLoop();
    // Under mutex_: true when the helper runs (or will); false once its work is the caller's.
    bool HelperAtWork();
    // Applies the band from row y0 and returns the row after it.
    int32_t ApplyBand(int32_t y0) noexcept;

    // Whether the helper does the work beside the codec's thread: read and changed under mutex_
    // (it turns false when the codec's thread takes the work back).
    bool helper_;
    // Guards every field below but the times: each thread reads and writes them only under it.
    std::mutex mutex_;
    std::condition_variable work_;  // the helper waits here for rows to count or apply
    std::condition_variable done_;  // the codec's thread waits here for the helper
    // Decoding: rows [0, decoded_) are final, [0, counted_) counted.
    std::optional<Engine::BandAnalysis> analysis_;
    int32_t decoded_ = 0;
    int32_t counted_ = 0;
    // Encoding: rows [0, applied_) hold their enhanced bytes.
    std::optional<Engine::CurveApplication> curve_;
    int32_t height_ = 0;
    int32_t bandRows_ = 1;
    int32_t applied_ = 0;
    bool stop_ = false;
    // Nanoseconds, kept as atomic integers so that both threads may add to them unlocked.
    std::atomic<int64_t> analysisNs_{0};
    std::atomic<int64_t> analysisWaitNs_{0};
    std::atomic<int64_t> curveNs_{0};
    std::atomic<int64_t> curveWaitNs_{0};
    std::optional<Tq::Common::ImagePool::Beside> beside_;  // the helper, while helper_
};

}  // namespace Tq::Application
