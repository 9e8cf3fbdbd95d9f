#pragma once

#include "cli/CommandLine.h"

namespace Tq::Application::Cli {

// Exit statuses of lumora-batch.
inline constexpr int exitAllWritten = 0;
inline constexpr int exitSomeFailed = 1;
inline constexpr int exitUsage = 2;
// A stop by signal exits with 128 + the signal's number, as shells report it: 130 for Ctrl+C
// (SIGINT), 143 for SIGTERM.
inline constexpr int exitSignalBase = 128;

// Checks the folders, lists INDIR, enhances every listed file on `options.jobs` workers and
// reports on stderr. Returns the exit status. Installs handlers for SIGINT and SIGTERM that stop
// the run after the files in progress.
int RunBatch(const BatchOptions& options);

}  // namespace Tq::Application::Cli
