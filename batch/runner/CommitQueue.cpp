/*
 * Passes files from several producers to one consumer thread through a bounded deque. One mutex
 * and one condition variable serve both directions: Add waits there for room, Loop for a file or
 * the finish.
 */
#include "batch/runner/CommitQueue.h"

#include <algorithm>
#include <system_error>

namespace Tq::Application {

CommitQueue::CommitQueue(std::size_t capacity, Commit commit)
    : commit_(std::move(commit)), capacity_(std::max<std::size_t>(capacity, 1)) {}

CommitQueue::~CommitQueue() {
    // The thread reads the members: it is joined here, whatever their order.
    Finish();
}

void CommitQueue::Add(std::size_t index, Tq::Image::PendingFile&& file) {
    std::unique_lock lock(mutex_);
    if (!started_) {
        started_ = true;
        try {
            thread_ = std::thread([this] { Loop(); });
        } catch (const std::system_error&) {
            // No thread to be had: commits happen on the callers' threads.
        }
    }
    if (!thread_.joinable()) {
        lock.unlock();
        commit_(index, std::move(file));
        return;
    }
    changed_.wait(lock, [this] { return waiting_.size() < capacity_; });
    waiting_.emplace_back(index, std::move(file));
    lock.unlock();
    // Blocked producers wait on this variable too, so waking just one waiter could miss Loop.
    changed_.notify_all();
}

void CommitQueue::Finish() {
    {
        const std::lock_guard lock(mutex_);
        finishing_ = true;
    }
    changed_.notify_all();
    // False when the destructor calls again after Finish, or when no thread ever started.
    if (thread_.joinable()) {
        thread_.join();
    }
}

void CommitQueue::Loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return finishing_ || !waiting_.empty(); });
        // Empty here implies finishing_, so files still queued at Finish are committed first.
        if (waiting_.empty()) {
            return;
        }
        auto [index, file] = std::move(waiting_.front());
        waiting_.pop_front();
        // The slot frees before the commit: with capacity 2, two files can wait while a third
        // commits.
        lock.unlock();
        changed_.notify_all();
        commit_(index, std::move(file));
        lock.lock();
    }
}

}  // namespace Tq::Application
