#include "batch/pipeline/OverlappedEnhancement.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace Tq::Application {

namespace {

// The curve runs ahead of the encoder in bands of about this many bytes: small enough that the
// encoder's first wait is short and a band is still in the cache when it is read.
constexpr int64_t kBandBytes = 128 * 1024;

// Adds the nanoseconds from construction to destruction to `total`. The totals are only
// reported (--timings), never waited on, so they are atomics outside the lock.
class Timed {
  public:
    explicit Timed(std::atomic<int64_t>& total) : total_(total) {}
    ~Timed() {
        total_ += std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now() - start_)
                      .count();
    }
    Timed(const Timed&) = delete;
    Timed& operator=(const Timed&) = delete;

  private:
    std::atomic<int64_t>& total_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace

OverlappedEnhancement::Times OverlappedEnhancement::TimesSoFar() {
    const auto ms = [](const std::atomic<int64_t>& ns) { return static_cast<double>(ns) / 1e6; };
    bool helper = false;
    {
        const std::lock_guard lock(mutex_);
        helper = helper_;
    }
    return {ms(analysisNs_), ms(analysisWaitNs_), ms(curveNs_), ms(curveWaitNs_), helper};
}

OverlappedEnhancement::OverlappedEnhancement(bool helperThread) : helper_(helperThread) {
    if (helper_) {
        beside_.emplace(Tq::Common::ImagePool::Shared(), 1, [this](int32_t) { HelperLoop(); });
    }
}

bool OverlappedEnhancement::HelperAtWork() {
    if (helper_ && beside_->ClaimIfNoneStarted()) {
        helper_ = false;  // no pool thread came for it: the work is the codec thread's from now
    }
    return helper_;
}

OverlappedEnhancement::~OverlappedEnhancement() {
    Stop();
}

void OverlappedEnhancement::Stop() noexcept {
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    work_.notify_all();
    if (beside_) {
        beside_->Finish();
    }
    curve_.reset();
}

void OverlappedEnhancement::RowsDecoded(const Bitmap& image, int32_t rows) noexcept {
    std::unique_lock lock(mutex_);
    if (!analysis_) {
        analysis_.emplace(image);
    }
    if (rows <= decoded_) {
        return;
    }
    if (!HelperAtWork()) {
        const Timed timed(analysisNs_);
        analysis_->AddRows(counted_, rows);
        decoded_ = counted_ = rows;
        return;
    }
    decoded_ = rows;
    lock.unlock();
    work_.notify_one();
}

void OverlappedEnhancement::DecodingEnded() noexcept {
    // The decoder may free its image after this: wait until the helper has let go of its rows.
    const Timed timed(analysisWaitNs_);
    std::unique_lock lock(mutex_);
    if (!HelperAtWork()) {
        if (analysis_ && counted_ < decoded_) {
            analysis_->AddRows(counted_, decoded_);
            counted_ = decoded_;
        }
        return;
    }
    done_.wait(lock, [this] { return counted_ == decoded_ || stop_; });
}

Histogram OverlappedEnhancement::Analyse(const Bitmap& bmp, Range& intensityRange) {
    const std::lock_guard lock(mutex_);
    const Timed timed(analysisNs_);
    if (analysis_) {
        return analysis_->Result(bmp, intensityRange);
    }
    return Engine::AnalyseIntensity(bmp, intensityRange);
}

void OverlappedEnhancement::ApplyAhead(Engine::CurveApplication&& curve, const Bitmap& bmp) {
    {
        const std::lock_guard lock(mutex_);
        curve_.emplace(std::move(curve));
        height_ = bmp.IsNull() ? 0 : bmp.Height();
        bandRows_ = static_cast<int32_t>(std::clamp<int64_t>(
            kBandBytes / std::max<int64_t>(bmp.Stride(), 1), 1, std::max(height_, 1)));
    }
    work_.notify_one();
}

int32_t OverlappedEnhancement::ApplyBand(int32_t y0) noexcept {
    // curve_, height_ and bandRows_ stay as ApplyAhead set them until Stop.
    const Timed timed(curveNs_);
    const int32_t y1 = std::min(height_, y0 + bandRows_);
    curve_->ApplyRows(y0, y1);
    return y1;
}

void OverlappedEnhancement::AwaitRows(int32_t rows) noexcept {
    std::unique_lock lock(mutex_);
    const int32_t wanted = std::min(rows, height_);
    if (applied_ >= wanted) {
        return;
    }
    if (!HelperAtWork()) {
        // No other thread: the codec's own applies the bands it needs, on rows still in the cache.
        while (applied_ < wanted) {
            applied_ = ApplyBand(applied_);
        }
        return;
    }
    const Timed timed(curveWaitNs_);
    done_.wait(lock, [&] { return applied_ >= wanted || stop_; });
}

void OverlappedEnhancement::HelperLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] {
            return stop_ || counted_ < decoded_ || (curve_ && applied_ < height_);
        });
        if (stop_) {
            return;
        }
        if (counted_ < decoded_) {
            const int32_t y0 = counted_;
            const int32_t y1 = decoded_;
            lock.unlock();
            {
                const Timed timed(analysisNs_);
                analysis_->AddRows(y0, y1);
            }
            lock.lock();
            counted_ = y1;
        } else {
            // The curve, one band at a time, telling the encoder after each.
            const int32_t y0 = applied_;
            lock.unlock();
            const int32_t y1 = ApplyBand(y0);
            lock.lock();
            applied_ = y1;
        }
        done_.notify_all();
    }
}

}  // namespace Tq::Application
