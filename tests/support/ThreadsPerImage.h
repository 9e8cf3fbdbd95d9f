#pragma once

#include <cstdint>

#include "libs/common/Parallelism.h"

namespace Tq::Test {

// The threads one image may use on the calling thread for the life of the guard, as a runner
// gives them to a file.
class ThreadsPerImage {
  public:
    explicit ThreadsPerImage(int32_t threads) : share_(threads), use_(share_) {}

  private:
    Tq::Common::ImageShare share_;
    Tq::Common::UseShare use_;
};

}  // namespace Tq::Test
