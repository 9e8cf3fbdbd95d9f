#pragma once

// Runs a piece of a test in a forked child, for what a test cannot check in its own process:
// the peak memory of one call, or what a kill leaves behind.

#include <functional>
#include <string>

namespace Tq::Image::Test {

struct ChildOutcome {
    bool exited = false;  // ended normally, with its report sent
    int signal = 0;       // the signal that ended it, if one did
    std::string report;   // what `body` returned
    long growthKb = 0;    // peak resident memory of the child less its size when it started
};

// Forks; the child runs `body` (an exception becomes the report "exception: <what>") and ends
// without running the parent's destructors. A child still running after `timeoutSeconds` is
// ended by SIGALRM (a generous "does not hang" bound, not a timing).
ChildOutcome RunInChild(const std::function<std::string()>& body, unsigned timeoutSeconds = 120);

}  // namespace Tq::Image::Test
