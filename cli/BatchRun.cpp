#include "cli/BatchRun.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "batch/pipeline/BatchJob.h"
#include "cli/NameText.h"
#include "libs/common/Parallelism.h"
#include "libs/common/QuietStderr.h"
#include "libs/raster/MemoryBudget.h"

namespace Tq::Application::Cli {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The signal that asked for a stop, 0 while none has. Written by the handler, read by workers
// before each file.
std::atomic<int> stopSignal{0};
std::atomic<bool> quietStop{false};
// The real stderr (QuietStderr.h), read by the handler.
std::atomic<int> messageFd{STDERR_FILENO};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

extern "C" void OnStopSignal(int signal) {
    int none = 0;
    // Only the first signal counts; later ones are ignored while the files in progress finish,
    // because cutting them short would leave temporary files behind.
    if (stopSignal.compare_exchange_strong(none, signal) && !quietStop.load()) {
        static constexpr char text[] = "\nlumora-batch: stopping after the files in progress\n";
        const ssize_t ignored = ::write(messageFd.load(), text, sizeof(text) - 1);
        static_cast<void>(ignored);
    }
}

void InstallStopHandlers(bool quiet) {
    quietStop = quiet;
    messageFd = Tq::Common::ProgramStderr();
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // A closed terminal (SIGHUP) or Ctrl+\ (SIGQUIT) stops as cleanly as Ctrl+C.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        sigaction(signal, &action, nullptr);
    }
    // A closed stderr must not kill the batch halfway.
    std::signal(SIGPIPE, SIG_IGN);
}

bool StopRequested() {
    return stopSignal.load(std::memory_order_relaxed) != 0;
}

std::string Quote(const std::string& s) {
    return "'" + s + "'";
}

void PrintError(const std::string& message) {
    const std::string line = std::string(programName) + ": " + OneLine(message) + "\n";
    Tq::Common::WriteProgramStderr(line);
}

std::string Seconds(double s) {
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "%.1f s", s);
    return buffer;
}

std::string FormatTime(double seconds) {
    const auto total = static_cast<long long>(std::min(seconds, 1e9) + 0.5);
    char buffer[32];
    if (total >= 3600) {
        std::snprintf(buffer, sizeof(buffer), "%lld:%02lld:%02lld", total / 3600, total / 60 % 60,
                      total % 60);
    } else {
        std::snprintf(buffer, sizeof(buffer), "%lld:%02lld", total / 60, total % 60);
    }
    return buffer;
}

std::string JsonOptional(const std::string& s) {
    return s.empty() ? "null" : JsonString(s);
}

// {"type":"file","input":...,"status":...,"output":...,"message":...}
std::string JsonItem(const JobItem& item) {
    return "{\"type\":\"file\"," + JsonName("input", item.input) +
           ",\"status\":" + JsonString(std::string(StatusName(item.status))) + "," +
           (item.output.empty() ? "\"output\":null" : JsonName("output", item.output)) +
           ",\"message\":" + JsonOptional(item.message) + "}\n";
}

// The counts of the summary line, in one place for the text and the JSON forms.
std::string SummaryText(const JobCounts& c, bool dryRun) {
    std::string line = std::to_string(c.listed) + (c.listed == 1 ? " file: " : " files: ") +
                       std::to_string(dryRun ? c.notStarted : c.written) +
                       (dryRun ? " to write, " : " written, ") + std::to_string(c.failed) +
                       " failed, " + std::to_string(c.notImages) +
                       (c.notImages == 1 ? " not an image" : " not images");
    auto part = [&line](std::size_t n, const char* text) {
        if (n > 0) {
            line += ", " + std::to_string(n) + text;
        }
    };
    part(c.skipped, " skipped (unreadable)");
    part(c.clashes, c.clashes == 1 ? " name clash" : " name clashes");
    part(c.outputExists, " left (output exists)");
    part(dryRun ? 0 : c.notStarted, " not started");
    return line;
}

