#pragma once

#include <any>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace Tq::Common {

// The callback that TqThread runs on the window's thread for each message (and once when the
// body ends by an escaping error). It takes nothing and returns nothing; it reads the message
// with TqThread::GetMsg().
using TqThreadEventHandler = std::function<void()>;

// Runs a callback on the thread of a window. The Qt side implements it with a queued
// QMetaObject::invokeMethod; tests may run the callbacks themselves. Post never blocks and
// must keep the order of the posted callbacks. A poster may drop callbacks once its window is
// gone.
class IMainThreadPoster {
  public:
    virtual ~IMainThreadPoster() = default;
    virtual void Post(std::function<void()> callback) = 0;
};

enum class ThreadPriority : int32_t { lowest, belowNormal, normal, aboveNormal, highest };

// A worker thread with the call protocol of the batch:
//
//   window thread                      worker thread (body)
//   ------------------------------     ---------------------------------------------
//   TqThread(...); Activate(); Start()  while (WaitStart()) {          // false: end the body
//                                         InvokeMain(count) ...          // handler runs on the
//   handler: GetMsg() / IsError()         if (WaitStop()) break; ...     //   window thread
//   Stop()                                Complete();
//   TerminateThread()                   }
//
// Messages reach the handler in the order sent. After TerminateThread() (always called on the
// window thread) no handler call follows, even for messages already posted. TerminateThread does
// not wait; the destructor waits for the body to return, so a file in progress is never cut
// short. A body that ends by an escaping exception is reported once as a handler call in which
// GetMsg() has no value and IsError() is true.
//
// Details of this implementation:
// - The constructor throws std::invalid_argument for an empty body or a null poster. A null
//   handler is allowed (messages are then dropped).
// - Activate starts the thread, named after `name` (cut to the 15 bytes Linux keeps) at the
//   given priority as a nice value, best effort (raising it usually needs a privilege; a refusal
//   is ignored). A second Activate throws TqException.
// - Start may come before Activate or during a run; either way the next WaitStart returns true.
//   Start clears the stop request of the previous run.
// - Stop only sets the request and never waits, so it is safe inside the handler; it throws
//   TqException if the thread was never activated.
// - TerminateThread wakes a waiting WaitStart (which returns false) and makes WaitStop true; it
//   does not wait. The destructor terminates and joins (unless called on the worker itself).
// - The yield time (milliseconds) is the longest single wait of WaitStart before it rechecks
//   its flags: a safety net only, since Start and TerminateThread wake it at once.
// - Complete ends the run and needs no waiting; the window learns of it from the messages.
// - The state shared with posted callbacks lives as long as the last of them, so a callback
//   that runs after the TqThread is gone finds it terminated and does nothing.
class TqThread {
  public:
    TqThread(std::string name, std::function<void()> body, ThreadPriority priority,
             int32_t yieldTime, TqThreadEventHandler handler,
             std::shared_ptr<IMainThreadPoster> poster);
    ~TqThread();

    TqThread(const TqThread&) = delete;
    TqThread& operator=(const TqThread&) = delete;

    // Window thread.
    void Activate();
    void Start();
    void Stop();
    void TerminateThread();

    // Worker thread.
    bool WaitStart();
    bool WaitStop();
    void Complete();
    void InvokeMain(std::any message);

    // Window thread, inside the handler.
    const std::any* GetMsg() const;
    bool IsError() const;

    const std::string& Name() const { return name_; }
    int32_t YieldTime() const { return yieldTime_; }
    ThreadPriority Priority() const { return priority_; }

  private:
    struct Shared;

    std::string name_;
    std::function<void()> body_;
    ThreadPriority priority_;
    int32_t yieldTime_;
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

}  // namespace Tq::Common
