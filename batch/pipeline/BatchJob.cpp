#include "batch/pipeline/BatchJob.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "batch/pipeline/Stopwatch.h"
#include "libs/common/TqException.h"

namespace Tq::Application {

namespace fs = std::filesystem;
using Tq::Common::TqException;
using Tq::Image::Variety;

namespace {

struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    auto operator<=>(const FileId&) const = default;
};

std::optional<FileId> IdOf(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return FileId{st.st_dev, st.st_ino};
}

bool IsFolder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// The folder itself, then each of its parents up to the root, by identity. A folder that does
// not exist yet is represented by its nearest existing parent; `exists` tells which.
std::vector<FileId> FolderAndParents(const fs::path& folder, bool& exists) {
    std::error_code ec;
    fs::path p = fs::absolute(folder, ec);
    exists = IsFolder(p);
    if (!exists) {
        // Only a path that does not exist yet is taken apart by its text; an existing one is
        // resolved on disk, where ".." after a link means the link's target's parent.
        p = p.lexically_normal();
        if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) {
            p = p.parent_path();  // "out/" names "out"
        }
        while (!IsFolder(p) && p != p.root_path() && p.has_parent_path()) {
            p = p.parent_path();
        }
    }
    const fs::path canonical = fs::canonical(p, ec);
    if (!ec) {
        p = canonical;
    }
    std::vector<FileId> ids;
    for (;;) {
        if (const auto id = IdOf(p)) {
            ids.push_back(*id);
        }
        if (p == p.root_path() || !p.has_parent_path()) {
            break;
        }
        p = p.parent_path();
    }
    return ids;
}

