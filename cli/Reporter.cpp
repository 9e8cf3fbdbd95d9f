/*
 * Reports a batch run: notes, progress and the closing line go to stderr, JSON records and the
 * dry-run plan to stdout. The Reporter's public methods may be called from several threads; they
 * take mutex_ and hand over to the methods ending in Locked, which expect it to be held already.
 * Records come in with Done or Decided in whatever order files finish, and wait in pending_ until
 * those of all lower indexes are there. Summary prints its record at once, so it has to come after
 * the last of those calls.
 */
#include "cli/Reporter.h"

#include <algorithm>
#include <cstdio>

#include "cli/FailureTexts.h"
#include "cli/Messages.h"
#include "cli/NameText.h"
#include "libs/common/QuietStderr.h"

namespace Tq::Application::Cli {

namespace {

std::string Seconds(double s) {
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "%.1f s", s);
    return buffer;
}

// Rounds to whole seconds: 59.6 gives "1:00" and 3725.4 gives "1:02:05". The cap comes before the
// cast because a double too large for long long, such as an endless estimate, has no defined
// conversion.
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

// An empty text becomes the bare word null, not an empty JSON string, so a reader can tell "no
// message" by type.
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
    // These four counts are shown even when zero, as in "3 files: 2 written, 1 failed, 0 not
    // images"; singular and plural are separate texts for Tr. In a dry run the files not started
    // are those to write.
    std::string line = std::to_string(c.listed) + Tr(c.listed == 1 ? " file: " : " files: ") +
                       std::to_string(dryRun ? c.notStarted : c.written) +
                       Tr(dryRun ? " to write, " : " written, ") + std::to_string(c.failed) +
                       Tr(" failed, ") + std::to_string(c.notImages) +
                       Tr(c.notImages == 1 ? " not an image" : " not images");
    // Adds a count only when it isn't zero, so an ordinary run keeps a short line.
    auto part = [&line](std::size_t n, const char* text) {
        if (n > 0) {
            line += Tr(", ") + std::to_string(n) + Tr(text);
        }
    };
    part(c.skipped, " skipped (unreadable)");
    part(c.clashes, c.clashes == 1 ? " name clash" : " name clashes");
    part(c.paired, " paired (one result a shot)");
    part(c.outputExists, " left (output exists)");
    // A dry run has already shown this number as "to write", so it passes 0 here to keep it from
    // being listed twice.
    part(dryRun ? 0 : c.notStarted, " not started");
    return line;
}

// Unlike the text form, this gives every count, zeros included, under keys that don't go through
// Tr, so scripts find the same fields in each language. In a dry run the files to write are under
// "not_started".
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

}  // namespace

// Works without a Reporter: it takes no lock and clears no progress bar, so a bar still on the
// terminal's line would stay in front of the message.
void PrintError(const std::string& message) {
    const std::string line = std::string(programName) + ": " + OneLine(message) + "\n";
    Tq::Common::WriteProgramStderr(line);
}

// `total` is what the progress counts up to, while `items` sizes the JSON buffers and so bounds
// the indexes given to Done and Decided. The clock starts here, so Elapsed includes whatever
// happens before Begin.
Reporter::Reporter(const BatchOptions& options, bool terminal, std::size_t total, std::size_t items)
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

// Notes are printed under --quiet as well; that option silences the progress and the summary line.
void Reporter::Note(const std::string& text) {
    std::lock_guard lock(mutex_);
    NoteLocked(text);
}

// Leaves the locking to Note; taking mutex_ here too would lock it twice in one thread.
void Reporter::Verbose(const std::string& text) {
    if (verbose_) {
        Note(text);
    }
}

// Draws the bar before the first file is done. Without a terminal nothing is printed until
// ShowCountLocked reaches a new step.
void Reporter::Begin() {
    std::lock_guard lock(mutex_);
    if (!quiet_ && terminal_) {
        DrawBarLocked();
    }
}

