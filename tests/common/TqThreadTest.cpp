#include "libs/common/TqThread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <any>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "libs/common/TqException.h"

namespace Tq::Common {
namespace {

// How long a test waits for something that should happen at once before it reports a failure
// instead of hanging. Never used to let time pass.
constexpr auto kPatience = std::chrono::seconds(20);

// Stands in for the window's event loop: Post queues from any thread, the test thread runs the
// callbacks.
class TestPoster : public IMainThreadPoster {
  public:
    void Post(std::function<void()> callback) override {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(callback));
        }
        posted_.notify_all();
    }

    // Runs callbacks as they come until done() holds; false if none comes for kPatience.
    bool RunUntil(const std::function<bool()>& done) {
        while (!done()) {
            std::function<void()> callback;
            {
                std::unique_lock lock(mutex_);
                if (!posted_.wait_for(lock, kPatience, [this] { return !queue_.empty(); })) {
                    return false;
                }
                callback = std::move(queue_.front());
                queue_.pop_front();
            }
            callback();
        }
        return true;
    }

    // Runs whatever is queued now.
    void RunPending() {
        for (;;) {
            std::function<void()> callback;
            {
                std::lock_guard lock(mutex_);
                if (queue_.empty()) {
                    return;
                }
                callback = std::move(queue_.front());
                queue_.pop_front();
            }
            callback();
        }
    }

  private:
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> queue_;
};

// A one-shot event between threads.
class Signal {
  public:
    void Set() {
        std::lock_guard lock(mutex_);
        set_ = true;
        changed_.notify_all();
    }
    bool Wait() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kPatience, [this] { return set_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool set_ = false;
};

// Permits handed from one thread to another, one per unit of work.
class Permits {
  public:
    void Release() {
        std::lock_guard lock(mutex_);
        ++count_;
        changed_.notify_all();
    }
    bool Acquire() {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, kPatience, [this] { return count_ > 0; })) {
            return false;
        }
        --count_;
        return true;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

class TqThreadTest : public ::testing::Test {
  protected:
    // The body gets the thread it runs on. The handler records every call: the message (an
    // empty std::any for a call without one) and IsError() as seen inside the handler.
    void Make(std::function<void(TqThread&)> body, std::string name = "worker",
              ThreadPriority priority = ThreadPriority::normal) {
        thread_ = std::make_unique<TqThread>(
            std::move(name), [this, body = std::move(body)] { body(*self_); }, priority, 50,
            [this] { OnHandler(); }, poster_);
        self_ = thread_.get();
    }

    void OnHandler() {
        const std::any* message = self_->GetMsg();
        calls_.push_back(message != nullptr ? *message : std::any());
        errorFlags_.push_back(self_->IsError());
        if (onMessage_ && message != nullptr) {
            onMessage_(*message);
        }
    }

    std::vector<int> Ints() const {
        std::vector<int> ints;
        for (const auto& m : calls_) {
            ints.push_back(m.has_value() ? std::any_cast<int>(m) : INT32_MIN);
        }
        return ints;
    }

    bool RunUntilCalls(std::size_t n) {
        return poster_->RunUntil([&] { return calls_.size() >= n; });
    }

