#include "cli/SingleRun.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "batch/pipeline/BatchJob.h"
#include "batch/runner/BatchRunner.h"
#include "cli/BatchRun.h"
#include "cli/FailureTexts.h"
#include "cli/Messages.h"
#include "cli/Reporter.h"
#include "cli/StopSignal.h"
#include "cli/Values.h"
#include "libs/common/TqException.h"
#include "libs/image/Variety.h"

namespace Tq::Application::Cli {

namespace fs = std::filesystem;
using Tq::Common::Failure;
using Tq::Common::Reason;

namespace {

// The spool's folders: "lumora-batch.XXXXXX" in the temporary folder, each with a file
// `lockName` that its run holds locked (flock) while it lives. The lock goes with the process
// however it ends, so a folder whose lock can be taken belongs to no running process.
constexpr std::string_view spoolPrefix = "lumora-batch.";
constexpr const char* lockName = "lock";

// Removes the spool folders of runs that are gone: folders of this user of the spool's name
// whose lock file can be locked. One without a lock file is passed over for a minute, the
// instant between its making and its locking.
void RemoveStaleSpools(const fs::path& temporary) {
    constexpr std::time_t grace = 60;
    const std::time_t now = std::time(nullptr);
    std::error_code ec;
    for (fs::directory_iterator it(temporary, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        struct stat st {};
        if (!name.starts_with(spoolPrefix) || name.size() != spoolPrefix.size() + 6 ||
            ::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != ::geteuid()) {
            continue;
        }
        const std::string lock = (it->path() / lockName).string();
        const int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        bool stale = false;
        if (fd >= 0) {
            stale = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
            ::close(fd);
        } else {
            stale = errno == ENOENT && st.st_mtime < now - grace;
        }
        if (stale) {
            std::error_code ignored;
            fs::remove_all(it->path(), ignored);
        }
    }
}

// A private folder for what goes through standard input and output, locked while this run
// lives and removed on every return.
class ScratchFolder {
  public:
    ScratchFolder() = default;
    ~ScratchFolder() {
        if (!path_.empty()) {
            std::error_code ec;
            fs::remove_all(path_, ec);
        }
        if (lock_ >= 0) {
            ::close(lock_);
        }
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // The folder, made on first use; empty (after printing why) when it cannot be made.
    const std::string& Path() {
        if (path_.empty()) {
            std::error_code ec;
            const fs::path temporary = fs::temp_directory_path(ec);
            if (!ec) {
                RemoveStaleSpools(temporary);
            }
            std::string pattern = (temporary / (std::string(spoolPrefix) + "XXXXXX")).string();
            if (!ec && ::mkdtemp(pattern.data()) != nullptr) {
                path_ = pattern;
                const std::string lock = path_ + "/" + lockName;
                lock_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                if (lock_ < 0 || ::flock(lock_, LOCK_EX | LOCK_NB) != 0) {
                    PrintError(Tr("cannot make a temporary folder: %1", {std::strerror(errno)}));
                    fs::remove_all(path_, ec);
                    path_.clear();
                }
            } else {
                PrintError(Tr("cannot make a temporary folder: %1", {std::strerror(errno)}));
            }
        }
        return path_;
    }

  private:
    std::string path_;
    int lock_ = -1;
};

// Writes all of `data`. False on an error.
bool WriteAll(int to, const char* data, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
        const ssize_t w = ::write(to, data + done, size - done);
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(w);
    }
    return true;
}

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
        if (!WriteAll(to, buffer, static_cast<std::size_t>(n))) {
            return false;
        }
    }
}

enum class Saved { whole, failed, tooLarge, stopped };

// Standard input saved whole into `path` (decoders read files, and a pipe cannot be sniffed
// and then read again), no more than `cap` bytes. The stop signals are let through only while
// waiting for input, so that a stop ends a stream that never ends at once.
Saved SaveStandardInput(const std::string& path, uint64_t cap) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return Saved::failed;
    }
    sigset_t stops;
    sigset_t before;
    sigemptyset(&stops);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        sigaddset(&stops, signal);
    }
    ::pthread_sigmask(SIG_BLOCK, &stops, &before);
    sigset_t waiting = before;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        sigdelset(&waiting, signal);
    }
    Saved saved = Saved::whole;
    uint64_t total = 0;
    char buffer[1 << 16];
    for (;;) {
        if (StopRequested()) {
            saved = Saved::stopped;
            break;
        }
        pollfd in{STDIN_FILENO, POLLIN, 0};
        if (::ppoll(&in, 1, nullptr, &waiting) < 0) {
            if (errno == EINTR) {
                continue;
            }
            saved = Saved::failed;
            break;
        }
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n == 0) {
            break;
        }
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            saved = Saved::failed;
            break;
        }
        total += static_cast<uint64_t>(n);
        if (total > cap) {
            saved = Saved::tooLarge;
            break;
        }
        if (!WriteAll(fd, buffer, static_cast<std::size_t>(n))) {
            saved = Saved::failed;
            break;
        }
    }
    const int error = errno;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (::close(fd) != 0 && saved == Saved::whole) {
        saved = Saved::failed;
    }
    errno = error;
    return saved;
}

