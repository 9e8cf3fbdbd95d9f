/*
 * Stores the compare key's state, returning false for a repeated press or release.
 */
#include "app/CompareState.h"

namespace Tq::Application {

bool CompareState::SetHeld(bool held) {
    if (held == held_) {
        return false;
    }
    held_ = held;
    return true;
}

}  // namespace Tq::Application
