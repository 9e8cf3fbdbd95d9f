#include "cli/BatchRun.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "batch/pipeline/BatchPipeline.h"

namespace Tq::Application::Cli {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The signal that asked for a stop, 0 while none has. Written by the handler, read by workers
// before each file.
std::atomic<int> stopSignal{0};
std::atomic<bool> quietStop{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

extern "C" void OnStopSignal(int signal) {
    int none = 0;
    // Only the first signal counts; later ones are ignored while the files in progress finish,
    // because cutting them short would leave temporary files behind.
    if (stopSignal.compare_exchange_strong(none, signal) && !quietStop.load()) {
        static constexpr char text[] = "\nlumora-batch: stopping after the files in progress\n";
        const ssize_t ignored = ::write(STDERR_FILENO, text, sizeof(text) - 1);
        static_cast<void>(ignored);
    }
}

void InstallStopHandlers(bool quiet) {
    quietStop = quiet;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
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
    const std::string line = std::string(programName) + ": " + message + "\n";
    std::fputs(line.c_str(), stderr);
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

// All of stderr during a run goes through here, so that lines never interleave and the
// progress bar is redrawn below a failure line.
class Reporter {
  public:
    Reporter(bool quiet, bool terminal, std::size_t total)
        : quiet_(quiet), terminal_(terminal), total_(total), start_(Clock::now()) {}

    void Begin() {
        std::lock_guard lock(mutex_);
        if (!quiet_ && terminal_) {
            DrawBarLocked();
        }
    }

    void Written() {
        std::lock_guard lock(mutex_);
        ++written_;
        ShowCountLocked();
    }

    void Failed(const std::string& input, const std::string& reason) {
        std::lock_guard lock(mutex_);
        ++failed_;
        std::string line = std::string(programName) + ": skipped " + input + ": " + reason + "\n";
        if (terminal_ && !quiet_) {
            line = "\r\033[K" + line;
        }
        std::fputs(line.c_str(), stderr);
        ShowCountLocked();
    }

    void Summary(std::size_t listed, std::size_t leftExisting, bool stopped) {
        std::lock_guard lock(mutex_);
        if (quiet_) {
            return;
        }
        std::string line = terminal_ ? "\r\033[K" : "";
        line += std::string(programName) + ": ";
        if (stopped) {
            line += "stopped: ";
        }
        line += std::to_string(listed) + (listed == 1 ? " file: " : " files: ") +
                std::to_string(written_) + " written, " + std::to_string(failed_) + " failed";
        if (leftExisting > 0) {
            line += ", " + std::to_string(leftExisting) + " left (output exists)";
        }
        const std::size_t notStarted = total_ - written_ - failed_;
        if (notStarted > 0) {
            line += ", " + std::to_string(notStarted) + " not started";
        }
        line += "; " + Seconds(Elapsed()) + "\n";
        std::fputs(line.c_str(), stderr);
    }

    std::size_t Failures() {
        std::lock_guard lock(mutex_);
        return failed_;
    }

  private:
    double Elapsed() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

    void ShowCountLocked() {
        if (quiet_) {
            return;
        }
        if (terminal_) {
            DrawBarLocked();
            return;
        }
        const std::string line = std::string(programName) + ": " +
                                 std::to_string(written_ + failed_) + "/" + std::to_string(total_) +
                                 "\n";
        std::fputs(line.c_str(), stderr);
    }

    void DrawBarLocked() {
        constexpr std::size_t width = 24;
        const std::size_t done = written_ + failed_;
        const std::size_t filled = total_ == 0 ? width : done * width / total_;
        std::string line = "\r\033[K[" + std::string(filled, '#') +
                           std::string(width - filled, '.') + "] " + std::to_string(done) + "/" +
                           std::to_string(total_);
        const double elapsed = Elapsed();
        if (done > 0 && elapsed > 0) {
            const double rate = static_cast<double>(done) / elapsed;
            char buffer[64];
            std::snprintf(buffer, sizeof(buffer), "  %.2f files/s", rate);
            line += buffer;
            line += "  " + FormatTime(static_cast<double>(total_ - done) / rate) + " left";
        }
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    }

    std::mutex mutex_;
    const bool quiet_;
    const bool terminal_;
    const std::size_t total_;
    const Clock::time_point start_;
    std::size_t written_ = 0;
    std::size_t failed_ = 0;
};

// The inputs that map to one output path, in listing order. One worker writes all of them in
// that order, so the last input in the listing is the one left in the output.
struct OutputGroup {
    std::string output;
    std::vector<std::string> inputs;
    std::string refusal;  // non-empty: every input fails with this reason, nothing is written
};

struct Folders {
    fs::path from;
    fs::path to;
    fs::path canonicalFrom;
    bool createTo = false;
};

// Checks both folders without changing anything. Returns false after printing the reason.
bool CheckFolders(const BatchOptions& options, Folders& folders) {
    folders.from = options.from;
    folders.to = options.to;
    std::error_code ec;

    const fs::file_status fromStatus = fs::status(folders.from, ec);
    if (fromStatus.type() == fs::file_type::not_found) {
        PrintError("--from " + Quote(options.from) + ": no such folder");
        return false;
    }
    if (ec) {
        PrintError("--from " + Quote(options.from) + ": " + ec.message());
        return false;
    }
    if (!fs::is_directory(fromStatus)) {
        PrintError("--from " + Quote(options.from) + ": not a folder");
        return false;
    }
    folders.canonicalFrom = fs::canonical(folders.from, ec);
    if (ec) {
        PrintError("--from " + Quote(options.from) + ": " + ec.message());
        return false;
    }

    const fs::file_status toStatus = fs::status(folders.to, ec);
    if (toStatus.type() == fs::file_type::not_found) {
        // A missing output folder is created, but only one level: a mistyped parent is more
        // likely a mistake than a wish for a new tree.
        // "out/" names the folder "out": its parent is the parent of "out".
        const fs::path target = folders.to.has_filename() ? folders.to : folders.to.parent_path();
        fs::path parent = target.parent_path();
        if (parent.empty()) {
            parent = ".";
        }
        if (!fs::is_directory(parent, ec)) {
            PrintError("--to " + Quote(options.to) + ": no such folder, nor its parent folder");
            return false;
        }
        folders.createTo = true;
    } else if (ec) {
        PrintError("--to " + Quote(options.to) + ": " + ec.message());
        return false;
    } else if (!fs::is_directory(toStatus)) {
        PrintError("--to " + Quote(options.to) + ": not a folder");
        return false;
    }

    // Canonical paths see through links and "..". equivalent() also catches the same folder
    // reached through a bind mount.
    const fs::path canonicalTo = fs::weakly_canonical(folders.to, ec);
    bool same = !ec && canonicalTo == folders.canonicalFrom;
    if (!folders.createTo) {
        std::error_code equivalentEc;
        same = same || fs::equivalent(folders.from, folders.to, equivalentEc);
    }
    if (same) {
        PrintError("--from and --to are the same folder (" + folders.canonicalFrom.string() +
                   "); choose a different output folder");
        return false;
    }
    return true;
}

// Every regular file directly in the folder (links followed, hidden names included), in byte
// order of the names so that runs are reproducible. Subfolders, pipes, devices and broken links
// are not files to enhance and are passed over.
bool ListInputs(const Folders& folders, std::vector<std::string>& inputs) {
    std::error_code ec;
    fs::directory_iterator it(folders.from, ec);
    std::vector<std::string> names;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code typeEc;
        if (it->is_regular_file(typeEc)) {
            names.push_back(it->path().filename().string());
        }
    }
    if (ec) {
        PrintError("cannot list the files of --from " + Quote(folders.from.string()) + ": " +
                   ec.message());
        return false;
    }
    std::sort(names.begin(), names.end());
    inputs.clear();
    for (const auto& name : names) {
        inputs.push_back((folders.from / name).string());
    }
    return true;
}

bool PrepareOutputFolder(const BatchOptions& options, const Folders& folders) {
    if (folders.createTo) {
        std::error_code ec;
        fs::create_directory(folders.to, ec);
        if (ec) {
            PrintError("cannot create --to " + Quote(options.to) + ": " + ec.message());
            return false;
        }
    }
    if (::access(folders.to.c_str(), W_OK | X_OK) != 0) {
        PrintError("--to " + Quote(options.to) + ": not writable");
        return false;
    }
    return true;
}

std::vector<OutputGroup> GroupByOutput(const std::vector<std::string>& inputs,
                                       const BatchOptions& options, const Folders& folders,
                                       std::size_t& leftExisting) {
    std::vector<OutputGroup> groups;
    std::map<std::string, std::size_t> byOutput;
    for (const auto& input : inputs) {
        const std::string output = OutputPath(input, options.to, options.format);
        const auto [it, added] = byOutput.try_emplace(output, groups.size());
        if (added) {
            groups.push_back({output, {}, {}});
        }
        groups[it->second].inputs.push_back(input);
    }

    leftExisting = 0;
    std::vector<OutputGroup> kept;
    for (auto& group : groups) {
        std::error_code ec;
        // Decided before any file is written, so that a.png written early in this run does not
        // make a.jpg, later in the same listing, look already done.
        if (options.skipExisting && fs::is_regular_file(group.output, ec)) {
            leftExisting += group.inputs.size();
            continue;
        }
        // An output name that is a link into the input folder would have the writer replace an
        // input file; the input folder is never written to.
        if (fs::is_symlink(fs::symlink_status(group.output, ec))) {
            const fs::path target = fs::weakly_canonical(group.output, ec);
            if (!ec && target.parent_path() == folders.canonicalFrom) {
                group.refusal = "its output " + Quote(group.output) +
                                " is a link into the input folder; nothing written";
            }
        }
        kept.push_back(std::move(group));
    }
    return kept;
}

}  // namespace

int RunBatch(const BatchOptions& options) {
    InstallStopHandlers(options.quiet);
    Folders folders;
    if (!CheckFolders(options, folders)) {
        return exitUsage;
    }
    std::vector<std::string> inputs;
    if (!ListInputs(folders, inputs)) {
        return exitUsage;
    }
    if (!PrepareOutputFolder(options, folders)) {
        return exitUsage;
    }

    std::size_t leftExisting = 0;
    const std::vector<OutputGroup> groups = GroupByOutput(inputs, options, folders, leftExisting);
    std::size_t total = 0;
    for (const auto& group : groups) {
        total += group.inputs.size();
    }

    Reporter reporter(options.quiet, ::isatty(STDERR_FILENO) == 1, total);
    reporter.Begin();

    const Tq::Image::SaveOptions saveOptions{options.quality, options.lossless};
    std::atomic<std::size_t> nextGroup{0};
    auto work = [&] {
        for (;;) {
            if (StopRequested()) {
                return;
            }
            const std::size_t g = nextGroup.fetch_add(1);
            if (g >= groups.size()) {
                return;
            }
            // A stop takes effect between groups: a group is the inputs that share one output
            // (usually a single file), and stopping inside one would leave an earlier input's
            // result where the last one belongs, which --skip-existing would then keep.
            for (const auto& input : groups[g].inputs) {
                if (!groups[g].refusal.empty()) {
                    reporter.Failed(input, groups[g].refusal);
                    continue;
                }
                try {
                    ExecuteFile(input, options.config, options.format, options.to, saveOptions);
                    reporter.Written();
                } catch (const std::bad_alloc&) {
                    reporter.Failed(input, "not enough memory for this image");
                } catch (const std::exception& e) {
                    reporter.Failed(input, e.what());
                }
            }
        }
    };

    const int32_t wanted = options.jobs > 0 ? options.jobs : AvailableCores();
    const std::size_t workers = std::max<std::size_t>(
        1, std::min<std::size_t>(static_cast<std::size_t>(wanted), groups.size()));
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

    const int signal = stopSignal.load();
    reporter.Summary(inputs.size(), leftExisting, signal != 0);
    if (signal != 0) {
        return exitSignalBase + signal;
    }
    return reporter.Failures() > 0 ? exitSomeFailed : exitAllWritten;
}

}  // namespace Tq::Application::Cli
