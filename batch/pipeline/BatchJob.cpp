#include "batch/pipeline/BatchJob.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>
#include <utility>

#include "libs/common/TqException.h"

namespace Tq::Application {

using Tq::Common::Failure;
using Tq::Common::Reason;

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

Failure UnreadableReason(fs::file_type type) {
    switch (type) {
        case fs::file_type::fifo:
            return Failure(Reason::aPipe);
        case fs::file_type::socket:
            return Failure(Reason::aSocket);
        case fs::file_type::block:
        case fs::file_type::character:
            return Failure(Reason::aDevice);
        default:
            return Failure(Reason::notAFile);
    }
}

class Lister {
  public:
    explicit Lister(const JobRequest& request) : request_(request) {}

    JobPlan Run() {
        if (!request_.base.empty()) {
            std::error_code ec;
            base_ = fs::weakly_canonical(fs::absolute(request_.base), ec);
            if (ec || !IsFolder(base_)) {
                throw JobError("'" + request_.base + "': no such folder");
            }
        }
        for (const auto& input : request_.inputs) {
            Take(input, false);
        }
        for (const auto& input : request_.listed) {
            Take(input, true);
        }
        PairShots();
        ResolveClashes();
        return std::move(plan_);
    }

  private:
    // A given input: a folder is listed, anything else is one entry. `listed` inputs (from a
    // list of paths) that are missing or cannot be listed are skipped, not fatal: a long list
    // made a while ago may name files that have gone since.
    void Take(const std::string& input, bool listed) {
        const fs::path path(input);
        if (IsWriterTemporaryName(path.filename().string())) {
            return;
        }
        std::error_code ec;
        const fs::file_status status = fs::status(path, ec);
        const bool missing = status.type() == fs::file_type::not_found;
        const std::string reason = missing               ? std::string("no such file or folder")
                                   : ec.value() == ELOOP ? std::string("a loop of links on the way")
                                                         : ec.message();
        const bool folder = !ec && fs::is_directory(status);
        const fs::path relative = RelativeToBase(input, folder);
        if (ec || missing) {
            // A broken link is an odd entry like any other, not a mistyped name.
            if (Failure broken = BrokenLinkReason(input); !broken.Empty()) {
                Add(path, relative, {}, ItemStatus::skipped, std::move(broken));
                return;
            }
        }
        if ((ec || missing) && !listed) {
            throw JobError("'" + input + "': " + reason);
        }
        if (ec || missing) {
            Add(path, relative, {}, ItemStatus::skipped,
                missing ? Failure(Reason::noSuchFile) : Failure::Text(reason));
        } else if (folder) {
            if (!ListFolder(path, relative)) {
                if (!listed) {
                    throw JobError("cannot list the files of '" + input + "': " + listError_);
                }
                Add(path, relative, {}, ItemStatus::skipped,
                    Failure(Reason::cannotListFolder, {listError_}));
            }
        } else {
            AddEntry(path, relative, status);
        }
    }

