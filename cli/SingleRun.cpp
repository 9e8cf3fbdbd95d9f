#include "cli/SingleRun.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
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