bool Contains(const std::vector<FileId>& ids, const FileId& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

std::string Lower(std::string_view s) {
    std::string lower(s);
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower;
}

// The text after the last dot that is not a leading one; empty when there is none.
std::string Extension(const std::string& fileName) {
    const std::string base = BaseName(fileName);
    return fileName.size() > base.size() + 1 ? fileName.substr(base.size() + 1) : std::string();
}

const char* UnreadableReason(fs::file_type type) {
    switch (type) {
        case fs::file_type::fifo:
            return "a pipe, not a file";
        case fs::file_type::socket:
            return "a socket, not a file";
        case fs::file_type::block:
        case fs::file_type::character:
            return "a device, not a file";
        default:
            return "not a regular file";
    }
}

class Lister {
  public:
    explicit Lister(const JobRequest& request) : request_(request) {}

    JobPlan Run() {
        for (const auto& input : request_.inputs) {
            const fs::path path(input);
            if (IsWriterTemporaryName(path.filename().string())) {
                continue;
            }
            std::error_code ec;
            const fs::file_status status = fs::status(path, ec);
            if (ec || status.type() == fs::file_type::not_found) {
                // A broken link is an odd entry like any other, not a mistyped name.
                if (std::string broken = BrokenLinkReason(input); !broken.empty()) {
                    Add(path, {}, ItemStatus::skipped, std::move(broken));
                    continue;
                }
                throw JobError("'" + input + "': " +
                               (status.type() == fs::file_type::not_found
                                    ? std::string("no such file or folder")
                                : ec.value() == ELOOP ? std::string("a loop of links on the way")
                                                      : ec.message()));
            }
            if (fs::is_directory(status)) {
                if (!ListFolder(path, {})) {
                    throw JobError("cannot list the files of '" + input + "': " + listError_);
                }
            } else {
                AddEntry(path, {}, status);
            }
        }
        ResolveClashes();
        return std::move(plan_);
    }

  private:
    bool ListFolder(const fs::path& folder, const fs::path& relative) {
        std::vector<std::string> names;
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            names.push_back(it->path().filename().string());
        }
        if (ec) {
            listError_ = ec.message();
            return false;
        }
        std::sort(names.begin(), names.end());
        for (const auto& name : names) {
            const fs::path path = folder / name;
            if (IsWriterTemporaryName(name)) {
                continue;
            }
            std::error_code statusEc;
            const fs::file_status own = fs::symlink_status(path, statusEc);
            if (own.type() == fs::file_type::not_found) {
                continue;  // gone since it was listed
            }
            if (statusEc) {
                // Names readable but entries not (a folder without search permission): the
                // folder cannot be listed, as when its names cannot be read.
                listError_ = statusEc.message();
                return false;
            }
            const fs::file_status target = fs::status(path, statusEc);
            const bool hidden = name.front() == '.';
            if (!statusEc && fs::is_directory(target)) {
                if (hidden) {
                    continue;  // .git, .thumbnails and the like are nobody's photos
                }
                if (fs::is_symlink(own)) {
                    ++(request_.recursive ? plan_.folderLinksLeftOut : plan_.subfoldersLeftOut);
                } else if (!request_.recursive) {
                    ++plan_.subfoldersLeftOut;
                } else if (!ListFolder(path, relative / name)) {
                    Add(path, {}, ItemStatus::skipped, "cannot list this folder: " + listError_);
                }
                continue;
            }
            if (hidden) {
                Add(path, {}, ItemStatus::notImage, "a hidden file");
                continue;
            }
            if (statusEc) {
                std::string broken = BrokenLinkReason(path.string());
                Add(path, {}, ItemStatus::skipped,
                    broken.empty() ? "cannot be read: " + statusEc.message() : std::move(broken));
                continue;
            }
            AddEntry(path, relative, target);
        }
        return true;
    }

    // A file given by name or met in a folder, with the status of what it leads to.
    void AddEntry(const fs::path& path, const fs::path& relative, const fs::file_status& status) {
        if (!fs::is_regular_file(status)) {
            Add(path, {}, ItemStatus::skipped, UnreadableReason(status.type()));
            return;
        }
        const std::string name = path.filename().string();
        if (IsSidecarName(name)) {
            Add(path, {}, ItemStatus::notImage, "a sidecar file");
            return;
        }
        try {
            if (!Variety::HasImageSignature(path.string())) {
                Add(path, {}, ItemStatus::notImage, "not an image in a format this program reads");
                return;
            }
        } catch (const TqException& e) {
            Add(path, {}, ItemStatus::failed, e.Message());
            return;
        }
        std::string output = PlannedOutput(name, request_.outputFolder, relative.string(),
                                           request_.format, request_.keepExtension);
        if (std::string tooLong = NameTooLong(output); !tooLong.empty()) {
            Add(path, {}, ItemStatus::failed, std::move(tooLong));
            return;
        }
        Add(path, std::move(output), ItemStatus::planned, {});
    }

    // Why `output` cannot be created on the output's file system: a part of it (below the
    // output folder) longer than its NAME_MAX, or the whole longer than PATH_MAX. Found here so
    // that the dry run shows it and no image is decoded for nothing.
    std::string NameTooLong(const std::string& output) {
        if (nameMax_ == 0) {
            fs::path existing = request_.outputFolder.empty() ? "." : request_.outputFolder;
            while (!IsFolder(existing) && existing.has_parent_path() &&
                   existing != existing.parent_path()) {
                existing = existing.parent_path();
            }
            const long limit = ::pathconf(existing.c_str(), _PC_NAME_MAX);
            nameMax_ = limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
        }
        const fs::path below = fs::path(output).lexically_relative(request_.outputFolder);
        for (const auto& part : below.empty() ? fs::path(output) : below) {
            if (part.native().size() > nameMax_) {
                return "its output name would be " + std::to_string(part.native().size()) +
                       " bytes long, more than the " + std::to_string(nameMax_) +
                       " bytes a name may have on the output's file system";
            }
        }
        if (output.size() >= PATH_MAX) {
            return "its output path would be " + std::to_string(output.size()) +
                   " bytes long, more than the " + std::to_string(PATH_MAX - 1) +
                   " bytes a path may have";
        }
        return {};
    }

    void Add(const fs::path& input, std::string output, ItemStatus status, std::string message) {
        plan_.items.push_back({input.string(), std::move(output), status, std::move(message)});
    }

    void ResolveClashes() {
        std::map<std::string, std::size_t> last;
        for (std::size_t i = 0; i < plan_.items.size(); ++i) {
            if (plan_.items[i].status == ItemStatus::planned) {
                last[plan_.items[i].output] = i;
            }
        }
        for (std::size_t i = 0; i < plan_.items.size(); ++i) {
            JobItem& item = plan_.items[i];
            if (item.status != ItemStatus::planned) {
                continue;
            }
            const std::size_t winner = last[item.output];
            if (winner != i) {
                item.status = ItemStatus::clash;
                item.message =
                    "same output as '" + plan_.items[winner].input + "', which is written instead";
                continue;
            }
            // Decided before anything is written, so that an output written early in this run
            // never makes a later input look done.
            std::error_code ec;
            if (request_.skipExisting && fs::is_regular_file(item.output, ec)) {
                item.status = ItemStatus::skipped;
                item.outputExists = true;
                item.message = "its output exists";
            }
        }
    }

    const JobRequest& request_;
    JobPlan plan_;
    std::string listError_;
    std::size_t nameMax_ = 0;  // of the output folder's file system, once asked
};

