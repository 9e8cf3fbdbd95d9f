#include "cli/BatchRun.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "batch/pipeline/BatchJob.h"
#include "batch/runner/BatchRunner.h"
#include "cli/Messages.h"
#include "cli/NameText.h"
#include "libs/common/Parallelism.h"
#include "libs/common/QuietStderr.h"
#include "libs/raster/MemoryBudget.h"

namespace Tq::Application::Cli {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// How every output of a run is encoded, one file or a folder.
Tq::Image::SaveOptions SaveOptionsOf(const BatchOptions& options) {
    Tq::Image::SaveOptions save;
    save.jpegQuality = options.quality;
    save.jpegChroma = options.chroma;
    save.lossless = options.lossless;
    save.depth = options.depth;
    save.dither = options.dither;
    return save;
}

// The signal that asked for a stop, 0 while none has. Written by the handler, read by workers
// before each file.
std::atomic<int> stopSignal{0};
std::atomic<bool> quietStop{false};
// The real stderr (QuietStderr.h), read by the handler.
std::atomic<int> messageFd{STDERR_FILENO};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// The stop note, made in the language of the messages before the handler is installed: the
// handler itself may only write.
std::string stopText;

extern "C" void OnStopSignal(int signal) {
    int none = 0;
    // Only the first signal counts; later ones are ignored while the files in progress finish,
    // because cutting them short would leave temporary files behind.
    if (stopSignal.compare_exchange_strong(none, signal) && !quietStop.load()) {
        const ssize_t ignored = ::write(messageFd.load(), stopText.data(), stopText.size());
        static_cast<void>(ignored);
    }
}

void InstallStopHandlers(bool quiet) {
    quietStop = quiet;
    // Built in place: GCC 12 warns falsely (-Wrestrict) on the plain concatenation.
    std::string text = Tr("stopping after the files in progress");
    text.insert(0, std::string(programName) + ": ");
    text.insert(text.begin(), '\n');
    text.push_back('\n');
    stopText = std::move(text);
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

// {"type":"file","input":...,"status":...,"output":...,"message":...}. The output is null
// unless the file was written (or, in a dry run, would be): a script may trust it to exist.
std::string JsonItem(const JobItem& item, bool dryRun) {
    const bool hasOutput = !item.output.empty() && (item.status == ItemStatus::written ||
                                                    (dryRun && item.status == ItemStatus::planned));
    return "{\"type\":\"file\"," + JsonName("input", item.input) +
           ",\"status\":" + JsonString(std::string(StatusName(item.status))) + "," +
           (hasOutput ? JsonName("output", item.output) : std::string("\"output\":null")) +
           ",\"message\":" + JsonOptional(item.message) + "}\n";
}

// The counts of the summary line, in one place for the text and the JSON forms.
std::string SummaryText(const JobCounts& c, bool dryRun) {
    std::string line = std::to_string(c.listed) + Tr(c.listed == 1 ? " file: " : " files: ") +
                       std::to_string(dryRun ? c.notStarted : c.written) +
                       Tr(dryRun ? " to write, " : " written, ") + std::to_string(c.failed) +
                       Tr(" failed, ") + std::to_string(c.notImages) +
                       Tr(c.notImages == 1 ? " not an image" : " not images");
    auto part = [&line](std::size_t n, const char* text) {
        if (n > 0) {
            line += Tr(", ") + std::to_string(n) + Tr(text);
        }
    };
    part(c.skipped, " skipped (unreadable)");
    part(c.clashes, c.clashes == 1 ? " name clash" : " name clashes");
    part(c.paired, " paired (one result a shot)");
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
           ",\"paired\":" + n(c.paired) + ",\"left_existing\":" + n(c.outputExists) +
           ",\"not_started\":" + n(c.notStarted) + ",\"dry_run\":" + (dryRun ? "true" : "false") +
           ",\"stopped\":" + (signal != 0 ? "true" : "false") + ",\"seconds\":" + time + "}\n";
}

// All output during a run goes through here, so that lines never interleave and the progress
// bar is redrawn below a failure line. JSON objects come out in the order of the plan's items:
// one that finishes early waits for those before it.
class Reporter {
  public:
    Reporter(const BatchOptions& options, bool terminal, std::size_t total, std::size_t items)
        : quiet_(options.quiet),
          verbose_(options.verbose),
          json_(options.json),
          dryRun_(options.dryRun),
          timings_(options.timings),
          terminal_(terminal),
          total_(total),
          start_(Clock::now()),
          pending_(items),
          ready_(items, false) {}

    // A line about one input or about the run, shown whatever --quiet says.
    void Note(const std::string& text) {
        std::lock_guard lock(mutex_);
        NoteLocked(text);
    }

    // A line about one input that only --verbose shows.
    void Verbose(const std::string& text) {
        if (verbose_) {
            Note(text);
        }
    }

    void Begin() {
        std::lock_guard lock(mutex_);
        if (!quiet_ && terminal_) {
            DrawBarLocked();
        }
    }

    // Item `index` of the plan finished (written or failed): its line and its JSON object.
    void Done(const JobItem& item, std::size_t index) {
        std::lock_guard lock(mutex_);
        if (item.status == ItemStatus::failed) {
            NoteLocked(Tr("skipped ") + item.input + ": " + TrMessage(item.message));
        }
        if (verbose_ && item.status == ItemStatus::written) {
            NoteLocked(Tr("written %1 -> %2", {item.input, item.output}));
        }
        if (timings_ && item.status == ItemStatus::written) {
            NoteLocked(TimingsText(item));
        }
        JsonLocked(item, index);
    }

    // `done` of the run's files have finished.
    void Progress(std::size_t done) {
        std::lock_guard lock(mutex_);
        done_ = done;
        ShowCountLocked();
    }

    // Item `index`, decided without running it (not an image, skipped, clash, failed on
    // listing, or left out by a stop).
    void Decided(const JobItem& item, std::size_t index) {
        std::lock_guard lock(mutex_);
        JsonLocked(item, index);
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
            line += Tr("dry run, nothing written: ");
        }
        if (signal != 0) {
            line += Tr("stopped: ");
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

    void JsonLocked(const JobItem& item, std::size_t index) {
        if (!json_ || index >= ready_.size()) {
            return;
        }
        pending_[index] = JsonItem(item, dryRun_);
        ready_[index] = true;
        bool wrote = false;
        while (nextJson_ < ready_.size() && ready_[nextJson_]) {
            std::fputs(pending_[nextJson_].c_str(), stdout);
            std::string().swap(pending_[nextJson_]);
            ++nextJson_;
            wrote = true;
        }
        if (wrote) {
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
            std::snprintf(buffer, sizeof(buffer), "  %.2f", rate);
            line += buffer + Tr(" files/s");
            line += "  " + FormatTime(static_cast<double>(total_ - done_) / rate) + Tr(" left");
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
    const bool verbose_;
    const bool json_;
    const bool dryRun_;
    const bool timings_;
    const bool terminal_;
    const std::size_t total_;
    const Clock::time_point start_;
    std::size_t done_ = 0;
    std::vector<std::string> pending_;  // JSON lines waiting for those before them
    std::vector<bool> ready_;
    std::size_t nextJson_ = 0;
};

// A name ending in an extension of a format written here ("out.jpg", "x.TIFF").
bool LooksLikeImageFile(const std::string& path) {
    const std::string extension = fs::path(path).extension().string();
    return extension.size() > 1 && Tq::Image::ImageFileTypeFromAlias(extension.substr(1));
}

// How each given input is named in messages: "--from 'x'" or "input 'x'".
std::string InputName(const BatchOptions& options, const std::string& input) {
    return input == options.from ? "--from " + Quote(input) : Tr("input %1", {Quote(input)});
}

// Checks that the inputs and the output folder can be used (they exist, are what they must be,
// and do not conflict: the pipeline's CheckFolders) without changing anything. Returns false
// after printing the reason. `createTo` tells whether OUTDIR must be made.
bool CheckUsableFolders(const BatchOptions& options, const JobRequest& request, bool& createTo) {
    for (const auto& input : request.inputs) {
        std::error_code ec;
        const fs::file_status status = fs::status(input, ec);
        const bool isFrom = input == options.from && !options.from.empty();
        if (const std::string broken = BrokenLinkReason(input); !broken.empty()) {
            if (isFrom) {
                PrintError(InputName(options, input) + ": " + TrMessage(broken));
                return false;
            }
            continue;  // skipped in the plan, as a folder's entry would be
        }
        if (status.type() == fs::file_type::not_found) {
            PrintError(InputName(options, input) +
                       Tr(isFrom ? ": no such folder" : ": no such file or folder"));
            return false;
        }
        if (ec) {
            PrintError(InputName(options, input) + ": " + ec.message());
            return false;
        }
        if (isFrom && !fs::is_directory(status)) {
            PrintError(InputName(options, input) + Tr(": not a folder"));
            return false;
        }
    }

    std::error_code ec;
    const fs::path to(options.to);
    const fs::file_status toStatus = fs::status(to, ec);
    createTo = false;
    if (options.to == "-") {
        PrintError(
            Tr("--to needs a folder, not '-'; to write standard output use -o - with --format"));
        return false;
    }
    if (!options.base.empty() && !fs::is_directory(options.base, ec)) {
        PrintError("--base " + Quote(options.base) + Tr(": no such folder"));
        return false;
    }
    if (toStatus.type() == fs::file_type::not_found && LooksLikeImageFile(options.to)) {
        PrintError(Tr("--to %1 names an image file, not a folder; to write one file use -o OUT",
                      {Quote(options.to)}));
        return false;
    }
    if (const std::string broken = BrokenLinkReason(options.to); !broken.empty()) {
        std::error_code linkEc;
        const fs::path target = fs::read_symlink(to, linkEc);
        PrintError(broken == "a link that leads nowhere" && !linkEc
                       ? Tr("--to %1 is %2 (%3 does not exist); create that folder or choose "
                            "another",
                            {Quote(options.to), TrMessage(broken), Quote(target.string())})
                       : Tr("--to %1 is %2; choose another output folder",
                            {Quote(options.to), TrMessage(broken)}));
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
            PrintError("--to " + Quote(options.to) + Tr(": no such folder, nor its parent folder"));
            return false;
        }
        createTo = true;
    } else if (ec) {
        PrintError("--to " + Quote(options.to) + ": " + ec.message());
        return false;
    } else if (!fs::is_directory(toStatus)) {
        PrintError("--to " + Quote(options.to) +
                   Tr(": not a folder; to write one file use -o OUT"));
        return false;
    }

    std::string input;
    switch (Tq::Application::CheckFolders(request, &input)) {
        case FolderConflict::none:
            return true;
        case FolderConflict::same:
            if (fs::is_directory(input, ec)) {
                const std::string named = input == options.from ? "--from" : Quote(input);
                PrintError(
                    Tr("%1 and --to are the same folder (%2); choose a different output "
                       "folder",
                       {named, fs::weakly_canonical(input, ec).string()}));
            } else {
                PrintError(
                    Tr("--to is the folder of %1, whose output would replace it; choose a "
                       "different output folder",
                       {InputName(options, input)}));
            }
            return false;
        case FolderConflict::outputInsideInput:
            PrintError(
                Tr("--to %1 is inside %2, which the batch must leave unchanged; choose "
                   "an output folder outside it",
                   {Quote(options.to), InputName(options, input)}));
            return false;
        case FolderConflict::inputInsideOutput:
            PrintError(
                Tr("%1 is inside --to %2: with --recursive the batch would read its own "
                   "outputs; choose another output folder",
                   {InputName(options, input), Quote(options.to)}));
            return false;
    }
    return true;
}

bool PrepareOutputFolder(const BatchOptions& options, bool createTo) {
    if (createTo) {
        std::error_code ec;
        fs::create_directory(options.to, ec);
        if (ec) {
            PrintError(Tr("cannot create --to %1: %2", {Quote(options.to), ec.message()}));
            return false;
        }
    }
    if (::access(options.to.c_str(), W_OK | X_OK) != 0) {
        PrintError("--to " + Quote(options.to) + Tr(": not writable"));
        return false;
    }
    return true;
}

// What a person should know before the run: left-out folders, unreadable entries, clashes;
// with --verbose, every other input decided without running it.
void ReportPlan(const BatchOptions& options, const JobPlan& plan, Reporter& reporter) {
    if (plan.subfoldersLeftOut > 0) {
        const std::size_t n = plan.subfoldersLeftOut;
        reporter.Note(Tr(n == 1 ? "left out %1 subfolder; add --recursive (-r) to include it"
                                : "left out %1 subfolders; add --recursive (-r) to include them",
                         {std::to_string(n)}));
    }
    if (plan.folderLinksLeftOut > 0) {
        const std::size_t n = plan.folderLinksLeftOut;
        reporter.Note(Tr(n == 1
                             ? "left out %1 link to a folder (links to folders are not followed)"
                             : "left out %1 links to folders (links to folders are not followed)",
                         {std::to_string(n)}));
    }
    for (const auto& item : plan.items) {
        if (item.status == ItemStatus::skipped && !item.outputExists) {
            reporter.Note(Tr("skipped ") + item.input + ": " + TrMessage(item.message));
        } else if (item.status == ItemStatus::failed) {
            reporter.Note(Tr("skipped ") + item.input + ": " + TrMessage(item.message));
        } else if (item.status == ItemStatus::clash) {
            reporter.Note(Tr("name clash: %1 would also be written to %2: %3",
                             {item.input, item.output, TrMessage(item.message)}) +
                          (options.keepExtension || options.onClash != ClashPolicy::last
                               ? std::string()
                               : Tr(" (--keep-extension or --on-clash keep-both keeps both)")));
        } else if (!item.clashedWith.empty()) {
            reporter.Note(Tr("name clash: %1 numbered %2 beside '%3' (--on-clash keep-both)",
                             {item.input, item.output, item.clashedWith}));
        } else if (item.status == ItemStatus::notImage) {
            reporter.Verbose(Tr("not-image %1: %2", {item.input, TrMessage(item.message)}));
        } else if (item.outputExists) {
            reporter.Verbose(Tr("left %1: %2", {item.input, TrMessage(item.message)}));
        }
    }
}

// --dry-run: one line per input on stdout, in listing order.
void PrintPlan(const JobPlan& plan) {
    for (const auto& item : plan.items) {
        std::string line;
        switch (item.status) {
            case ItemStatus::planned:
                line = Tr("write %1 -> %2", {item.input, item.output});
                break;
            case ItemStatus::clash:
                line = Tr("clash %1 -> %2: %3", {item.input, item.output, TrMessage(item.message)});
                break;
            case ItemStatus::paired:
                line = Tr("paired %1: %2", {item.input, TrMessage(item.message)});
                break;
            case ItemStatus::notImage:
                line = Tr("not-image %1: %2", {item.input, TrMessage(item.message)});
                break;
            case ItemStatus::skipped:
                line = Tr("skip %1: %2", {item.input, TrMessage(item.message)});
                break;
            case ItemStatus::failed:
            case ItemStatus::written:
                line = Tr("fail %1: %2", {item.input, TrMessage(item.message)});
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

// Reads the paths of --files-from: one a line, or each ended by a NUL byte with -0. Empty
// entries are passed over. False after printing the reason.
bool ReadList(const BatchOptions& options, std::vector<std::string>& paths) {
    const bool fromStdin = options.filesFrom == "-";
    std::FILE* file = fromStdin ? stdin : std::fopen(options.filesFrom.c_str(), "rb");
    if (file == nullptr) {
        PrintError("--files-from " + Quote(options.filesFrom) + ": " + std::strerror(errno));
        return false;
    }
    const char separator = options.nulSeparated ? '\0' : '\n';
    std::string entry;
    char buffer[1 << 16];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        for (std::size_t i = 0; i < n; ++i) {
            if (buffer[i] != separator) {
                entry += buffer[i];
            } else if (!entry.empty()) {
                paths.push_back(std::move(entry));
                entry.clear();
            }
        }
    }
    const bool failed = std::ferror(file) != 0;
    if (!fromStdin) {
        std::fclose(file);
    }
    if (failed) {
        PrintError(Tr("--files-from %1: cannot be read", {Quote(options.filesFrom)}));
        return false;
    }
    if (!entry.empty()) {
        paths.push_back(std::move(entry));  // the last line without its newline
    }
    return true;
}

// A private folder for what goes through standard input and output, removed on every return.
class ScratchFolder {
  public:
    ScratchFolder() = default;
    ~ScratchFolder() {
        if (!path_.empty()) {
            std::error_code ec;
            fs::remove_all(path_, ec);
        }
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // The folder, made on first use; empty (after printing why) when it cannot be made.
    const std::string& Path() {
        if (path_.empty()) {
            std::error_code ec;
            std::string pattern = (fs::temp_directory_path(ec) / "lumora-batch.XXXXXX").string();
            if (!ec && ::mkdtemp(pattern.data()) != nullptr) {
                path_ = pattern;
            } else {
                PrintError(Tr("cannot make a temporary folder: %1", {std::strerror(errno)}));
            }
        }
        return path_;
    }

  private:
    std::string path_;
};

// Copies everything from `from` to the file descriptor `to`. False on a read or write error.
bool CopyStream(int from, int to) {
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n == 0) {
            return true;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) {
                continue;
            }
            if (w <= 0) {
                return false;
            }
            done += w;
        }
    }
}

// Standard input saved whole into `path` (decoders read files, and a pipe cannot be sniffed
// and then read again).
bool SaveStandardInput(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    const bool copied = CopyStream(STDIN_FILENO, fd);
    return ::close(fd) == 0 && copied;
}

// -o OUT: one INPUT enhanced into exactly OUT, atomically, or into standard output ("-"); "-"
// as INPUT reads standard input.
int RunSingle(const BatchOptions& options) {
    InstallStopHandlers(options.quiet);
    ScratchFolder scratch;
    const std::string& given = options.inputs.front();
    std::string input = given;
    if (given == "-") {
        if (scratch.Path().empty()) {
            return exitUsage;
        }
        input = scratch.Path() + "/standard-input";
        if (!SaveStandardInput(input)) {
            PrintError(Tr("cannot read standard input: %1", {std::strerror(errno)}));
            return exitUsage;
        }
    }
    std::error_code ec;
    const fs::file_status status = fs::status(input, ec);
    if (status.type() == fs::file_type::not_found) {
        PrintError(Tr("input %1", {Quote(given)}) + Tr(": no such file or folder"));
        return exitUsage;
    }
    if (fs::is_directory(status)) {
        PrintError(Tr("input %1", {Quote(given)}) +
                   Tr(": a folder; -o OUT takes one file (use --to OUTDIR)"));
        return exitUsage;
    }

    const bool toStdout = options.output == "-";
    std::string output = options.output;
    if (toStdout) {
        if (scratch.Path().empty()) {
            return exitUsage;
        }
        output = scratch.Path() + "/standard-output." +
                 std::string(Tq::Image::ImageFileTypeName(options.format));
    } else {
        const fs::path out(options.output);
        if (fs::is_directory(out, ec)) {
            PrintError(Tr("-o %1: a folder; to write into a folder use --to OUTDIR",
                          {Quote(options.output)}));
            return exitUsage;
        }
        const fs::path parent = out.parent_path().empty() ? fs::path(".") : out.parent_path();
        if (!fs::is_directory(parent, ec)) {
            PrintError(
                Tr("-o %1: no such folder %2", {Quote(options.output), Quote(parent.string())}));
            return exitUsage;
        }
        if (fs::exists(out, ec) && fs::equivalent(out, input, ec)) {
            PrintError(Tr("-o %1 is the input itself, which is never replaced; choose another name",
                          {Quote(options.output)}));
            return exitUsage;
        }
    }

    JobPlan plan;
    plan.items.resize(1);
    JobItem& item = plan.items.front();
    item.input = given;
    item.output = options.output;
    if (!fs::is_regular_file(status)) {
        item.status = ItemStatus::skipped;
        item.message = "not a regular file";
    } else {
        try {
            if (!Tq::Image::Variety::HasImageSignature(input)) {
                item.status = ItemStatus::notImage;
                item.message = "not an image in a format this program reads";
            }
        } catch (const std::exception& e) {
            item.status = ItemStatus::failed;
            item.message = e.what();
        }
    }
    if (item.status == ItemStatus::planned && options.skipExisting && !toStdout &&
        fs::is_regular_file(options.output, ec)) {
        item.status = ItemStatus::skipped;
        item.outputExists = true;
        item.message = "its output exists";
    }

    const bool run = item.status == ItemStatus::planned;
    Reporter reporter(options, ::isatty(STDERR_FILENO) == 1, run ? 1 : 0, 1);
    ReportPlan(options, plan, reporter);
    if (item.status == ItemStatus::notImage) {
        reporter.Note(Tr("skipped ") + given + ": " +
                      TrMessage(item.message));  // asked for by name
    }
    if (options.dryRun || !run) {
        if (options.dryRun && !options.json) {
            PrintPlan(plan);
        }
        reporter.Decided(item, 0);
        const JobCounts counts = CountItems(plan.items);
        reporter.Summary(counts, options.dryRun, 0);
        return counts.failed + counts.notImages + counts.skipped > 0 ? exitSomeFailed
                                                                     : exitAllWritten;
    }

    reporter.Begin();
    Tq::Common::SetThreadsPerImage(options.threadsPerImage > 0 ? options.threadsPerImage
                                                               : Tq::Common::AvailableCores());
    item.input = input;
    item.output = output;
    RunItem(item, {options.config, options.format, SaveOptionsOf(options), options.rawDevelop});
    item.input = given;
    item.output = options.output;
    if (item.status == ItemStatus::written && toStdout) {
        const int fd = ::open(output.c_str(), O_RDONLY | O_CLOEXEC);
        const bool copied = fd >= 0 && CopyStream(fd, STDOUT_FILENO);
        if (fd >= 0) {
            ::close(fd);
        }
        if (!copied) {
            item.status = ItemStatus::failed;
            item.message = "cannot write standard output: " + std::string(std::strerror(errno));
        }
    }
    reporter.Done(item, 0);
    reporter.Progress(1);
    const JobCounts counts = CountItems(plan.items);
    const int signal = stopSignal.load();
    reporter.Summary(counts, false, signal);
    if (signal != 0) {
        return exitSignalBase + signal;
    }
    return counts.failed > 0 ? exitSomeFailed : exitAllWritten;
}

}  // namespace

int RunBatch(const BatchOptions& options) {
    if (!options.output.empty()) {
        return RunSingle(options);
    }
    InstallStopHandlers(options.quiet);
    Tq::Raster::MemoryBudget::FitProcessLimits();

    JobRequest request;
    if (!options.from.empty()) {
        request.inputs.push_back(options.from);
    }
    request.inputs.insert(request.inputs.end(), options.inputs.begin(), options.inputs.end());
    if (!options.filesFrom.empty() && !ReadList(options, request.listed)) {
        return exitUsage;
    }
    request.outputFolder = options.to;
    request.base = options.base;
    request.format = options.format;
    request.recursive = options.recursive;
    request.keepExtension = options.keepExtension;
    request.skipExisting = options.skipExisting;
    request.onClash = options.onClash;
    request.shard = options.shard;
    request.prefer = options.prefer;

    bool createTo = false;
    if (!CheckUsableFolders(options, request, createTo)) {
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
    const JobCounts planned = CountItems(plan.items);
    const bool refuseClashes = options.onClash == ClashPolicy::fail && planned.clashes > 0;
    Reporter reporter(options, ::isatty(STDERR_FILENO) == 1, refuseClashes ? 0 : toRun.size(),
                      plan.items.size());
    ReportPlan(options, plan, reporter);

    if (options.dryRun || refuseClashes) {
        if (options.dryRun && !options.json) {
            PrintPlan(plan);
        }
        for (std::size_t i = 0; i < plan.items.size(); ++i) {
            reporter.Decided(plan.items[i], i);
        }
        if (refuseClashes) {
            reporter.Note(Tr("nothing written: %1 inputs share an output name (--on-clash fail)",
                             {std::to_string(planned.clashes)}));
        }
        reporter.Summary(planned, options.dryRun, 0);
        return planned.failed > 0 || refuseClashes ? exitSomeFailed : exitAllWritten;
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
    for (std::size_t i = 0; i < plan.items.size(); ++i) {
        if (plan.items[i].status != ItemStatus::planned) {
            reporter.Decided(plan.items[i], i);
        }
    }
    reporter.Begin();

    RunSettings settings;
    settings.config = options.config;
    settings.format = options.format;
    settings.save = SaveOptionsOf(options);
    settings.develop = options.rawDevelop;
    settings.jobs = options.jobs > 0 ? static_cast<std::size_t>(options.jobs) : 0;
    settings.threadsPerImage = options.threadsPerImage;
    RunCallbacks callbacks;
    callbacks.stopRequested = StopRequested;
    callbacks.result = [&reporter](std::size_t index, const JobItem& item) {
        reporter.Done(item, index);
    };
    callbacks.progress = [&reporter](std::size_t done, std::size_t) { reporter.Progress(done); };
    const RunOutcome outcome = RunJob(plan.items, settings, callbacks);

    const int signal = stopSignal.load();
    for (const std::size_t i : outcome.notStarted) {
        reporter.Decided(plan.items[i], i);  // not started: the run was stopped
    }
    const JobCounts counts = CountItems(plan.items);
    reporter.Summary(counts, false, signal);
    if (signal != 0) {
        return exitSignalBase + signal;
    }
    return counts.failed > 0 ? exitSomeFailed : exitAllWritten;
}

}  // namespace Tq::Application::Cli
