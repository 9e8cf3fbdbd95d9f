#pragma once

#include <stdexcept>
#include <string>
#include <utility>

#include "libs/common/Failure.h"

namespace Tq::Common {

// The program's own error: a message text, read back unchanged with what() or Message(), and
// the failure it tells of as a value (Why()). Thrown with a text alone, its failure is that
// text. Deliberately not a std::invalid_argument, which the engine treats as a refused argument.
class TqException : public std::runtime_error {
  public:
    explicit TqException(const std::string& message)
        : std::runtime_error(message), failure_(Failure::Text(message)) {}
    explicit TqException(Failure failure)
        : std::runtime_error(EnglishText(failure)), failure_(std::move(failure)) {}
    std::string Message() const { return what(); }
    const Tq::Common::Failure& Why() const { return failure_; }

  private:
    Failure failure_;
};

// The failure of any exception: a TqException's own, else its text.
inline Failure WhyOf(const std::exception& e) {
    if (const auto* own = dynamic_cast<const TqException*>(&e)) {
        return own->Why();
    }
    return Failure::Text(e.what());
}

}  // namespace Tq::Common