// Every file that a process of this user holds open, by identity.
std::set<FileId> OpenFiles() {
    std::set<FileId> open;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return open;
    }
    while (const dirent* process = ::readdir(proc)) {
        const std::string pid = process->d_name;
        if (pid.empty() || !std::all_of(pid.begin(), pid.end(), ::isdigit)) {
            continue;
        }
        const std::string fdFolder = "/proc/" + pid + "/fd";
        DIR* fds = ::opendir(fdFolder.c_str());
        if (fds == nullptr) {
            continue;
        }
        while (const dirent* fd = ::readdir(fds)) {
            if (fd->d_name[0] == '.') {
                continue;
            }
            if (const auto id = IdOf(fdFolder + "/" + fd->d_name)) {
                open.insert(*id);
            }
        }
        ::closedir(fds);
    }
    ::closedir(proc);
    return open;
}

}  // namespace

std::string_view StatusName(ItemStatus status) {
    switch (status) {
        case ItemStatus::planned:
            return "planned";
        case ItemStatus::written:
            return "written";
        case ItemStatus::failed:
            return "failed";
        case ItemStatus::skipped:
            return "skipped";
        case ItemStatus::notImage:
            return "not-image";
        case ItemStatus::clash:
            return "clash";
    }
    return "unknown";
}

std::string BrokenLinkReason(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode) || ::stat(path.c_str(), &st) == 0) {
        return {};
    }
    return errno == ELOOP    ? "a loop of links"
           : errno == ENOENT ? "a link that leads nowhere"
                             : std::string();
}

bool SameFolder(const std::string& a, const std::string& b) {
    const auto idA = IdOf(a);
    const auto idB = IdOf(b);
    return idA && idB && *idA == *idB && IsFolder(a);
}

FolderConflict CheckFolders(const JobRequest& request, std::string* conflicting) {
    bool outputExists = false;
    const std::vector<FileId> output = FolderAndParents(request.outputFolder, outputExists);
    for (const auto& input : request.inputs) {
        FolderConflict found = FolderConflict::none;
        if (IsFolder(input)) {
            const auto id = IdOf(input);
            if (!id) {
                continue;
            }
            if (outputExists && !output.empty() && output.front() == *id) {
                found = FolderConflict::same;
            } else if (Contains(output, *id)) {
                found = FolderConflict::outputInsideInput;
            } else if (request.recursive && outputExists && !output.empty()) {
                bool inputExists = false;
                const std::vector<FileId> inputChain = FolderAndParents(input, inputExists);
                if (Contains(inputChain, output.front())) {
                    found = FolderConflict::inputInsideOutput;
                }
            }
        } else {
            // The folder that holds the name given, not the one a link leads to: the output of
            // that name would replace the entry itself.
            std::error_code ec;
            const fs::path parent = fs::absolute(input, ec).parent_path();
            if (outputExists && !output.empty() && IdOf(parent) == output.front()) {
                found = FolderConflict::same;
            }
        }
        if (found != FolderConflict::none) {
            if (conflicting != nullptr) {
                *conflicting = input;
            }
            return found;
        }
    }
    return FolderConflict::none;
}

