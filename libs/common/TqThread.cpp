#include "libs/common/TqThread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <utility>

#include "libs/common/TqException.h"

namespace Tq::Common {

namespace {

// What the yield time governs: the longest single wait of the worker inside WaitStart before it
// looks at its flags again. Every flag change also wakes it at once, so this is only a safety
// net; it never delays a start, a stop or a termination. Below 1 ms counts as 1 ms.
std::chrono::milliseconds WaitSlice(int32_t yieldTime) {
    return std::chrono::milliseconds(std::max<int32_t>(yieldTime, 1));
}

// Linux keeps 15 bytes of a thread name; cut on a character boundary so the name stays UTF-8.
std::string KernelThreadName(const std::string& name) {
    constexpr std::size_t kMaxName = 15;
    if (name.size() <= kMaxName) {
        return name;
    }
    std::size_t end = kMaxName;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) {
        --end;
    }
    return name.substr(0, end);
}

// Nice values of the calling thread for each priority. Raising the priority above normal needs
// a privilege that a desktop program rarely has; then the thread simply stays at normal.
void ApplyPriority(ThreadPriority priority) {
    int nice = 0;
    switch (priority) {
        case ThreadPriority::lowest:
            nice = 10;
            break;
        case ThreadPriority::belowNormal:
            nice = 5;
            break;
        case ThreadPriority::normal:
            return;
        case ThreadPriority::aboveNormal:
            nice = -5;
            break;
        case ThreadPriority::highest:
            nice = -10;
            break;
    }
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    (void)::setpriority(PRIO_PROCESS, tid, nice);
}

}  // namespace

// State shared by the owner, the worker and every callback posted to the window's thread; the
// callbacks hold it by shared_ptr, so it outlives the TqThread if they run after its end.
struct TqThread::Shared {
    TqThreadEventHandler handler;
    std::shared_ptr<IMainThreadPoster> poster;
    std::chrono::milliseconds waitSlice;

    std::mutex mutex;
    std::condition_variable wake;  // Start and TerminateThread
    bool runPending = false;
    bool stopRequested = false;
    bool terminated = false;
    bool error = false;

    // Window thread only: the message of the handler call in progress.
    const std::any* current = nullptr;

    bool Terminated() {
        std::lock_guard lock(mutex);
        return terminated;
    }

    // Runs the handler with `message` current (nullptr: the error report), unless terminated.
    // Nested calls (a handler that runs an event loop) restore the outer message.
    void Deliver(const std::any* message) {
        if (Terminated() || !handler) {
            return;
        }
        const std::any* outer = std::exchange(current, message);
        try {
            handler();
        } catch (...) {
            current = outer;
            throw;
        }
        current = outer;
    }
};

TqThread::TqThread(std::string name, std::function<void()> body, ThreadPriority priority,
                   int32_t yieldTime, TqThreadEventHandler handler,
                   std::shared_ptr<IMainThreadPoster> poster)
    : name_(std::move(name)),
      body_(std::move(body)),
      priority_(priority),
      yieldTime_(yieldTime),
      shared_(std::make_shared<Shared>()) {
    if (!body_) {
        throw std::invalid_argument("TqThread: no body");
    }
    if (!poster) {
        throw std::invalid_argument("TqThread: no poster for the window's thread");
    }
    shared_->handler = std::move(handler);
    shared_->poster = std::move(poster);
    shared_->waitSlice = WaitSlice(yieldTime_);
}

TqThread::~TqThread() {
    if (!thread_.joinable()) {
        return;
    }
    TerminateThread();
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();  // the body destroys its own owner: it cannot wait for itself
    } else {
        thread_.join();  // a unit in progress is finished, never cut short
    }
}

void TqThread::Activate() {
    if (thread_.joinable()) {
        throw TqException("TqThread: already activated");
    }
    thread_ = std::thread(
        [shared = shared_, body = body_, name = KernelThreadName(name_), priority = priority_] {
            (void)::pthread_setname_np(::pthread_self(), name.c_str());
            ApplyPriority(priority);
            try {
                body();
            } catch (...) {
                {
                    std::lock_guard lock(shared->mutex);
                    shared->error = true;
                }
                try {
                    shared->poster->Post([shared] { shared->Deliver(nullptr); });
                } catch (...) {
                    // Nowhere left to report to.
                }
            }
        });
}

void TqThread::Start() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->runPending = true;
        shared_->stopRequested = false;
    }
    shared_->wake.notify_all();
}

void TqThread::Stop() {
    if (!thread_.joinable()) {
        throw TqException("TqThread: Stop before Activate");
    }
    std::lock_guard lock(shared_->mutex);
    shared_->stopRequested = true;
}

void TqThread::TerminateThread() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->terminated = true;
    }
    shared_->wake.notify_all();
}

bool TqThread::WaitStart() {
    std::unique_lock lock(shared_->mutex);
    while (!shared_->terminated && !shared_->runPending) {
        shared_->wake.wait_for(lock, shared_->waitSlice);
    }
    if (shared_->terminated) {
        return false;
    }
    shared_->runPending = false;
    return true;
}

bool TqThread::WaitStop() {
    std::lock_guard lock(shared_->mutex);
    return shared_->stopRequested || shared_->terminated;
}

void TqThread::Complete() {
    // The run ends here; the next WaitStart waits for another Start. Nothing to wait for: the
    // window learns of the end through the body's own messages.
}

void TqThread::InvokeMain(std::any message) {
    if (shared_->Terminated()) {
        return;  // would never be delivered
    }
    shared_->poster->Post(
        [shared = shared_, message = std::move(message)] { shared->Deliver(&message); });
}

const std::any* TqThread::GetMsg() const {
    return shared_->current;
}

bool TqThread::IsError() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->current == nullptr && shared_->error;
}

}  // namespace Tq::Common
