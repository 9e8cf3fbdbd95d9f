#pragma once

#include <exception>
#include <optional>
#include <string>

namespace Tq::Application::Engine::Detail {

// Runs `body` and returns the message of any standard error that escapes it, TqException
// included, so that the caller can re-raise it behind its own coded prefix. Nothing is
// swallowed: the one refusal the operations pass over (a null image) is checked for by name
// before the body runs. Locks held by the body are RAII guards and are released while the
// error unwinds.
template <class Body>
std::optional<std::string> RecordErrors(Body&& body) {
    try {
        body();
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

}  // namespace Tq::Application::Engine::Detail
