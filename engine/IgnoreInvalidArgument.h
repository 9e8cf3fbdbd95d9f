#pragma once

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

namespace Tq::Application::Engine::Detail {

// Runs `body` and sorts what escapes it: an invalid-argument error (a refused lock request,
// for instance) is dropped, and the caller carries on as if the body had ended normally; any
// other standard error, TqException included, is returned as its message so that the caller
// can re-raise it behind its own coded prefix. Locks held by the body are RAII guards and are
// released while the error unwinds.
template <class Body>
std::optional<std::string> RunIgnoringInvalidArgument(Body&& body) {
    try {
        body();
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

}  // namespace Tq::Application::Engine::Detail