    std::shared_ptr<TestPoster> poster_ = std::make_shared<TestPoster>();
    std::vector<std::any> calls_;
    std::vector<bool> errorFlags_;
    std::function<void(const std::any&)> onMessage_;
    // What bodies share with the test. Members declared before thread_, so that the body is
    // joined before any of them goes, even when a failed assertion leaves the test early.
    Signal signal_, secondSignal_;
    Permits permits_, handled_;
    std::atomic<int> number_ = -100;
    std::atomic<bool> flag_ = false, secondFlag_ = false;
    std::unique_ptr<TqThread> thread_;
    TqThread* self_ = nullptr;
};

TEST_F(TqThreadTest, MessagesReachTheHandlerInOrder) {
    Make([](TqThread& t) {
        while (t.WaitStart()) {
            for (int i = 0; i < 500; ++i) {
                t.InvokeMain(i);
            }
            t.Complete();
        }
    });
    EXPECT_EQ(thread_->GetMsg(), nullptr);
    thread_->Activate();
    thread_->Start();
    ASSERT_TRUE(RunUntilCalls(500));
    std::vector<int> expected(500);
    for (int i = 0; i < 500; ++i) {
        expected[i] = i;
    }
    EXPECT_EQ(Ints(), expected);
    EXPECT_EQ(errorFlags_, std::vector<bool>(500, false));
    EXPECT_EQ(thread_->GetMsg(), nullptr);  // only current inside the handler
    thread_.reset();                        // terminates the waiting body and joins it
}

// The body checks WaitStop between units; a stop requested during unit 2 ends the run after it.
TEST_F(TqThreadTest, StopEndsTheRunBetweenUnits) {
    Make([this](TqThread& t) {
        while (t.WaitStart()) {
            for (int unit = 0;; ++unit) {
                if (!permits_.Acquire() || t.WaitStop()) {
                    break;
                }
                t.InvokeMain(unit);
            }
            t.InvokeMain(-1);  // the run has ended
            t.Complete();
        }
    });
    thread_->Activate();
    thread_->Start();
    for (std::size_t unit = 0; unit < 3; ++unit) {
        permits_.Release();
        ASSERT_TRUE(RunUntilCalls(unit + 1));
    }
    thread_->Stop();
    permits_.Release();
    ASSERT_TRUE(RunUntilCalls(4));
    EXPECT_EQ(Ints(), (std::vector<int>{0, 1, 2, -1}));
}

// The window stops the batch from inside the handler of a message while the worker sits between
// posting it and calling Complete: neither side may wait for the other.
TEST_F(TqThreadTest, StopFromInsideTheHandlerDoesNotDeadlock) {
    Make([&](TqThread& t) {
        while (t.WaitStart()) {
            for (int unit = 0; unit < 10; ++unit) {
                t.InvokeMain(unit);
                if (!handled_.Acquire()) {
                    return;
                }
                if (t.WaitStop()) {
                    number_ = unit;
                    break;
                }
            }
            t.Complete();
            t.InvokeMain(-1);
        }
    });
    onMessage_ = [&](const std::any& message) {
        const int unit = std::any_cast<int>(message);
        if (unit == 2) {
            self_->Stop();
        }
        if (unit >= 0) {
            handled_.Release();
        }
    };
    thread_->Activate();
    thread_->Start();
    ASSERT_TRUE(RunUntilCalls(4));
    EXPECT_EQ(Ints(), (std::vector<int>{0, 1, 2, -1}));
    EXPECT_EQ(number_.load(), 2);
}

TEST_F(TqThreadTest, TerminateWakesWaitStartAndEndsTheBody) {
    flag_ = true;  // WaitStart's result
    Make([&](TqThread& t) {
        flag_ = t.WaitStart();
        secondFlag_ = t.WaitStop();
        signal_.Set();
    });
    thread_->Activate();
    thread_->TerminateThread();  // never started: the body waits in WaitStart
    ASSERT_TRUE(signal_.Wait());
    EXPECT_FALSE(flag_.load());
    EXPECT_TRUE(secondFlag_.load());
}

TEST_F(TqThreadTest, TerminateDuringARunMakesWaitStopTrue) {
    Make([&](TqThread& t) {
        while (t.WaitStart()) {
            signal_.Set();
            while (!t.WaitStop()) {
                ++number_;
                std::this_thread::yield();
            }
            t.Complete();
        }
    });
    thread_->Activate();
    thread_->Start();
    ASSERT_TRUE(signal_.Wait());
    thread_->TerminateThread();
    thread_.reset();  // returns only because WaitStop turned true and WaitStart false
}

TEST_F(TqThreadTest, NoHandlerCallAfterTerminateEvenForQueuedMessages) {
    Make([&](TqThread& t) {
        if (t.WaitStart()) {
            for (int i = 0; i < 5; ++i) {
                t.InvokeMain(i);
            }
            t.Complete();
            signal_.Set();
            (void)t.WaitStart();  // until terminated
            t.InvokeMain(99);
        }
        secondSignal_.Set();
    });
    thread_->Activate();
    thread_->Start();
    ASSERT_TRUE(signal_.Wait());
    thread_->TerminateThread();
    ASSERT_TRUE(secondSignal_.Wait());
    poster_->RunPending();
    EXPECT_TRUE(calls_.empty());
}

// Callbacks that run after their thread object is gone find it terminated and do nothing.
TEST_F(TqThreadTest, CallbacksOutliveTheThreadObjectHarmlessly) {
    Make([](TqThread& t) {
        if (t.WaitStart()) {
            t.InvokeMain(1);
            t.InvokeMain(2);
        }
    });
    thread_->Activate();
    thread_->Start();
    thread_.reset();
    self_ = nullptr;
    poster_->RunPending();
    EXPECT_TRUE(calls_.empty());
}

TEST_F(TqThreadTest, EscapingErrorIsReportedOnceThroughIsError) {
    const std::vector<std::function<void()>> throwers = {
        [] { throw std::runtime_error("broken"); },
        [] { throw TqException("7:failure"); },
        [] { throw std::invalid_argument("bad"); },
        [] { throw 42; },
    };
    for (std::size_t k = 0; k < throwers.size(); ++k) {
        SCOPED_TRACE(k);
        calls_.clear();
        errorFlags_.clear();
        Make([thrower = throwers[k]](TqThread& t) {
            if (t.WaitStart()) {
                t.InvokeMain(5);
                thrower();
            }
        });
        thread_->Activate();
        thread_->Start();
        ASSERT_TRUE(RunUntilCalls(2));
        thread_.reset();  // joined: nothing more can be posted
        poster_->RunPending();
        ASSERT_EQ(calls_.size(), 2u);
        EXPECT_EQ(std::any_cast<int>(calls_[0]), 5);
        EXPECT_FALSE(errorFlags_[0]);
        EXPECT_FALSE(calls_[1].has_value());  // GetMsg() was nullptr
        EXPECT_TRUE(errorFlags_[1]);
    }
}

// The destructor waits for the body, so a unit in progress is finished, not cut short.
TEST_F(TqThreadTest, DestructorJoinsAfterTheUnitInProgress) {
    Make([&](TqThread& t) {
        while (t.WaitStart()) {
            signal_.Set();
            (void)permits_.Acquire();
            flag_ = true;
            if (t.WaitStop()) {
                break;
            }
            t.Complete();
        }
        secondFlag_ = true;
    });
    thread_->Activate();
    thread_->Start();
    ASSERT_TRUE(signal_.Wait());
    std::thread opener([this] { permits_.Release(); });
    thread_.reset();
    EXPECT_TRUE(flag_.load());
    EXPECT_TRUE(secondFlag_.load());
    opener.join();
}

TEST_F(TqThreadTest, StartAfterCompleteRunsASecondPassWithTheStopCleared) {
    Make([this](TqThread& t) {
        while (t.WaitStart()) {
            if (!permits_.Acquire()) {
                return;
            }
            t.InvokeMain(t.WaitStop() ? 1 : 0);
            t.Complete();
        }
    });
    thread_->Activate();
    thread_->Start();
    thread_->Stop();
    permits_.Release();
    ASSERT_TRUE(RunUntilCalls(1));
    thread_->Start();
    permits_.Release();
    ASSERT_TRUE(RunUntilCalls(2));
    EXPECT_EQ(Ints(), (std::vector<int>{1, 0}));
}

TEST_F(TqThreadTest, StartBeforeActivateIsKept) {
    Make([](TqThread& t) {
        if (t.WaitStart()) {
            t.InvokeMain(7);
        }
    });
    thread_->Start();
    thread_->Activate();
    ASSERT_TRUE(RunUntilCalls(1));
    EXPECT_EQ(Ints(), std::vector<int>{7});
}

TEST_F(TqThreadTest, MisuseIsReportedClearly) {
    Make([](TqThread& t) { (void)t.WaitStart(); });
    EXPECT_THROW(thread_->Stop(), TqException);
    thread_->Activate();
    EXPECT_THROW(thread_->Activate(), TqException);
    EXPECT_NO_THROW(thread_->Stop());

    const auto handler = [] {};
    EXPECT_THROW(TqThread(
                     "x", [] {}, ThreadPriority::normal, 10, handler, nullptr),
                 std::invalid_argument);
    EXPECT_THROW(TqThread("x", nullptr, ThreadPriority::normal, 10, handler, poster_),
                 std::invalid_argument);
    // Never activated: destroyed without waiting for anything.
    const TqThread idle(
        "idle", [] {}, ThreadPriority::normal, 0, handler, poster_);
    EXPECT_EQ(idle.Name(), "idle");
    EXPECT_EQ(idle.YieldTime(), 0);
}

std::string CurrentThreadName() {
    char name[64] = {};
    (void)pthread_getname_np(pthread_self(), name, sizeof(name));
    return name;
}

TEST_F(TqThreadTest, ThreadIsNamedWithinTheKernelLimit) {
    struct Case {
        std::string name, expected;
    };
    const Case cases[] = {
        {"Saving...", "Saving..."},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGHIJKLMNO"},
        // Fifteen bytes would split the eighth two-byte letter: it is left out whole.
        {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9",
         "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"},
    };
    for (const auto& c : cases) {
        calls_.clear();
        Make(
            [](TqThread& t) {
                if (t.WaitStart()) {
                    t.InvokeMain(CurrentThreadName());
                }
            },
            c.name);
        thread_->Activate();
        thread_->Start();
        ASSERT_TRUE(RunUntilCalls(1));
        EXPECT_EQ(std::any_cast<std::string>(calls_[0]), c.expected);
        thread_.reset();
    }
}

TEST_F(TqThreadTest, LowestPriorityLowersTheWorkerOnly) {
    Make(
        [](TqThread& t) {
            if (t.WaitStart()) {
                errno = 0;
                t.InvokeMain(getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid))));
            }
        },
        "low", ThreadPriority::lowest);
    const int before = getpriority(PRIO_PROCESS, 0);
    thread_->Activate();
    thread_->Start();
    ASSERT_TRUE(RunUntilCalls(1));
    const int workerNice = std::any_cast<int>(calls_[0]);
    EXPECT_GE(workerNice, before);
    if (before < 10) {
        EXPECT_EQ(workerNice, 10);
    }
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), before);
}

}  // namespace
}  // namespace Tq::Common
