#pragma once

#include <stdexcept>
#include <string>

namespace Tq::Common {

// The program's own error: a message text, read back unchanged with what() or Message().
// Deliberately not a std::invalid_argument, which the engine treats as a refused argument.
class TqException : public std::runtime_error {
  public:
    explicit TqException(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

}  // namespace Tq::Common