// Holds the lock over all of a file's lines, so those of another thread can't come between them.
// The count is left alone: the bar moves only through Progress.
void Reporter::Done(const JobItem& item, std::size_t index) {
    std::lock_guard lock(mutex_);
    if (item.status == ItemStatus::failed) {
        // A file whose output could not be written is no file passed over: it failed, as the
        // summary counts it.
        NoteLocked(Tr(item.failedStage == FileStage::write ? "failed " : "skipped ") + item.input +
                   ": " + ShownReason(item));
    }
    if (verbose_ && item.status == ItemStatus::written) {
        NoteLocked(Tr("written %1 -> %2", {item.input, item.output}));
    }
    if (timings_ && item.status == ItemStatus::written) {
        NoteLocked(TimingsText(item));
    }
    JsonLocked(item, index);
}

// `done` is the number of files finished so far, not an increment.
void Reporter::Progress(std::size_t done) {
    std::lock_guard lock(mutex_);
    done_ = done;
    ShowCountLocked();
}

// Files the JSON record without a note. An item that never reaches Done needs this call, because a
// missing index holds back every record after it.
void Reporter::Decided(const JobItem& item, std::size_t index) {
    std::lock_guard lock(mutex_);
    JsonLocked(item, index);
}

void Reporter::Summary(const JobCounts& counts, bool dryRun, int signal) {
    std::lock_guard lock(mutex_);
    // Comes before the test of quiet_, so --quiet still leaves a script its summary record.
    if (json_) {
        const std::string line = JsonSummary(counts, dryRun, signal, Elapsed());
        std::fputs(line.c_str(), stdout);
        std::fflush(stdout);
    }
    if (quiet_) {
        return;
    }
    // Goes back to the start of the line and clears it, so the summary takes the place of the bar.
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

double Reporter::Elapsed() const {
    return std::chrono::duration<double>(Clock::now() - start_).count();
}

// Needs mutex_ held. The note overwrites the bar, which returns with the next Progress. Under
// --quiet no bar was drawn, so no control codes are sent.
void Reporter::NoteLocked(const std::string& text) {
    std::string line = std::string(programName) + ": " + OneLine(text) + "\n";
    if (terminal_ && !quiet_) {
        line = "\r\033[K" + line;
    }
    Tq::Common::WriteProgramStderr(line);
}

// Keeps stdout in the order of the indexes. If 2, 0 and 1 arrive in turn, the first call prints
// nothing, the second prints 0, the third prints 1 and 2. An index past the end is ignored, and
// one that was already printed isn't printed again.
void Reporter::JsonLocked(const JobItem& item, std::size_t index) {
    if (!json_ || index >= ready_.size()) {
        return;
    }
    pending_[index] = JsonItem(item, dryRun_);
    ready_[index] = true;
    bool wrote = false;
    while (nextJson_ < ready_.size() && ready_[nextJson_]) {
        std::fputs(pending_[nextJson_].c_str(), stdout);
        // Swapping with a temporary gives the record's memory back now; clear() could keep it
        // until the Reporter goes.
        std::string().swap(pending_[nextJson_]);
        ++nextJson_;
        wrote = true;
    }
    // One flush for the whole run of records, so a program reading the pipe sees them without
    // waiting for the buffer to fill.
    if (wrote) {
        std::fflush(stdout);
    }
}

void Reporter::ShowCountLocked() {
    if (quiet_) {
        return;
    }
    if (terminal_) {
        DrawBarLocked();
        return;
    }
    // Without a terminal a line appears only when a new step is reached: with 10 steps and 200
    // files, 57 done is step 2, as were 40 to 56. The end gets a step above all others, so the
    // full count is always shown, and testing for it first keeps a total of 0 out of the division.
    const std::size_t step = done_ >= total_ ? kProgressSteps + 1 : done_ * kProgressSteps / total_;
    if (step <= stepShown_) {
        return;
    }
    stepShown_ = step;
    const std::string line = std::string(programName) + ": " + std::to_string(done_) + "/" +
                             std::to_string(total_) + "\n";
    Tq::Common::WriteProgramStderr(line);
}

// Callers check quiet_ and terminal_ and hold mutex_. No newline is written, so the next drawing
// lands on the same line.
void Reporter::DrawBarLocked() {
    constexpr std::size_t width = 24;
    // 57 of 200 files fill 6 of the 24 places. done_ must not exceed total_, or `width - filled`
    // and the files left would wrap around.
    const std::size_t filled = total_ == 0 ? width : done_ * width / total_;
    std::string line = "\r\033[K[" + std::string(filled, '#') + std::string(width - filled, '.') +
                       "] " + std::to_string(done_) + "/" + std::to_string(total_);
    const double elapsed = Elapsed();
    // No rate exists before the first file is done, and the time left is divided by it. With 10 of
    // 40 files done in 4 s, the rate is 2.50 and the 30 left take 12 s, shown as "0:12".
    if (done_ > 0 && elapsed > 0) {
        const double rate = static_cast<double>(done_) / elapsed;
        char buffer[64];
        std::snprintf(buffer, sizeof(buffer), "  %.2f", rate);
        line += buffer + Tr(" files/s");
        line += "  " + FormatTime(static_cast<double>(total_ - done_) / rate) + Tr(" left");
    }
    Tq::Common::WriteProgramStderr(line);
}

std::string Reporter::TimingsText(const JobItem& item) {
    const FileTimings& t = item.timings;
    const auto where = [](bool beside) { return beside ? "on the helper" : "inline"; };
    char text[256];
    std::snprintf(text, sizeof text,
                  "load %.1f ms, analysis %.1f ms %s (waited %.1f), prepare %.1f ms, encode "
                  "%.1f ms, curve %.1f ms %s (waited %.1f), commit %.1f ms",
                  t.load, t.analysis, where(t.analysisBeside), t.analysisWait, t.prepare, t.encode,
                  t.curve, where(t.curveBeside), t.curveWait, t.commit);
    // The name is added outside the fixed buffer, so a long path can't push the figures out of it.
    return "timings " + item.input + ": " + text;
}

// The first branch that fits decides, so an item gets at most one note and the order of the tests
// matters. What the user should know goes through Note; files that aren't images and results that
// already exist are shown only with --verbose.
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
        // An item skipped because its output exists is passed on to the last branch, where it is a
        // verbose line only.
        if (item.status == ItemStatus::skipped && !item.outputExists) {
            reporter.Note(Tr("skipped ") + item.input + ": " + ShownReason(item));
        } else if (item.status == ItemStatus::failed) {
            reporter.Note(Tr("skipped ") + item.input + ": " + ShownReason(item));
        } else if (item.status == ItemStatus::clash) {
            // The hint is left out once --keep-extension is set or the clash policy is something
            // other than `last`.
            reporter.Note(Tr("name clash: %1 would also be written to %2: %3",
                             {item.input, item.output, ShownReason(item)}) +
                          (options.keepExtension || options.onClash != ClashPolicy::last
                               ? std::string()
                               : Tr(" (--keep-extension or --on-clash keep-both keeps both)")));
        } else if (!item.clashedWith.empty()) {
            // Reached by items that keep their own status but were given a numbered name, since
            // real clashes were taken above.
            reporter.Note(Tr("name clash: %1 numbered %2 beside '%3' (--on-clash keep-both)",
                             {item.input, item.output, item.clashedWith}));
        } else if (item.status == ItemStatus::notImage) {
            reporter.Verbose(Tr("not-image %1: %2", {item.input, ShownReason(item)}));
        } else if (item.outputExists) {
            reporter.Verbose(Tr("left %1: %2", {item.input, ShownReason(item)}));
        }
    }
}

// Writes one line for each item to stdout, whatever its status, while ReportPlan sends its notes
// to stderr. It takes no lock, so it shouldn't run while a Reporter is printing records.
void PrintPlan(const JobPlan& plan) {
    for (const auto& item : plan.items) {
        std::string line;
        switch (item.status) {
            case ItemStatus::planned:
                line = Tr("write %1 -> %2", {item.input, item.output});
                break;
            case ItemStatus::clash:
                line = Tr("clash %1 -> %2: %3", {item.input, item.output, ShownReason(item)});
                break;
            case ItemStatus::paired:
                line = Tr("paired %1: %2", {item.input, ShownReason(item)});
                break;
            case ItemStatus::notImage:
                line = Tr("not-image %1: %2", {item.input, ShownReason(item)});
                break;
            case ItemStatus::skipped:
                line = Tr("skip %1: %2", {item.input, ShownReason(item)});
                break;
            case ItemStatus::failed:
            case ItemStatus::written:
                line = Tr("fail %1: %2", {item.input, ShownReason(item)});
                break;
        }
        // The newline is added after OneLine, so each item ends its own line.
        line = OneLine(line) + '\n';
        std::fputs(line.c_str(), stdout);
    }
}

}  // namespace Tq::Application::Cli