    // Where a given input's outputs go below the output folder: nowhere deeper without a base;
    // with one, the folder of the input (or the input folder itself) relative to the base.
    fs::path RelativeToBase(const std::string& input, bool folder) const {
        if (base_.empty()) {
            return {};
        }
        std::error_code ec;
        const fs::path absolute = fs::absolute(input, ec);
        // The folder that holds the name given, resolved; the name itself is not followed, so a
        // link keeps its own place in the tree.
        const fs::path holder = folder ? absolute : absolute.parent_path();
        const fs::path relative = fs::weakly_canonical(holder, ec).lexically_relative(base_);
        if (ec || relative.empty() || *relative.begin() == "..") {
            throw JobError("'" + input + "' is not inside the base folder '" + request_.base + "'");
        }
        return relative == "." ? fs::path() : relative;
    }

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
                    Add(path, relative, {}, ItemStatus::skipped,
                        Failure(Reason::cannotListFolder, {listError_}));
                }
                continue;
            }
            if (hidden) {
                Add(path, relative, {}, ItemStatus::notImage, Failure(Reason::hiddenFile));
                continue;
            }
            if (statusEc) {
                Failure broken = BrokenLinkReason(path.string());
                Add(path, relative, {}, ItemStatus::skipped,
                    broken.Empty() ? Failure(Reason::cannotBeRead, {statusEc.message()})
                                   : std::move(broken));
                continue;
            }
            AddEntry(path, relative, target);
        }
        return true;
    }

    // A file given by name or met in a folder, with the status of what it leads to.
    void AddEntry(const fs::path& path, const fs::path& relative, const fs::file_status& status) {
        const std::string name = path.filename().string();
        if (!InShard(relative, name)) {
            return;  // decided by name alone, before the file is opened
        }
        if (!fs::is_regular_file(status)) {
            Add(path, relative, {}, ItemStatus::skipped, UnreadableReason(status.type()));
            return;
        }
        if (IsSidecarName(name)) {
            Add(path, relative, {}, ItemStatus::notImage, Failure(Reason::sidecarFile));
            return;
        }
        Tq::Image::SignatureKind kind = Tq::Image::SignatureKind::none;
        try {
            kind = Variety::ImageSignatureOf(path.string());
            if (kind == Tq::Image::SignatureKind::none) {
                Add(path, relative, {}, ItemStatus::notImage, Failure(Reason::notAnImage));
                return;
            }
        } catch (const TqException& e) {
            if (Add(path, relative, {}, ItemStatus::failed, e.Why())) {
                plan_.items.back().failedStage = FileStage::read;
            }
            return;
        }
        std::string output = PlannedOutput(name, request_.outputFolder, relative.string(),
                                           request_.format, request_.keepExtension);
        if (std::string tooLong = NameTooLong(output); !tooLong.empty()) {
            Add(path, relative, {}, ItemStatus::failed, Failure::Text(std::move(tooLong)), kind);
            return;
        }
        Add(path, relative, std::move(output), ItemStatus::planned, {}, kind);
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

    bool InShard(const fs::path& relative, const std::string& name) const {
        return request_.shard.count <= 1 ||
               ShardOf(ShardKey(relative.generic_string(), name, request_.keepExtension),
                       request_.shard.count) == request_.shard.index;
    }

    // Adds the input when it falls in this run's shard; true when it was added.
    bool Add(const fs::path& input, const fs::path& relative, std::string output, ItemStatus status,
             Failure reason, Tq::Image::SignatureKind kind = Tq::Image::SignatureKind::none) {
        if (!InShard(relative, input.filename().string())) {
            return false;
        }
        JobItem item;
        item.input = input.string();
        item.output = std::move(output);
        item.status = status;
        item.SetReason(std::move(reason));
        plan_.items.push_back(std::move(item));
        kinds_.push_back(kind);
        return true;
    }

    // One shot, one result: of a raw file and a rendered image with the same base name in one
    // folder, the kind not preferred is left. With keepExtension both have outputs of their own.
    void PairShots() {
        using Tq::Image::SignatureKind;
        if (request_.keepExtension) {
            return;
        }
        struct Shot {
            std::vector<std::size_t> raw;
            std::vector<std::size_t> rendered;
        };
        std::map<std::pair<std::string, std::string>, Shot> shots;
        for (std::size_t i = 0; i < plan_.items.size(); ++i) {
            if (plan_.items[i].status != ItemStatus::planned) {
                continue;
            }
            const fs::path input(plan_.items[i].input);
            Shot& shot = shots[{input.parent_path().string(), BaseName(input.string())}];
            if (kinds_[i] == SignatureKind::cameraRaw) {
                shot.raw.push_back(i);
            } else if (kinds_[i] == SignatureKind::rendered) {
                shot.rendered.push_back(i);
            }
        }
        const bool preferRaw = request_.prefer == PairPreference::raw;
        for (const auto& [key, shot] : shots) {
            if (shot.raw.empty() || shot.rendered.empty()) {
                continue;
            }
            const std::size_t kept = preferRaw ? shot.raw.front() : shot.rendered.front();
            for (const std::size_t i : preferRaw ? shot.rendered : shot.raw) {
                plan_.items[i].status = ItemStatus::paired;
                plan_.items[i].SetReason(
                    Failure(preferRaw ? Reason::pairedWithRaw : Reason::pairedWithRendered,
                            {plan_.items[kept].input}));
            }
        }
    }

    void ResolveClashes() {
        // Every planned output with the inputs that would write it, in listing order.
        std::map<std::string, std::vector<std::size_t>> byOutput;
        for (std::size_t i = 0; i < plan_.items.size(); ++i) {
            if (plan_.items[i].status == ItemStatus::planned) {
                byOutput[plan_.items[i].output].push_back(i);
            }
        }
        std::set<std::string> taken;
        for (const auto& [output, group] : byOutput) {
            taken.insert(output);
        }
        for (const auto& [output, group] : byOutput) {
            for (std::size_t k = 0; group.size() > 1 && k < group.size(); ++k) {
                JobItem& item = plan_.items[group[k]];
                const JobItem& first = plan_.items[group.front()];
                const JobItem& last = plan_.items[group.back()];
                switch (request_.onClash) {
                    case ClashPolicy::last:
                        if (k + 1 < group.size()) {
                            item.status = ItemStatus::clash;
                            item.SetReason(Failure(Reason::sameOutputWrittenInstead, {last.input}));
                        }
                        break;
                    case ClashPolicy::fail:
                        item.status = ItemStatus::clash;
                        item.SetReason(
                            Failure(Reason::sameOutput,
                                    {k == 0 ? plan_.items[group[1]].input : first.input}));
                        break;
                    case ClashPolicy::keepBoth:
                        if (k > 0) {
                            item.output = NumberedOutput(output, taken);
                            item.clashedWith = first.input;
                        }
                        break;
                }
            }
        }
        for (auto& item : plan_.items) {
            // Decided before anything is written, so that an output written early in this run
            // never makes a later input look done.
            std::error_code ec;
            if (item.status == ItemStatus::planned && request_.skipExisting &&
                fs::is_regular_file(item.output, ec)) {
                item.status = ItemStatus::skipped;
                item.outputExists = true;
                item.SetReason(Failure(Reason::outputExists));
            }
        }
    }

    // FOLDER/STEM-N.FORMAT for the lowest N from 1 whose name no other input takes.
    static std::string NumberedOutput(const std::string& output, std::set<std::string>& taken) {
        const fs::path path(output);
        for (std::size_t n = 1;; ++n) {
            const std::string numbered =
                (path.parent_path() /
                 (path.stem().string() + "-" + std::to_string(n) + path.extension().string()))
                    .string();
            if (taken.insert(numbered).second) {
                return numbered;
            }
        }
    }

    const JobRequest& request_;
    fs::path base_;  // request_.base resolved, empty without one
    JobPlan plan_;
    std::vector<Tq::Image::SignatureKind> kinds_;  // beside plan_.items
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
        case ItemStatus::paired:
            return "paired";
    }
    return "unknown";
}

