#pragma once

// The batch job shared by lumora-batch and the window's batch: which folders may be used, what
// is listed, which output each input gets, and the result of each input. Plain data in, plain
// results out; the front ends only present them.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "batch/pipeline/BatchPipeline.h"

namespace Tq::Application {

// What became of one input. `planned` is the state before the run (and of inputs a stop left
// out); the others are final.
enum class ItemStatus { planned, written, failed, skipped, notImage, clash };

// The name scripts see: "planned", "written", "failed", "skipped", "not-image", "clash".
std::string_view StatusName(ItemStatus status);

struct JobItem {
    std::string input;   // as listed: the given path, or folder / relative name
    std::string output;  // the planned output; empty where nothing would be written
    ItemStatus status = ItemStatus::planned;
    std::string message;        // why it was skipped, not an image, a clash, or failed
    bool outputExists = false;  // skipped because its output already exists (--skip-existing)
    FileTimings timings{};      // where the time went, once run
};

struct JobRequest {
    std::vector<std::string> inputs;  // files and folders; a folder gives the files inside it
    std::string outputFolder;
    ImageFileType format = ImageFileType::jpg;
    bool recursive = false;      // walk subfolders (not links to folders), mirrored under output
    bool keepExtension = false;  // BASE-EXT.FORMAT instead of BASE.FORMAT
    bool skipExisting = false;   // leave inputs whose output file exists before the run
};

struct JobPlan {
    std::vector<JobItem> items;  // every entry met, in listing order
    // Subfolders left out because the request is not recursive (hidden ones not counted).
    std::size_t subfoldersLeftOut = 0;
    // Links to folders met by a recursive walk, never followed.
    std::size_t folderLinksLeftOut = 0;
};

// A folder or input that makes the whole job impossible (missing, cannot be listed).
class JobError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// True when both paths exist and are one directory: the same device and inode, whatever links,
// "..", letter case or mounts lie on the way.
bool SameFolder(const std::string& a, const std::string& b);

// How the output folder stands to one input folder.
enum class FolderConflict {
    none,
    same,               // the output folder is the input folder
    outputInsideInput,  // the output folder lies somewhere below the input folder
    inputInsideOutput,  // the input folder lies below the output folder (matters when recursive)
};

// The first conflict between `outputFolder` (which need not exist yet: then its nearest
// existing parent decides) and the inputs of `request`: for a folder the rules above
// (inputInsideOutput only when recursive); for a file, its own folder being the output folder
// counts as `same`. `conflicting` gets the input concerned.
FolderConflict CheckFolders(const JobRequest& request, std::string* conflicting = nullptr);

// The output of one input: outputFolder / relativeFolder / name, where name is
// BASE.FORMAT, or BASE-EXT.FORMAT with keepExtension and an input that has an extension
// ("IMG_1.jpg" -> "IMG_1-jpg.jpg"; "notes" -> "notes.jpg"). EXT keeps its letter case.
std::string PlannedOutput(const std::string& inputName, const std::string& outputFolder,
                          const std::string& relativeFolder, ImageFileType format,
                          bool keepExtension);

// Well-known sidecars and companion files: XMP (any editor), THM camera thumbnails (JPEG bytes,
// not photos), Apple's AAE edits, RawTherapee, DxO, ON1 and Capture One settings, Takeout and
// camera JSON/XML companions; and the folder files of Windows and Picasa.
inline constexpr std::string_view sidecarExtensions[] = {"xmp", "thm", "aae",  "pp3", "dop",
                                                         "on1", "cos", "json", "xml"};
inline constexpr std::string_view sidecarFileNames[] = {"thumbs.db", "ehthumbs.db", "desktop.ini",
                                                        "picasa.ini"};

// A sidecar by its name: an extension or a whole name of the lists above, compared without
// regard to case. Such files are never enhanced, even when their bytes are an image.
bool IsSidecarName(std::string_view fileName);

// Why the symbolic link at `path` cannot be followed: "a link that leads nowhere" or "a loop of
// links"; empty when it can be, or when `path` is no link. The same words for a given argument
// as for an entry of a folder.
std::string BrokenLinkReason(const std::string& path);

// A temporary file of the image writer: ".NAME.<hex>.lumora-tmp".
bool IsWriterTemporaryName(std::string_view fileName);

// Lists the inputs and plans every output, writing nothing. Folders are listed in byte order
// of the names; the given inputs keep their order. Per entry:
// - a writer's temporary file: never listed;
// - hidden (leading dot) inside a folder, a sidecar, or a regular file whose first bytes match
//   no readable format: notImage, with the reason;
// - a link that leads nowhere or round in a loop, a pipe, device or socket, or a subfolder that
//   cannot be listed: skipped, with the reason (a given input as an entry of a folder);
// - a subfolder: walked when recursive (hidden ones never), else counted in subfoldersLeftOut;
// - otherwise planned with its output. Inputs sharing one output: the last in listing order
//   stays planned, the others become clash, naming it. With skipExisting, a planned input whose
//   output is already a file is skipped (outputExists). An output with a part longer than the
//   output file system's NAME_MAX, or longer than PATH_MAX as a whole, is failed, with the
//   reason, before anything is decoded.
// Throws JobError when a given input is missing (and is no link) or a given folder cannot be
// listed.
JobPlan PlanJob(const JobRequest& request);

// Removes writer temporaries left by processes that died (SIGKILL, power loss) from `folder`:
// only names of the exact pattern, only regular files owned by this user, that no running
// process holds open and that were not modified in the last minute. Returns how many went.
// Never throws.
std::size_t RemoveStaleTemporaries(const std::string& folder);

// Runs one planned item: creates its output's folders as needed (below the output folder),
// then loads, enhances and writes it atomically. Sets status written, or failed with the
// message (std::bad_alloc becomes a plain "not enough memory" text). Never throws.
void RunItem(JobItem& item, const EnhanceConfig& config, ImageFileType format,
             const Tq::Image::SaveOptions& options = {});

// RunItem in two steps, for a run that flushes one file while it works on the next: the item
// written up to its last step (an empty file and status failed when that failed), then
// committed (status written or failed). Never throw.
Tq::Image::PendingFile EncodeItem(JobItem& item, const EnhanceConfig& config, ImageFileType format,
                                  const Tq::Image::SaveOptions& options);
void CommitItem(JobItem& item, Tq::Image::PendingFile&& file);

// Commits the files handed to it on a thread of its own, in the order given, and calls `done`
// for each item on that thread. Add waits while `capacity` files are waiting, so that only a
// few files are held open; Finish (or the destructor) commits the rest and ends the thread.
class CommitQueue {
  public:
    CommitQueue(std::size_t capacity, std::function<void(JobItem&)> done);
    ~CommitQueue();
    CommitQueue(const CommitQueue&) = delete;
    CommitQueue& operator=(const CommitQueue&) = delete;

    void Add(JobItem& item, Tq::Image::PendingFile&& file);
    void Finish();

  private:
    struct Shared;
    std::unique_ptr<Shared> shared_;
};

// Totals over the items, as the summaries show them.
struct JobCounts {
    std::size_t listed = 0;
    std::size_t written = 0;
    std::size_t failed = 0;
    std::size_t notImages = 0;
    std::size_t skipped = 0;       // unreadable entries
    std::size_t outputExists = 0;  // skipped by skipExisting
    std::size_t clashes = 0;
    std::size_t notStarted = 0;  // still planned (a stop)
};
JobCounts CountItems(const std::vector<JobItem>& items);

}  // namespace Tq::Application