// The item's messages name the spool file as the user named it: "-".
void NameAsGiven(JobItem& item, const std::string& spool, const std::string& given) {
    const auto replace = [&](std::string& text) {
        for (std::size_t at = text.find(spool); at != std::string::npos;
             at = text.find(spool, at + given.size())) {
            text.replace(at, spool.size(), given);
        }
    };
    for (Tq::Common::Failure::Part& part : item.reason.parts) {
        for (std::string& arg : part.args) {
            replace(arg);
        }
    }
    replace(item.message);
}

}  // namespace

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
        switch (SaveStandardInput(input, options.maxInputSize)) {
            case Saved::whole:
                break;
            case Saved::failed:
                PrintError(Tr("cannot read standard input: %1", {std::strerror(errno)}));
                return exitUsage;
            case Saved::tooLarge:
                PrintError(
                    Tr("- (standard input) is larger than --max-input-size %1; nothing was "
                       "written",
                       {SizeText(options.maxInputSize)}));
                return exitUsage;
            case Saved::stopped:
                return exitSignalBase + StopSignal();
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
        item.SetReason(Failure(Reason::notAFile));
    } else {
        try {
            if (!Tq::Image::Variety::HasImageSignature(input)) {
                item.status = ItemStatus::notImage;
                item.SetReason(Failure(Reason::notAnImage));
            }
        } catch (const std::exception& e) {
            item.status = ItemStatus::failed;
            item.SetReason(Tq::Common::WhyOf(e));
        }
    }
    if (input != given) {
        NameAsGiven(item, input, given);
    }
    if (item.status == ItemStatus::planned && options.skipExisting && !toStdout &&
        fs::is_regular_file(options.output, ec)) {
        item.status = ItemStatus::skipped;
        item.outputExists = true;
        item.SetReason(Failure(Reason::outputExists));
    }

    const bool run = item.status == ItemStatus::planned;
    Reporter reporter(options, ::isatty(STDERR_FILENO) == 1, run ? 1 : 0, 1);
    ReportPlan(options, plan, reporter);
    if (item.status == ItemStatus::notImage) {
        reporter.Note(Tr("skipped ") + given + ": " + ShownReason(item));  // asked for by name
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
    // Run as any batch, as a plan of one: the runner gives the file every core, stops before it
    // when asked, and fails it as the batch would. The item names the scratch files meanwhile.
    item.input = input;
    item.output = output;
    RunCallbacks callbacks;
    callbacks.stopRequested = StopRequested;
    const RunOutcome outcome = RunJob(plan.items, RunSettingsOf(options), callbacks);
    item.input = given;
    item.output = options.output;
    if (input != given) {
        NameAsGiven(item, input, given);
    }
    if (toStdout) {
        NameAsGiven(item, output, options.output);
    }
    if (!outcome.notStarted.empty()) {
        reporter.Decided(item, 0);  // not started: the run was stopped
        const JobCounts counts = CountItems(plan.items);
        reporter.Summary(counts, false, StopSignal());
        return exitSignalBase + StopSignal();
    }
    if (item.status == ItemStatus::written && toStdout) {
        const int fd = ::open(output.c_str(), O_RDONLY | O_CLOEXEC);
        const bool copied = fd >= 0 && CopyStream(fd, STDOUT_FILENO);
        if (fd >= 0) {
            ::close(fd);
        }
        if (!copied) {
            item.status = ItemStatus::failed;
            item.SetReason(Failure::Text("cannot write standard output: " +
                                         std::string(std::strerror(errno))));
        }
    }
    reporter.Done(item, 0);
    reporter.Progress(1);
    const JobCounts counts = CountItems(plan.items);
    const int signal = StopSignal();
    reporter.Summary(counts, false, signal);
    if (signal != 0) {
        return exitSignalBase + signal;
    }
    return counts.failed > 0 ? exitSomeFailed : exitAllWritten;
}

}  // namespace Tq::Application::Cli
