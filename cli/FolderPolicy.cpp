/*
 * Vets the paths of a batch before any image is written and prints the first problem found.
 * CheckUsableFolders only looks at the file system: it tests the inputs, then the output folder,
 * then how the two lie to each other, and hands back through `createTo` whether the output folder
 * has still to be made. PrepareOutputFolder acts on that flag, so it must run after a check that
 * returned true. OutputFolders draws the receiving folders from a finished plan, and ReadList
 * turns a list file or standard input into paths. The functions share no state beyond their
 * arguments, and a false result means the message has already been printed.
 */
#include "cli/FolderPolicy.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "cli/FailureTexts.h"
#include "cli/Messages.h"
#include "cli/NameText.h"
#include "cli/Reporter.h"
#include "cli/Values.h"

namespace Tq::Application::Cli {

namespace fs = std::filesystem;

bool LooksLikeImageFile(const std::string& path) {
    const std::string extension = fs::path(path).extension().string();
    // extension() keeps the dot: "out.jpg" gives ".jpg", and substr(1) hands "jpg" to the lookup.
    // The size test turns away both a name without an extension and one ending in a bare dot, such
    // as "out.", whose extension is just ".".
    return extension.size() > 1 && Tq::Image::ImageFileTypeFromAlias(extension.substr(1));
}

// How each given input is named in messages: "--from 'x'" or "input 'x'".
std::string InputName(const BatchOptions& options, const std::string& input) {
    // The match with --from is by text, so the same folder spelled another way, say "in/" for
    // "in", is named as an input.
    return input == options.from ? "--from " + Quote(input) : Tr("input %1", {Quote(input)});
}

// Stops at the first problem. `createTo` has a meaning only when the result is true: a bad input
// returns before it is even set.
bool CheckUsableFolders(const BatchOptions& options, const JobRequest& request, bool& createTo) {
    for (const auto& input : request.inputs) {
        std::error_code ec;
        // status() follows links and, with an error code passed, reports failure through `ec`
        // instead of throwing.
        const fs::file_status status = fs::status(input, ec);
        const bool isFrom = input == options.from && !options.from.empty();
        // This must come before the not_found test: status() follows the link, so a link to
        // nothing would otherwise be reported as a missing path. A broken --from ends the run,
        // since it was named as the folder to process; any other broken input only drops out.
        if (const Tq::Common::Failure broken = BrokenLinkReason(input); !broken.Empty()) {
            if (isFrom) {
                PrintError(InputName(options, input) + ": " + ShownFailure(broken));
                return false;
            }
            continue;  // skipped in the plan, as a folder's entry would be
        }
        // A missing path can set `ec` as well, so it is tested first to get the plainer message;
        // the `ec` branch below is left with failures such as a parent folder that may not be
        // searched.
        if (status.type() == fs::file_type::not_found) {
            PrintError(InputName(options, input) +
                       Tr(isFrom ? ": no such folder" : ": no such file or folder"));
            return false;
        }
        if (ec) {
            PrintError(InputName(options, input) + ": " + ec.message());
            return false;
        }
        // Only --from has to be a folder; any other input may be a file or a folder.
        if (isFrom && !fs::is_directory(status)) {
            PrintError(InputName(options, input) + Tr(": not a folder"));
            return false;
        }
    }

    std::error_code ec;
    const fs::path to(options.to);
    const fs::file_status toStatus = fs::status(to, ec);
    createTo = false;
    // Tested before the existence checks, because "-" is also a valid folder name: with "." as its
    // parent it would pass them and be marked for creation.
    if (options.to == "-") {
        PrintError(
            Tr("--to needs a folder, not '-'; to write standard output use -o - with --format"));
        return false;
    }
    if (!options.base.empty() && !fs::is_directory(options.base, ec)) {
        PrintError("--base " + Quote(options.base) + Tr(": no such folder"));
        return false;
    }
    // Only a missing name is judged by its extension. A folder that already exists under a name
    // like "set.jpg" is accepted as the output folder.
    if (toStatus.type() == fs::file_type::not_found && LooksLikeImageFile(options.to)) {
        PrintError(Tr("--to %1 names an image file, not a folder; to write one file use -o OUT",
                      {Quote(options.to)}));
        return false;
    }
    // As with the inputs, a broken link looks like a missing path to status(), so it has to be
    // caught before the branch that plans to create the folder.
    if (const Tq::Common::Failure broken = BrokenLinkReason(options.to); !broken.Empty()) {
        std::error_code linkEc;
        const fs::path target = fs::read_symlink(to, linkEc);
        // The target is named only when the link leads nowhere and could be read, since only then
        // does creating that folder help. Other broken links, such as a loop, get the shorter
        // text.
        PrintError(broken.parts.front().reason == Tq::Common::Reason::brokenLink && !linkEc
                       ? Tr("--to %1 is %2 (%3 does not exist); create that folder or choose "
                            "another",
                            {Quote(options.to), ShownFailure(broken), Quote(target.string())})
                       : Tr("--to %1 is %2; choose another output folder",
                            {Quote(options.to), ShownFailure(broken)}));
        return false;
    }
    if (toStatus.type() == fs::file_type::not_found) {
        // A missing output folder is created, but only one level: a mistyped parent is more
        // likely a mistake than a wish for a new tree.
        // "out/" names the folder "out": its parent is the parent of "out".
        const fs::path target = to.has_filename() ? to : to.parent_path();
        fs::path parent = target.parent_path();
        // A bare name has an empty parent path, which is_directory() would reject: "out" is
        // checked against ".", while "a/out" is checked against "a".
        if (parent.empty()) {
            parent = ".";
        }
        if (!fs::is_directory(parent, ec)) {
            PrintError("--to " + Quote(options.to) + Tr(": no such folder, nor its parent folder"));
            return false;
        }
        // The folder is only noted here, not made: the conflict check below can still refuse the
        // run, and then nothing has been changed on disk.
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
    // CheckFolders puts the input that conflicts into `input`, and the messages below name it.
    switch (Tq::Application::CheckFolders(request, &input)) {
        case FolderConflict::none:
            return true;
        case FolderConflict::same:
            // One verdict covers two cases: a folder input that is the output folder itself, and a
            // file input that lies in the output folder. The first message adds the resolved path,
            // because the two may have been spelled differently, for example through a link or
            // "..".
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
    // Reached only by a value that none of the cases names; it counts as no conflict.
    return true;
}

// Call it with the flag from a CheckUsableFolders that returned true: it makes a single level and
// relies on the parent having been checked there.
bool PrepareOutputFolder(const BatchOptions& options, bool createTo) {
    if (createTo) {
        std::error_code ec;
        // A folder of that name that has appeared since the check is not an error for
        // create_directory, so two runs starting together can both pass here.
        fs::create_directory(options.to, ec);
        if (ec) {
            PrintError(Tr("cannot create --to %1: %2", {Quote(options.to), ec.message()}));
            return false;
        }
    }
    // Making a file in a folder needs both write and search permission on it, hence the two bits.
    // A folder just created is tested too.
    if (::access(options.to.c_str(), W_OK | X_OK) != 0) {
        PrintError("--to " + Quote(options.to) + Tr(": not writable"));
        return false;
    }
    return true;
}

// `to` is the first element even when nothing is planned. The others follow in plan order, each
// once; the comparison is by text.
std::vector<std::string> OutputFolders(const JobPlan& plan, const std::string& to) {
    std::vector<std::string> folders{to};
    for (const auto& item : plan.items) {
        // Items with any other status get no output, so their folders do not count.
        if (item.status == ItemStatus::planned) {
            const std::string folder = fs::path(item.output).parent_path().string();
            if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
                folders.push_back(folder);
            }
        }
    }
    return folders;
}

// Appends to `paths` without clearing it. After a false result it may hold the entries read before
// the problem, so the caller should not use it then.
bool ReadList(const BatchOptions& options, std::vector<std::string>& paths) {
    const bool fromStdin = options.filesFrom == "-";
    std::FILE* file = fromStdin ? stdin : std::fopen(options.filesFrom.c_str(), "rb");
    if (file == nullptr) {
        PrintError("--files-from " + Quote(options.filesFrom) + ": " + std::strerror(errno));
        return false;
    }
    const char separator = options.nulSeparated ? '\0' : '\n';
    // Kept outside the read loop, so a path cut by the end of one buffer goes on with the next.
    std::string entry;
    char buffer[1 << 16];
    std::size_t n = 0;
    std::size_t line = 1;
    std::size_t nulLine = 0;  // a NUL in a line ends the name the system sees: never open that
    while (nulLine == 0 && (n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        for (std::size_t i = 0; i < n && nulLine == 0; ++i) {
            if (buffer[i] != separator) {
                // Can only be true when newlines separate the entries; with -0 a NUL is the
                // separator itself, and a newline is then an ordinary byte of a name.
                if (buffer[i] == '\0') {
                    nulLine = line;
                }
                entry += buffer[i];
            } else {
                ++line;
                if (!entry.empty()) {
                    paths.push_back(std::move(entry));
                    // A moved-from string has an unspecified value, so it is emptied before the
                    // next entry is gathered.
                    entry.clear();
                }
            }
        }
    }
    // Read before fclose, after which the stream may no longer be asked. fread returns 0 both at
    // the end and on an error, and only this tells a short list from a failed one.
    const bool failed = std::ferror(file) != 0;
    // Standard input was not opened here, so it is left open.
    if (!fromStdin) {
        std::fclose(file);
    }
    if (nulLine != 0) {
        PrintError(
            Tr("--files-from %1: line %2 holds a NUL byte (a list from find -print0 needs -0)",
               {Quote(options.filesFrom), std::to_string(nulLine)}));
        return false;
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

}  // namespace Tq::Application::Cli
