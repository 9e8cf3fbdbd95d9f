#pragma once

#include "batch/runner/BatchRunner.h"
#include "cli/CommandLine.h"

namespace Tq::Application::Cli {

// Exit statuses of lumora-batch.
inline constexpr int exitAllWritten = 0;
inline constexpr int exitSomeFailed = 1;
inline constexpr int exitUsage = 2;
// A stop by signal exits with 128 + the signal's number, as shells report it: 130 for Ctrl+C
// (SIGINT), 143 for SIGTERM, 129 for SIGHUP, 131 for SIGQUIT.
inline constexpr int exitSignalBase = 128;

// Checks the folders, plans the batch job (listing, skips, clashes), then, unless a dry run,
// enhances every planned input on `options.jobs` workers; reports on stderr (and with --json on
// stdout). Returns the exit status. Installs handlers for SIGINT, SIGTERM, SIGHUP and SIGQUIT
// that stop the run after the files in progress.
int RunBatch(const BatchOptions& options);

// The runner's settings as the options give them, for a folder and for one file alike.
RunSettings RunSettingsOf(const BatchOptions& options);

}  // namespace Tq::Application::Cli