std::string JsonSummary(const JobCounts& c, bool dryRun, int signal, double seconds) {
    auto n = [](std::size_t v) { return std::to_string(v); };
    char time[32];
    std::snprintf(time, sizeof(time), "%.3f", seconds);
    return "{\"type\":\"summary\",\"files\":" + n(c.listed) + ",\"written\":" + n(c.written) +
           ",\"failed\":" + n(c.failed) + ",\"not_images\":" + n(c.notImages) +
           ",\"skipped\":" + n(c.skipped) + ",\"clashes\":" + n(c.clashes) +
           ",\"left_existing\":" + n(c.outputExists) + ",\"not_started\":" + n(c.notStarted) +
           ",\"dry_run\":" + (dryRun ? "true" : "false") +
           ",\"stopped\":" + (signal != 0 ? "true" : "false") + ",\"seconds\":" + time + "}\n";
}

// All output during a run goes through here, so that lines never interleave and the progress
// bar is redrawn below a failure line.
class Reporter {
  public:
    Reporter(const BatchOptions& options, bool terminal, std::size_t total)
        : quiet_(options.quiet),
          json_(options.json),
          timings_(options.timings),
          terminal_(terminal),
          total_(total),
          start_(Clock::now()) {}

    // A line about one input or about the run, shown whatever --quiet says.
    void Note(const std::string& text) {
        std::lock_guard lock(mutex_);
        NoteLocked(text);
    }

    void Begin() {
        std::lock_guard lock(mutex_);
        if (!quiet_ && terminal_) {
            DrawBarLocked();
        }
    }

    // An input finished (written or failed): its line, its JSON object, the count.
    void Done(const JobItem& item) {
        std::lock_guard lock(mutex_);
        ++done_;
        if (item.status == ItemStatus::failed) {
            NoteLocked("skipped " + item.input + ": " + item.message);
        }
        if (timings_ && item.status == ItemStatus::written) {
            NoteLocked(TimingsText(item));
        }
        JsonLocked(item);
        ShowCountLocked();
    }

    // An input decided before the run (not an image, skipped, clash, failed on listing).
    void Decided(const JobItem& item) {
        std::lock_guard lock(mutex_);
        JsonLocked(item);
    }

    void Summary(const JobCounts& counts, bool dryRun, int signal) {
        std::lock_guard lock(mutex_);
        if (json_) {
            const std::string line = JsonSummary(counts, dryRun, signal, Elapsed());
            std::fputs(line.c_str(), stdout);
            std::fflush(stdout);
        }
        if (quiet_) {
            return;
        }
        std::string line = terminal_ ? "\r\033[K" : "";
        line += std::string(programName) + ": ";
        if (dryRun) {
            line += "dry run, nothing written: ";
        }
        if (signal != 0) {
            line += "stopped: ";
        }
        line += SummaryText(counts, dryRun) + "; " + Seconds(Elapsed()) + "\n";
        Tq::Common::WriteProgramStderr(line);
    }

  private:
    double Elapsed() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

    void NoteLocked(const std::string& text) {
        std::string line = std::string(programName) + ": " + OneLine(text) + "\n";
        if (terminal_ && !quiet_) {
            line = "\r\033[K" + line;
        }
        Tq::Common::WriteProgramStderr(line);
    }

    void JsonLocked(const JobItem& item) {
        if (json_) {
            const std::string line = JsonItem(item);
            std::fputs(line.c_str(), stdout);
            std::fflush(stdout);
        }
    }

    void ShowCountLocked() {
        if (quiet_) {
            return;
        }
        if (terminal_) {
            DrawBarLocked();
            return;
        }
        const std::string line = std::string(programName) + ": " + std::to_string(done_) + "/" +
                                 std::to_string(total_) + "\n";
        Tq::Common::WriteProgramStderr(line);
    }

    void DrawBarLocked() {
        constexpr std::size_t width = 24;
        const std::size_t filled = total_ == 0 ? width : done_ * width / total_;
        std::string line = "\r\033[K[" + std::string(filled, '#') +
                           std::string(width - filled, '.') + "] " + std::to_string(done_) + "/" +
                           std::to_string(total_);
        const double elapsed = Elapsed();
        if (done_ > 0 && elapsed > 0) {
            const double rate = static_cast<double>(done_) / elapsed;
            char buffer[64];
            std::snprintf(buffer, sizeof(buffer), "  %.2f files/s", rate);
            line += buffer;
            line += "  " + FormatTime(static_cast<double>(total_ - done_) / rate) + " left";
        }
        Tq::Common::WriteProgramStderr(line);
    }

