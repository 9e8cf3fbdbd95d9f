#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

#include "engine/RecordErrors.h"
#include "libs/common/TqException.h"
#include "libs/raster/Bitmap.h"

namespace {

using Tq::Application::Engine::Detail::RecordErrors;

struct GuardCase {
    std::string name;
    std::function<void()> body;
    std::optional<std::string> recorded;
    // Test names and failure output show the row's name, not its bytes.
    friend void PrintTo(const GuardCase& c, std::ostream* os) { *os << c.name; }
};

class RecordErrorsTest : public ::testing::TestWithParam<GuardCase> {};

// Every standard error is recorded with its message: a refused argument is a fault to report,
// not a reason to return a copy whose bytes were never written.
TEST_P(RecordErrorsTest, RecordsEveryError) {
    const auto recorded = RecordErrors(GetParam().body);
    EXPECT_EQ(recorded ? std::optional(Tq::Common::EnglishText(*recorded)) : std::nullopt,
              GetParam().recorded);
}

// A coded failure comes back as its code, so that the step that records it can wrap it whole.
TEST(RecordErrors, KeepsTheCodeOfAFailure) {
    using Tq::Common::Failure;
    using Tq::Common::Reason;
    const auto recorded = RecordErrors(
        [] { throw Tq::Common::TqException(Failure(Reason::unsupportedPixelFormat)); });
    ASSERT_TRUE(recorded);
    ASSERT_EQ(recorded->parts.size(), 1u);
    EXPECT_EQ(recorded->parts.front().reason, Reason::unsupportedPixelFormat);
}

class DerivedInvalidArgument : public std::invalid_argument {
  public:
    using std::invalid_argument::invalid_argument;
};

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordErrorsTest,
    ::testing::Values(
        GuardCase{"NoError", [] {}, std::nullopt},
        GuardCase{"InvalidArgument", [] { throw std::invalid_argument("bad region"); },
                  "bad region"},
        GuardCase{"DerivedInvalidArgument", [] { throw DerivedInvalidArgument("bad"); }, "bad"},
        GuardCase{"TqException",
                  [] {
                      throw Tq::Common::TqException(
                          "1:The image does not have a supported pixel format.");
                  },
                  "1:The image does not have a supported pixel format."},
        GuardCase{"LockedImage", [] { throw Tq::Raster::BitmapLockedError("already locked"); },
                  "already locked"},
        GuardCase{"OtherLogicError", [] { throw std::out_of_range("index 300"); }, "index 300"},
        GuardCase{"OutOfMemory", [] { throw std::bad_alloc(); },
                  std::string(std::bad_alloc().what())}),
    [](const auto& p) { return p.param.name; });

}  // namespace
