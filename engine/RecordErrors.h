#pragma once

#include <exception>
#include <optional>
#include <string>

#include "libs/common/TqException.h"

namespace Tq::Application::Engine::Detail {

// Runs `body` and returns the failure of any standard error that escapes it, TqException
// included, so that the caller can re-raise it as the cause of its own step. Nothing is
// swallowed: the one refusal the operations pass over (a null image) is checked for by name
// before the body runs. Locks held by the body are RAII guards and are released while the
// error unwinds.
template <class Body>
std::optional<Tq::Common::Failure> RecordErrors(Body&& body) {
    try {
        body();
    } catch (const std::exception& e) {
        return Tq::Common::WhyOf(e);
    }
    return std::nullopt;
}

}  // namespace Tq::Application::Engine::Detail