    static std::string TimingsText(const JobItem& item) {
        const FileTimings& t = item.timings;
        const auto where = [](bool beside) { return beside ? "on the helper" : "inline"; };
        char text[256];
        std::snprintf(text, sizeof text,
                      "load %.1f ms, analysis %.1f ms %s (waited %.1f), prepare %.1f ms, encode "
                      "%.1f ms, curve %.1f ms %s (waited %.1f), commit %.1f ms",
                      t.load, t.analysis, where(t.analysisBeside), t.analysisWait, t.prepare,
                      t.encode, t.curve, where(t.curveBeside), t.curveWait, t.commit);
        return "timings " + item.input + ": " + text;
    }

    std::mutex mutex_;
    const bool quiet_;
    const bool json_;
    const bool timings_;
    const bool terminal_;
    const std::size_t total_;
    const Clock::time_point start_;
    std::size_t done_ = 0;
};

// How each given input is named in messages: "--from 'x'" or "input 'x'".
std::string InputName(const BatchOptions& options, const std::string& input) {
    return (input == options.from ? "--from " : "input ") + Quote(input);
}

// Checks the inputs and the output folder without changing anything. Returns false after
// printing the reason. `createTo` tells whether OUTDIR must be made.
bool CheckFolders(const BatchOptions& options, const JobRequest& request, bool& createTo) {
    for (const auto& input : request.inputs) {
        std::error_code ec;
        const fs::file_status status = fs::status(input, ec);
        const bool isFrom = input == options.from && !options.from.empty();
        if (const std::string broken = BrokenLinkReason(input); !broken.empty()) {
            if (isFrom) {
                PrintError(InputName(options, input) + ": " + broken);
                return false;
            }
            continue;  // skipped in the plan, as a folder's entry would be
        }
        if (status.type() == fs::file_type::not_found) {
            PrintError(InputName(options, input) +
                       (isFrom ? ": no such folder" : ": no such file or folder"));
            return false;
        }
        if (ec) {
            PrintError(InputName(options, input) + ": " + ec.message());
            return false;
        }
        if (isFrom && !fs::is_directory(status)) {
            PrintError(InputName(options, input) + ": not a folder");
            return false;
        }
    }

    std::error_code ec;
    const fs::path to(options.to);
    const fs::file_status toStatus = fs::status(to, ec);
    createTo = false;
    if (const std::string broken = BrokenLinkReason(options.to); !broken.empty()) {
        std::error_code linkEc;
        const fs::path target = fs::read_symlink(to, linkEc);
        PrintError("--to " + Quote(options.to) + " is " + broken +
                   (broken == "a link that leads nowhere" && !linkEc
                        ? " (" + Quote(target.string()) +
                              " does not exist); create that folder or choose another"
                        : std::string("; choose another output folder")));
        return false;
    }
    if (toStatus.type() == fs::file_type::not_found) {
        // A missing output folder is created, but only one level: a mistyped parent is more
        // likely a mistake than a wish for a new tree.
        // "out/" names the folder "out": its parent is the parent of "out".
        const fs::path target = to.has_filename() ? to : to.parent_path();
        fs::path parent = target.parent_path();
        if (parent.empty()) {
            parent = ".";
        }
        if (!fs::is_directory(parent, ec)) {
            PrintError("--to " + Quote(options.to) + ": no such folder, nor its parent folder");
            return false;
        }
        createTo = true;
    } else if (ec) {
        PrintError("--to " + Quote(options.to) + ": " + ec.message());
        return false;
    } else if (!fs::is_directory(toStatus)) {
        PrintError("--to " + Quote(options.to) + ": not a folder");
        return false;
    }

    std::string input;
    switch (Tq::Application::CheckFolders(request, &input)) {
        case FolderConflict::none:
            return true;
        case FolderConflict::same:
            if (fs::is_directory(input, ec)) {
                PrintError((input == options.from ? std::string("--from") : Quote(input)) +
                           " and --to are the same folder (" +
                           fs::weakly_canonical(input, ec).string() +
                           "); choose a different output folder");
            } else {
                PrintError("--to is the folder of " + InputName(options, input) +
                           ", whose output would replace it; choose a different output folder");
            }
            return false;
        case FolderConflict::outputInsideInput:
            PrintError("--to " + Quote(options.to) + " is inside " + InputName(options, input) +
                       ", which the batch must leave unchanged; choose an output folder "
                       "outside it");
            return false;
        case FolderConflict::inputInsideOutput:
            PrintError(InputName(options, input) + " is inside --to " + Quote(options.to) +
                       ": with --recursive the batch would read its own outputs; choose "
                       "another output folder");
            return false;
    }
    return true;
}