std::string PlannedOutput(const std::string& inputName, const std::string& outputFolder,
                          const std::string& relativeFolder, ImageFileType format,
                          bool keepExtension) {
    std::string name = BaseName(inputName);
    if (keepExtension) {
        const std::string extension = Extension(fs::path(inputName).filename().string());
        if (!extension.empty()) {
            name += '-';
            name += extension;
        }
    }
    name += '.';
    name += Tq::Image::ImageFileTypeName(format);
    fs::path path(outputFolder);
    if (!relativeFolder.empty()) {
        path /= relativeFolder;
    }
    return (path / name).string();
}

bool IsSidecarName(std::string_view fileName) {
    static constexpr std::string_view names[] = {"thumbs.db", "ehthumbs.db", "desktop.ini",
                                                 "picasa.ini"};
    // XMP (any editor), THM camera thumbnails (JPEG bytes, not photos), Apple's AAE edits,
    // RawTherapee, DxO, ON1 and Capture One settings, Takeout and camera JSON/XML companions.
    static constexpr std::string_view extensions[] = {"xmp", "thm", "aae",  "pp3", "dop",
                                                      "on1", "cos", "json", "xml"};
    const std::string lower = Lower(fileName);
    if (std::find(std::begin(names), std::end(names), lower) != std::end(names)) {
        return true;
    }
    const std::string extension = Extension(lower);
    return std::find(std::begin(extensions), std::end(extensions), extension) !=
           std::end(extensions);
}

bool IsWriterTemporaryName(std::string_view fileName) {
    constexpr std::string_view suffix = ".lumora-tmp";
    if (fileName.size() <= suffix.size() + 1 || fileName.front() != '.' ||
        !fileName.ends_with(suffix)) {
        return false;
    }
    // ".NAME.<hex>": the tag after the last dot, NAME before it, both non-empty.
    const std::string_view middle = fileName.substr(1, fileName.size() - 1 - suffix.size());
    const auto dot = middle.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == middle.size()) {
        return false;
    }
    const std::string_view tag = middle.substr(dot + 1);
    return std::all_of(tag.begin(), tag.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

JobPlan PlanJob(const JobRequest& request) {
    return Lister(request).Run();
}

std::size_t RemoveStaleTemporaries(const std::string& folder) {
    // A writer has its temporary open from creation until just before the rename; the minute
    // covers that last instant and any writer whose descriptors this user cannot see.
    constexpr std::time_t grace = 60;
    const std::time_t now = std::time(nullptr);
    std::vector<std::pair<std::string, FileId>> candidates;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!IsWriterTemporaryName(it->path().filename().string())) {
            continue;
        }
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid() || st.st_mtime > now - grace) {
            continue;
        }
        candidates.emplace_back(it->path().string(), FileId{st.st_dev, st.st_ino});
    }
    if (candidates.empty()) {
        return 0;
    }
    const std::set<FileId> open = OpenFiles();
    std::size_t removed = 0;
    for (const auto& [path, id] : candidates) {
        if (!open.contains(id) && ::unlink(path.c_str()) == 0) {
            ++removed;
        }
    }
    return removed;
}

namespace {

void Failed(JobItem& item, std::string message) {
    item.status = ItemStatus::failed;
    item.message = std::move(message);
}

}  // namespace