Failure BrokenLinkReason(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode) || ::stat(path.c_str(), &st) == 0) {
        return {};
    }
    return errno == ELOOP    ? Failure(Reason::linkLoop)
           : errno == ENOENT ? Failure(Reason::brokenLink)
                             : Failure();
}

bool SameFolder(const std::string& a, const std::string& b) {
    const auto idA = IdOf(a);
    const auto idB = IdOf(b);
    return idA && idB && *idA == *idB && IsFolder(a);
}

FolderConflict CheckFolders(const JobRequest& request, std::string* conflicting) {
    bool outputExists = false;
    const std::vector<FileId> output = FolderAndParents(request.outputFolder, outputExists);
    // The base folder holds inputs as an input folder does, so it is checked as one.
    std::vector<std::string> inputs = request.inputs;
    inputs.insert(inputs.end(), request.listed.begin(), request.listed.end());
    if (!request.base.empty()) {
        inputs.push_back(request.base);
    }
    for (const auto& input : inputs) {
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

std::string ShardKey(const std::string& relativeFolder, const std::string& inputName,
                     bool keepExtension) {
    std::string stem = BaseName(inputName);
    if (keepExtension) {
        const std::string extension = Extension(fs::path(inputName).filename().string());
        if (!extension.empty()) {
            stem += '-';
            stem += extension;
        }
    }
    // "IMG_1-2" and "IMG_1" share a key: a numbered output of one may be the name of the other.
    const auto dash = stem.find_last_of('-');
    if (dash != std::string::npos && dash > 0 && dash + 1 < stem.size() &&
        std::all_of(stem.begin() + static_cast<std::ptrdiff_t>(dash) + 1, stem.end(),
                    [](char c) { return c >= '0' && c <= '9'; })) {
        stem.resize(dash);
    }
    return relativeFolder.empty() ? stem : relativeFolder + "/" + stem;
}

uint32_t ShardOf(std::string_view key, uint32_t count) {
    uint64_t h = 0xcbf29ce484222325ULL;
    for (const char c : key) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ULL;
    }
    // FNV-1a's low bits follow the last bytes closely; the finaliser spreads every bit.
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return count == 0 ? 0 : static_cast<uint32_t>(h % count);
}

bool IsSidecarName(std::string_view fileName) {
    const std::string lower = Lower(fileName);
    if (std::find(std::begin(sidecarFileNames), std::end(sidecarFileNames), lower) !=
        std::end(sidecarFileNames)) {
        return true;
    }
    const std::string extension = Extension(lower);
    return std::find(std::begin(sidecarExtensions), std::end(sidecarExtensions), extension) !=
           std::end(sidecarExtensions);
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
            case ItemStatus::paired:
                ++counts.paired;
                break;
        }
    }
    return counts;
}

}  // namespace Tq::Application