bool PrepareOutputFolder(const BatchOptions& options, bool createTo) {
    if (createTo) {
        std::error_code ec;
        fs::create_directory(options.to, ec);
        if (ec) {
            PrintError("cannot create --to " + Quote(options.to) + ": " + ec.message());
            return false;
        }
    }
    if (::access(options.to.c_str(), W_OK | X_OK) != 0) {
        PrintError("--to " + Quote(options.to) + ": not writable");
        return false;
    }
    return true;
}

// What a person should know before the run: left-out folders, unreadable entries, clashes.
void ReportPlan(const BatchOptions& options, const JobPlan& plan, Reporter& reporter) {
    if (plan.subfoldersLeftOut > 0) {
        const std::size_t n = plan.subfoldersLeftOut;
        reporter.Note("left out " + std::to_string(n) + (n == 1 ? " subfolder" : " subfolders") +
                      "; add --recursive (-r) to include " + (n == 1 ? "it" : "them"));
    }
    if (plan.folderLinksLeftOut > 0) {
        const std::size_t n = plan.folderLinksLeftOut;
        reporter.Note("left out " + std::to_string(n) +
                      (n == 1 ? " link to a folder" : " links to folders") +
                      " (links to folders are not followed)");
    }
    for (const auto& item : plan.items) {
        if (item.status == ItemStatus::skipped && !item.outputExists) {
            reporter.Note("skipped " + item.input + ": " + item.message);
        } else if (item.status == ItemStatus::failed) {
            reporter.Note("skipped " + item.input + ": " + item.message);
        } else if (item.status == ItemStatus::clash) {
            reporter.Note("name clash: " + item.input + " would also be written to " + item.output +
                          ": " + item.message +
                          (options.keepExtension ? "" : " (--keep-extension keeps both)"));
        }
    }
}

// --dry-run: one line per input on stdout, in listing order.
void PrintPlan(const JobPlan& plan) {
    for (const auto& item : plan.items) {
        std::string line;
        switch (item.status) {
            case ItemStatus::planned:
                line = "write " + item.input + " -> " + item.output;
                break;
            case ItemStatus::clash:
                line = "clash " + item.input + " -> " + item.output + ": " + item.message;
                break;
            case ItemStatus::notImage:
                line = "not-image " + item.input + ": " + item.message;
                break;
            case ItemStatus::skipped:
                line = "skip " + item.input + ": " + item.message;
                break;
            case ItemStatus::failed:
            case ItemStatus::written:
                line = "fail " + item.input + ": " + item.message;
                break;
        }
        line = OneLine(line) + '\n';
        std::fputs(line.c_str(), stdout);
    }
}

// The existing folders that will receive outputs: where a dead run's temporaries may lie.
std::vector<std::string> OutputFolders(const JobPlan& plan, const std::string& to) {
    std::vector<std::string> folders{to};
    for (const auto& item : plan.items) {
        if (item.status == ItemStatus::planned) {
            const std::string folder = fs::path(item.output).parent_path().string();
            if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
                folders.push_back(folder);
            }
        }
    }
    return folders;
}

}  // namespace

