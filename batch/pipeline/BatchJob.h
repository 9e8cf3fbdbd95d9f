#pragma once

// The batch job shared by lumora-batch and the window's batch: which folders may be used, what
// is listed, which output each input gets, and the result of each input. Plain data in, plain
// results out; the front ends only present them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "batch/pipeline/BatchPipeline.h"
#include "libs/common/Failure.h"

namespace Tq::Application {

// What became of one input. `planned` is the state before the run (and of inputs a stop left
// out); the others are final. `paired`: the other file of a RAW+JPEG pair is written instead.
enum class ItemStatus { planned, written, failed, skipped, notImage, clash, paired };

// The name scripts see: "planned", "written", "failed", "skipped", "not-image", "clash",
// "paired".
std::string_view StatusName(ItemStatus status);

struct JobItem {
    std::string input;   // as listed: the given path, or folder / relative name
    std::string output;  // the planned output; empty where nothing would be written
    ItemStatus status = ItemStatus::planned;
    std::string message;           // why it was skipped, not an image, a clash, or failed: in
                                   // the library's English (JSON), the text of `reason`
    Tq::Common::Failure reason{};  // the same as a value, for the front ends' own texts
    bool outputExists = false;     // skipped because its output already exists (--skip-existing)
    std::string clashedWith{};     // keepBoth: the input that keeps the unnumbered name
    FileTimings timings{};         // where the time went, once run
    FileStage failedStage = FileStage::none;  // the step that failed, when known

    // The reason, or for an item given only a message, that text.
    Tq::Common::Failure Why() const {
        return reason.Empty() && !message.empty() ? Tq::Common::Failure::Text(message) : reason;
    }
    // Sets the reason and its English message together.
    void SetReason(Tq::Common::Failure why) {
        message = Tq::Common::EnglishText(why);
        reason = std::move(why);
    }
};

// What happens to inputs that would share one output.
enum class ClashPolicy {
    last,      // the last in listing order is written, the others become clash
    fail,      // every one of them becomes clash; the front end writes nothing
    keepBoth,  // the first keeps BASE.FORMAT, the later ones get BASE-1.FORMAT, BASE-2.FORMAT...
};

// One of `count` disjoint parts of a job (index from 0). An entry belongs to the part chosen
// by ShardOf(ShardKey(...)), so that the same entry always lands in the same part whatever the
// order of the list or the machine.
struct ShardSpec {
    uint32_t index = 0;
    uint32_t count = 1;
};

// The key that decides an entry's shard: its output path relative to the output folder,
// without the format's extension and without a trailing "-DIGITS" ("2024/IMG_1-2" ->
// "2024/IMG_1"). Every input that could share an output with another, numbered by keepBoth or
// not, has the same key, so a shard decides its clashes exactly as a run over the whole list.
std::string ShardKey(const std::string& relativeFolder, const std::string& inputName,
                     bool keepExtension);

// The part (0 to count-1) of a key: 64-bit FNV-1a of its bytes, mixed by the MurmurHash3
// finaliser, modulo count. Fixed on every machine (never std::hash).
uint32_t ShardOf(std::string_view key, uint32_t count);

// Which file of a RAW+JPEG pair is enhanced: the raw file (more bits, no camera processing) or
// the camera's rendering.
enum class PairPreference { raw, rendered };

struct JobRequest {
    std::vector<std::string> inputs;  // files and folders; a folder gives the files inside it
    // Files and folders from a list (--files-from): taken after `inputs`, as they are, except
    // that one that is missing is skipped instead of making the job impossible.
    std::vector<std::string> listed;
    std::string outputFolder;
    // When set, each given input keeps its path relative to this folder under outputFolder
    // (a file a/b/c.jpg with base "a" goes to outputFolder/b/c.FORMAT).
    std::string base;
    ImageFileType format = ImageFileType::jpg;
    bool recursive = false;      // walk subfolders (not links to folders), mirrored under output
    bool keepExtension = false;  // BASE-EXT.FORMAT instead of BASE.FORMAT
    bool skipExisting = false;   // leave inputs whose output file exists before the run
    ClashPolicy onClash = ClashPolicy::last;
    ShardSpec shard;  // entries of other shards are not listed at all
    PairPreference prefer = PairPreference::raw;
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

// Why the symbolic link at `path` cannot be followed: a link that leads nowhere or a loop of
// links; empty when it can be, or when `path` is no link. The same reason for a given argument
// as for an entry of a folder.
Tq::Common::Failure BrokenLinkReason(const std::string& path);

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
// - otherwise planned with its output. Inputs sharing one output, whichever folders they come
//   from, are decided by request.onClash (last: the last in listing order stays planned, the
//   others become clash, naming it; fail: all become clash; keepBoth: numbered). With
//   skipExisting, a planned input whose output is already a file is skipped (outputExists).
// - RAW+JPEG pairs, before the clashes: a camera raw file and a rendered image (JPEG, HEIF, TIFF)
//   of the same base name in one folder are one shot. Without keepExtension, the files of the
//   kind not preferred become paired, naming the first file of the preferred kind, and are not
//   written; with keepExtension every file keeps its own output, as before.
// - an output with a part longer than the output file system's NAME_MAX, or longer than
//   PATH_MAX as a whole, is failed, with the reason, before anything is decoded.
// Entries outside request.shard are left out before their bytes are read.
// Throws JobError when a given input is missing (and is no link), a given folder cannot be listed,
// or an input lies outside request.base.
JobPlan PlanJob(const JobRequest& request);

// Removes writer temporaries left by processes that died (SIGKILL, power loss) from `folder`:
// only names of the exact pattern, only regular files owned by this user, that no running
// process holds open and that were not modified in the last minute. Returns how many went.
// Never throws.
std::size_t RemoveStaleTemporaries(const std::string& folder);

// How the per-file step makes each output: the enhancement, the output format and its
// options, and how a camera raw file is developed.
struct ItemSettings {
    EnhanceConfig config{};
    ImageFileType format = ImageFileType::jpg;
    Tq::Image::SaveOptions save{};
    Tq::Image::RawDevelop develop = Tq::Image::RawDevelop::full;
};

// The one per-file step of a batch, for both front ends and the tests: creates the item's
// output's folders as needed (below the output folder), then loads (a camera raw file developed
// as settings.develop says), enhances and writes it atomically. Sets status written, or failed with
// the message (std::bad_alloc becomes a plain "not enough memory" text) and the step that failed
// (making the output's folder counts as writing). Never throws. On a failure nothing is written.
void RunItem(JobItem& item, const ItemSettings& settings);

// RunItem in its two steps, for a run that flushes one file while it works on the next: the
// item written up to its last step (an empty file and status failed when that failed; its
// timings filled in), then committed (status written or failed). Never throw.
Tq::Image::PendingFile EncodeItem(JobItem& item, const ItemSettings& settings);
void CommitItem(JobItem& item, Tq::Image::PendingFile&& file);

// Totals over the items, as the summaries show them.
struct JobCounts {
    std::size_t listed = 0;
    std::size_t written = 0;
    std::size_t failed = 0;
    std::size_t notImages = 0;
    std::size_t skipped = 0;       // unreadable entries
    std::size_t outputExists = 0;  // skipped by skipExisting
    std::size_t clashes = 0;
    std::size_t paired = 0;      // the other file of a RAW+JPEG pair written instead
    std::size_t notStarted = 0;  // still planned (a stop)
};
JobCounts CountItems(const std::vector<JobItem>& items);

}  // namespace Tq::Application
