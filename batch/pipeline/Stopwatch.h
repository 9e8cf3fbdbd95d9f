#pragma once

#include <chrono>

namespace Tq::Application {

// Wall time in milliseconds, lap by lap, for the batch's --timings.
class Stopwatch {
  public:
    // Milliseconds since the start or the last lap.
    double Lap() {
        const auto now = std::chrono::steady_clock::now();
        const double ms = std::chrono::duration<double, std::milli>(now - last_).count();
        last_ = now;
        return ms;
    }

  private:
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

}  // namespace Tq::Application
