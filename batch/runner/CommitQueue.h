#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "libs/image/Variety.h"

namespace Tq::Application {

// Commits the files handed to it on a thread of its own, in the order given, by calling
// `commit(index, file)` there: the queue knows only indices, never where the items live, so
// nothing it holds can dangle when its owner's containers change. Add waits while `capacity`
// files are waiting, so that only a few files are held open. The thread starts with the first
// file (a run whose steps commit for themselves never makes one); when the system refuses a
// thread, Add commits on the caller's thread instead. Finish, and the destructor, commit the
// rest and join the thread before any member goes.
class CommitQueue {
  public:
    using Commit = std::function<void(std::size_t index, Tq::Image::PendingFile&& file)>;

    CommitQueue(std::size_t capacity, Commit commit);
    ~CommitQueue();
    CommitQueue(const CommitQueue&) = delete;
    CommitQueue& operator=(const CommitQueue&) = delete;

    // Any thread, until Finish.
    void Add(std::size_t index, Tq::Image::PendingFile&& file);
    // The owner's thread, once every Add has returned.
    void Finish();

  private:
    void Loop();

    const Commit commit_;
    const std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::pair<std::size_t, Tq::Image::PendingFile>> waiting_;
    bool started_ = false;    // the first Add has tried to start the thread
    bool finishing_ = false;  // Finish has been called: the thread ends once the queue is empty
    std::thread thread_;
};

}  // namespace Tq::Application
