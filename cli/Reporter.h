#pragma once

// What lumora-batch shows of a run: its lines on stderr (notes, failures, progress, summary),
// the plan before it, the --dry-run lines and the --json objects.

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "batch/pipeline/BatchJob.h"
#include "cli/CommandLine.h"

namespace Tq::Application::Cli {

using Clock = std::chrono::steady_clock;

// One line on stderr, "lumora-batch: MESSAGE", control characters escaped.
void PrintError(const std::string& message);

// All output during a run goes through here, so that lines never interleave and the progress
// bar is redrawn below a failure line. JSON objects come out in the order of the plan's items:
// one that finishes early waits for those before it.
class Reporter {
  public:
    Reporter(const BatchOptions& options, bool terminal, std::size_t total, std::size_t items);

    // A line about one input or about the run, shown whatever --quiet says.
    void Note(const std::string& text);

    // A line about one input that only --verbose shows.
    void Verbose(const std::string& text);

    void Begin();

    // Item `index` of the plan finished (written or failed): its line and its JSON object.
    void Done(const JobItem& item, std::size_t index);

    // `done` of the run's files have finished. On a terminal the bar is redrawn; elsewhere (a log,
    // a pipe) a "done/total" line is written only when `done` reaches the next tenth of the total
    // or the last file: at most kProgressSteps + 1 lines, however many files.
    void Progress(std::size_t done);
    static constexpr std::size_t kProgressSteps = 10;

    // Item `index`, decided without running it (not an image, skipped, clash, failed on
    // listing, or left out by a stop).
    void Decided(const JobItem& item, std::size_t index);

    void Summary(const JobCounts& counts, bool dryRun, int signal);

  private:
    double Elapsed() const;

    void NoteLocked(const std::string& text);

    void JsonLocked(const JobItem& item, std::size_t index);

    void ShowCountLocked();

    void DrawBarLocked();

    static std::string TimingsText(const JobItem& item);

    std::mutex mutex_;
    const bool quiet_;
    const bool verbose_;
    const bool json_;
    const bool dryRun_;
    const bool timings_;
    const bool terminal_;
    const std::size_t total_;
    const Clock::time_point start_;
    std::size_t done_ = 0;
    std::size_t stepShown_ = 0;         // the last tenth written as a line; past 10: the last file
    std::vector<std::string> pending_;  // JSON lines waiting for those before them
    std::vector<bool> ready_;
    std::size_t nextJson_ = 0;
};

// What a person should know before the run: left-out folders, unreadable entries, clashes;
// with --verbose, every other input decided without running it.
void ReportPlan(const BatchOptions& options, const JobPlan& plan, Reporter& reporter);

// --dry-run: one line per input on stdout, in listing order.
void PrintPlan(const JobPlan& plan);

}  // namespace Tq::Application::Cli
