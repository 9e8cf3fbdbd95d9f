#pragma once

#include <cstdint>

#include "libs/common/Parallelism.h"

namespace Tq::Test {

// Sets the threads one image may use for the life of the guard, then restores the default.
class ThreadsPerImage {
  public:
    explicit ThreadsPerImage(int32_t threads) { Tq::Common::SetThreadsPerImage(threads); }
    ~ThreadsPerImage() { Tq::Common::SetThreadsPerImage(0); }
    ThreadsPerImage(const ThreadsPerImage&) = delete;
    ThreadsPerImage& operator=(const ThreadsPerImage&) = delete;
};

}  // namespace Tq::Test