Tq::Image::PendingFile EncodeItem(JobItem& item, const EnhanceConfig& config, ImageFileType format,
                                  const Tq::Image::SaveOptions& options) {
    try {
        const fs::path folder = fs::path(item.output).parent_path();
        std::error_code ec;
        if (!folder.empty() && !IsFolder(folder)) {
            fs::create_directories(folder, ec);
            if (ec) {
                throw TqException("Cannot write \"" + item.output +
                                  "\": its folder cannot be made: " + ec.message() + ".");
            }
        }
        return EncodeEnhancedFile(item.input, item.output, config, format, options, &item.timings);
    } catch (const std::bad_alloc&) {
        Failed(item, "not enough memory for this image");
    } catch (const std::exception& e) {
        Failed(item, e.what());
    }
    return {};
}

void CommitItem(JobItem& item, Tq::Image::PendingFile&& file) {
    Stopwatch clock;
    try {
        Tq::Image::PendingFile own = std::move(file);
        own.Commit();
        item.timings.commit = clock.Lap();
        item.status = ItemStatus::written;
        item.message.clear();
    } catch (const std::bad_alloc&) {
        Failed(item, "not enough memory for this image");
    } catch (const std::exception& e) {
        Failed(item, e.what());
    }
}

void RunItem(JobItem& item, const EnhanceConfig& config, ImageFileType format,
             const Tq::Image::SaveOptions& options) {
    Tq::Image::PendingFile file = EncodeItem(item, config, format, options);
    if (!file.Empty()) {
        CommitItem(item, std::move(file));
    }
}

struct CommitQueue::Shared {
    std::function<void(JobItem&)> done;
    std::size_t capacity = 1;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::pair<JobItem*, Tq::Image::PendingFile>> waiting;
    bool finishing = false;
    std::thread thread;

    void Loop() {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return finishing || !waiting.empty(); });
            if (waiting.empty()) {
                return;
            }
            auto [item, file] = std::move(waiting.front());
            waiting.pop_front();
            lock.unlock();
            changed.notify_all();
            CommitItem(*item, std::move(file));
            done(*item);
            lock.lock();
        }
    }
};

CommitQueue::CommitQueue(std::size_t capacity, std::function<void(JobItem&)> done)
    : shared_(std::make_unique<Shared>()) {
    shared_->done = std::move(done);
    shared_->capacity = std::max<std::size_t>(capacity, 1);
    try {
        shared_->thread = std::thread([s = shared_.get()] { s->Loop(); });
    } catch (const std::system_error&) {
        // No thread to be had: Add commits at once instead.
    }
}

CommitQueue::~CommitQueue() {
    Finish();
}

void CommitQueue::Add(JobItem& item, Tq::Image::PendingFile&& file) {
    Shared& s = *shared_;
    if (!s.thread.joinable()) {
        CommitItem(item, std::move(file));
        s.done(item);
        return;
    }
    std::unique_lock lock(s.mutex);
    s.changed.wait(lock, [&s] { return s.waiting.size() < s.capacity; });
    s.waiting.emplace_back(&item, std::move(file));
    lock.unlock();
    s.changed.notify_all();
}

void CommitQueue::Finish() {
    Shared& s = *shared_;
    {
        const std::lock_guard lock(s.mutex);
        s.finishing = true;
    }
    s.changed.notify_all();
    if (s.thread.joinable()) {
        s.thread.join();
    }
}

JobCounts CountItems(const std::vector<JobItem>& items) {
    JobCounts counts;
    counts.listed = items.size();
    for (const auto& item : items) {
        switch (item.status) {
            case ItemStatus::planned:
                ++counts.notStarted;
                break;
            case ItemStatus::written:
                ++counts.written;
                break;
            case ItemStatus::failed:
                ++counts.failed;
                break;
            case ItemStatus::skipped:
                ++(item.outputExists ? counts.outputExists : counts.skipped);
                break;
            case ItemStatus::notImage:
                ++counts.notImages;
                break;
            case ItemStatus::clash:
                ++counts.clashes;
                break;
        }
    }
    return counts;
}

}  // namespace Tq::Application
