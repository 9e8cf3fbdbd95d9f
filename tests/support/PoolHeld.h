#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

#include "libs/common/Parallelism.h"

namespace Tq::Test {

// Every thread of the image pool held by tasks that wait until the guard ends: what runs
// meanwhile finds no pool thread free, as under a batch whose other files hold them all.
class PoolHeld {
  public:
    PoolHeld() {
        Tq::Common::ImagePool& pool = Tq::Common::ImagePool::Shared();
        hold_.emplace(pool, pool.Threads(), [this](int32_t) {
            std::unique_lock lock(mutex_);
            ++holding_;
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_; });
        });
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return holding_ == pool.Threads(); });
    }
    ~PoolHeld() {
        {
            const std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
        hold_.reset();
    }
    PoolHeld(const PoolHeld&) = delete;
    PoolHeld& operator=(const PoolHeld&) = delete;

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int32_t holding_ = 0;
    bool released_ = false;
    std::optional<Tq::Common::ImagePool::Beside> hold_;
};

}  // namespace Tq::Test
