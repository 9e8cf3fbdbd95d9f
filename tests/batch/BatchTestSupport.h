#pragma once

// Helpers of the batch dialog tests: a gate that a per-file step waits on, waiting with the event
// loop turning, the worker thread seen from outside, and images written as batch inputs.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>

#include "libs/image/Variety.h"
#include "tests/pipeline/TestImages.h"

namespace BatchTest {

namespace fs = std::filesystem;

// Long enough never to cut a healthy run short; it only ends a test that hangs.
constexpr int kPatienceMs = 60000;

// Opened once by one thread, waited for by another.
class Gate {
  public:
    void Open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }
    bool IsOpen() {
        std::lock_guard lock(mutex_);
        return open_;
    }
    // False when the gate stayed shut for the whole patience.
    bool Wait() {
        std::unique_lock lock(mutex_);
        return opened_.wait_for(lock, std::chrono::milliseconds(kPatienceMs),
                                [this] { return open_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

// Turns the event loop until `done` holds; false if it never does.
inline bool WaitUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > kPatienceMs) {
            return false;
        }
        QTest::qWait(5);
    }
    return true;
}

// Whether a thread named as the progress dialog's worker ("Saving...") is alive in this process.
inline bool SavingThreadAlive() {
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name == "Saving...") {
            return true;
        }
    }
    return false;
}

// A noise image of its own per seed, written as PNG (lossless, so outputs can be compared
// exactly with the engine's result).
inline void WriteImage(const fs::path& path, uint32_t seed) {
    Tq::Image::Variety::SaveAsImageFile(path.string(), Tq::Image::ImageFileType::png,
                                        LumoraTest::MakeNoiseImage(seed));
}

// The engine's enhancement of a file as the batch should have written it.
inline Tq::Raster::Bitmap ExpectedOutput(const fs::path& input,
                                         const Tq::Application::EnhanceConfig& config) {
    return LumoraTest::EnhanceByEngine(Tq::Image::Variety::LoadImageFile(input.string()), config);
}

}  // namespace BatchTest
