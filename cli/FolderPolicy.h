#pragma once

// Which folders and lists a batch may use, checked before anything is written: the inputs, the
// output folder (made when missing), the folders that will receive outputs, the --files-from
// list.

#include <string>
#include <vector>

#include "batch/pipeline/BatchJob.h"
#include "cli/CommandLine.h"

namespace Tq::Application::Cli {

// A name ending in an extension of a format written here ("out.jpg", "x.TIFF").
bool LooksLikeImageFile(const std::string& path);

// Checks that the inputs and the output folder can be used (they exist, are what they must be,
// and do not conflict: the pipeline's CheckFolders) without changing anything. Returns false
// after printing the reason. `createTo` tells whether OUTDIR must be made.
bool CheckUsableFolders(const BatchOptions& options, const JobRequest& request, bool& createTo);

// Makes OUTDIR when `createTo` and checks that it can be written; false after printing why.
bool PrepareOutputFolder(const BatchOptions& options, bool createTo);

// The existing folders that will receive outputs: where a dead run's temporaries may lie.
std::vector<std::string> OutputFolders(const JobPlan& plan, const std::string& to);

// Reads the paths of --files-from: one a line, or each ended by a NUL byte with -0. Empty
// entries are passed over. False after printing the reason.
bool ReadList(const BatchOptions& options, std::vector<std::string>& paths);

}  // namespace Tq::Application::Cli