int RunBatch(const BatchOptions& options) {
    InstallStopHandlers(options.quiet);
    Tq::Raster::MemoryBudget::FitProcessLimits();

    JobRequest request;
    if (!options.from.empty()) {
        request.inputs.push_back(options.from);
    }
    request.inputs.insert(request.inputs.end(), options.inputs.begin(), options.inputs.end());
    request.outputFolder = options.to;
    request.format = options.format;
    request.recursive = options.recursive;
    request.keepExtension = options.keepExtension;
    request.skipExisting = options.skipExisting;

    bool createTo = false;
    if (!CheckFolders(options, request, createTo)) {
        return exitUsage;
    }
    JobPlan plan;
    try {
        plan = PlanJob(request);
    } catch (const JobError& e) {
        PrintError(e.what());
        return exitUsage;
    }

    std::vector<std::size_t> toRun;
    for (std::size_t i = 0; i < plan.items.size(); ++i) {
        if (plan.items[i].status == ItemStatus::planned) {
            toRun.push_back(i);
        }
    }
    Reporter reporter(options, ::isatty(STDERR_FILENO) == 1, toRun.size());
    ReportPlan(options, plan, reporter);

    if (options.dryRun) {
        if (options.json) {
            for (const auto& item : plan.items) {
                reporter.Decided(item);
            }
        } else {
            PrintPlan(plan);
        }
        const JobCounts counts = CountItems(plan.items);
        reporter.Summary(counts, true, 0);
        return counts.failed > 0 ? exitSomeFailed : exitAllWritten;
    }

    if (!PrepareOutputFolder(options, createTo)) {
        return exitUsage;
    }
    std::size_t removed = 0;
    for (const auto& folder : OutputFolders(plan, options.to)) {
        removed += RemoveStaleTemporaries(folder);
    }
    if (removed > 0) {
        reporter.Note("removed " + std::to_string(removed) +
                      (removed == 1 ? " temporary file" : " temporary files") +
                      " left by an interrupted run");
    }
    for (const auto& item : plan.items) {
        if (item.status != ItemStatus::planned) {
            reporter.Decided(item);
        }
    }
    reporter.Begin();

    const Tq::Image::SaveOptions saveOptions{options.quality, options.lossless};
    std::atomic<std::size_t> next{0};
    const int32_t cores = Tq::Common::AvailableCores();
    const int32_t wanted = options.jobs > 0 ? options.jobs : cores;
    const std::size_t workers = std::max<std::size_t>(
        1, std::min<std::size_t>(static_cast<std::size_t>(wanted), toRun.size()));
    // The cores left over by the images running side by side go to each image's own work.
    Tq::Common::SetThreadsPerImage(std::max<int32_t>(1, cores / static_cast<int32_t>(workers)));
    // A written file is flushed to disk and named on a thread of its own while its worker goes
    // on to the next file; a stop lets the files already written be completed.
    CommitQueue commits(workers, [&reporter](JobItem& item) { reporter.Done(item); });
    // Each output belongs to exactly one input (clashes are decided in the plan), so workers
    // never share a target and a stop between files leaves only whole outputs.
    auto work = [&] {
        for (;;) {
            if (StopRequested()) {
                return;
            }
            const std::size_t k = next.fetch_add(1);
            if (k >= toRun.size()) {
                return;
            }
            JobItem& item = plan.items[toRun[k]];
            Tq::Image::PendingFile file =
                EncodeItem(item, options.config, options.format, saveOptions);
            if (file.Empty()) {
                reporter.Done(item);
            } else {
                commits.Add(item, std::move(file));
            }
        }
    };

    {
        std::vector<std::jthread> threads;
        for (std::size_t i = 1; i < workers; ++i) {
            try {
                threads.emplace_back(work);
            } catch (const std::system_error&) {
                break;  // the system refused another thread: the ones running share the work
            }
        }
        work();
    }
    commits.Finish();

    const int signal = stopSignal.load();
    for (const auto& item : plan.items) {
        if (item.status == ItemStatus::planned) {
            reporter.Decided(item);  // not started: the run was stopped
        }
    }
    const JobCounts counts = CountItems(plan.items);
    reporter.Summary(counts, false, signal);
    if (signal != 0) {
        return exitSignalBase + signal;
    }
    return counts.failed > 0 ? exitSomeFailed : exitAllWritten;
}

}  // namespace Tq::Application::Cli
