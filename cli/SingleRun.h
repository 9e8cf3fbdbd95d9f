#pragma once

#include "cli/CommandLine.h"

namespace Tq::Application::Cli {

// -o OUT: the one INPUT enhanced into exactly OUT, atomically, or into standard output ("-");
// "-" as INPUT reads standard input. Run through the batch runner as a plan of one item.
// Returns the exit status.
int RunSingle(const BatchOptions& options);

}  // namespace Tq::Application::Cli
