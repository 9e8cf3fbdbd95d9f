#pragma once

// Stops by signal: SIGINT, SIGTERM, SIGHUP and SIGQUIT end a run after the files in progress,
// one note on stderr saying so (none with --quiet).

namespace Tq::Application::Cli {

void InstallStopHandlers(bool quiet);
// A stop was asked for; read by the runner before each file.
bool StopRequested();
// The signal that asked for the stop, 0 while none has.
int StopSignal();

}  // namespace Tq::Application::Cli
