/*
 * Carries out a batch run from parsed options and gives its exit status. RunBatch hands a run with
 * -o to RunSingle; otherwise it builds a JobRequest, has it planned, and then either reports the
 * plan alone or runs it. The items of the plan are the shared state: indexes into plan.items tie
 * the plan, the runner's callbacks and the reporter together, so the vector must keep its order
 * until the summary. The refusals that return exitUsage come before RunJob.
 */
#include "cli/BatchRun.h"

#include <unistd.h>

#include <string>
#include <vector>

#include "batch/pipeline/BatchJob.h"
#include "batch/runner/BatchRunner.h"
#include "cli/FolderPolicy.h"
#include "cli/Messages.h"
#include "cli/Reporter.h"
#include "cli/SingleRun.h"
#include "cli/StopSignal.h"
#include "libs/raster/MemoryBudget.h"

namespace Tq::Application::Cli {

RunSettings RunSettingsOf(const BatchOptions& options) {
    RunSettings settings;
    settings.config = options.config;
    settings.format = options.format;
    settings.save.jpegQuality = options.quality;
    settings.save.jpegChroma = options.chroma;
    settings.save.lossless = options.lossless;
    settings.save.depth = options.depth;
    settings.save.dither = options.dither;
    settings.develop = options.rawDevelop;
    // Zero or less becomes 0, so a negative count is not cast to a huge size_t: 4 stays 4, -1
    // gives 0.
    settings.jobs = options.jobs > 0 ? static_cast<std::size_t>(options.jobs) : 0;
    settings.threadsPerImage = options.threadsPerImage;
    return settings;
}

int RunBatch(const BatchOptions& options) {
    if (!options.output.empty()) {
        return RunSingle(options);
    }
    InstallStopHandlers(options.quiet);
    Tq::Raster::MemoryBudget::FitProcessLimits();

    JobRequest request;
    // The --from folder goes ahead of the INPUTs, wherever it stood on the command line.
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
        // Only JobError is turned into a usage error; another exception leaves RunBatch.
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
    // A single clash refuses the whole run under ClashPolicy::fail, and the reporter is then given
    // 0 items to run.
    const bool refuseClashes = options.onClash == ClashPolicy::fail && planned.clashes > 0;
    Reporter reporter(options, ::isatty(STDERR_FILENO) == 1, refuseClashes ? 0 : toRun.size(),
                      plan.items.size());
    ReportPlan(options, plan, reporter);

    // Returns ahead of PrepareOutputFolder, RemoveStaleTemporaries and RunJob, so neither a dry
    // run nor a refused one reaches the steps that change folders.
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
    // Must stay ahead of RunJob, while this run has no temporary files of its own in these
    // folders.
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

    const RunSettings settings = RunSettingsOf(options);
    RunCallbacks callbacks;
    callbacks.stopRequested = StopRequested;
    // The lambdas hold a reference to the local reporter, so they must not be called after
    // RunBatch returns.
    callbacks.result = [&reporter](std::size_t index, const JobItem& item) {
        reporter.Done(item, index);
    };
    callbacks.progress = [&reporter](std::size_t done, std::size_t) { reporter.Progress(done); };
    const RunOutcome outcome = RunJob(plan.items, settings, callbacks);

    const int signal = StopSignal();
    for (const std::size_t i : outcome.notStarted) {
        reporter.Decided(plan.items[i], i);  // not started: the run was stopped
    }
    // Counted again because `planned` holds the figures from before the run.
    const JobCounts counts = CountItems(plan.items);
    reporter.Summary(counts, false, signal);
    // A stop outranks failures: signal 15 with three failed files gives 143, not 1.
    if (signal != 0) {
        return exitSignalBase + signal;
    }
    return counts.failed > 0 ? exitSomeFailed : exitAllWritten;
}

}  // namespace Tq::Application::Cli
