#include "libs/image/io/DecoderProcess.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "libs/common/Parallelism.h"
#include "libs/common/TqException.h"
#include "libs/image/codecs/Codecs.h"
#include "libs/image/io/Errors.h"
#include "libs/image/io/Sandbox.h"
#include "libs/raster/MemoryBudget.h"

extern char** environ;

namespace Tq::Image::Detail {

using Tq::Common::TqException;
using Tq::Raster::Bitmap;
using Tq::Raster::PixelFormat;

namespace {

// The helper's descriptors: the input, the socket to the loader, the memory file of the result.
constexpr int kInputFd = 3;
constexpr int kControlFd = 4;
constexpr int kResultFd = 5;

// The helper's address space: its libraries, threads and allocator arenas, the input read whole,
// and the decoded image with the decoder's own buffers (a load's share is at most
// kMaxImageBytes; the libraries' intermediate images can double it).
constexpr uint64_t kHelperBaseAddressSpace = uint64_t{1} << 30;
uint64_t HelperAddressSpace(int64_t inputBytes) {
    return kHelperBaseAddressSpace + static_cast<uint64_t>(inputBytes) +
           2 * static_cast<uint64_t>(kMaxImageBytes);
}

// One message on the socket (SOCK_SEQPACKET keeps them whole).
enum class Word : uint32_t { check = 1, granted = 2, done = 3 };
struct Message {
    Word word;
    uint32_t unused;
    int64_t width;
    int64_t height;
    int64_t bytes;
};

// What the helper ends with, at the start of the result file; the sections follow in this
// order: pixels (stride * height), palette (4 bytes an entry), EXIF, XMP, IPTC, ICC, message.
enum class Outcome : uint32_t { image = 1, readError = 2, outOfMemory = 3, otherError = 4 };
constexpr uint32_t kResultMagic = 0x4C4D4452;  // "RDML"
struct ResultHeader {
    uint32_t magic;
    Outcome outcome;
    int32_t width;
    int32_t height;
    int32_t format;
    int32_t stride;
    uint32_t paletteEntries;
    uint8_t hasMetadata;
    uint8_t jpegChromaAcross;
    uint8_t jpegChromaDown;
    uint8_t unused;
    uint64_t exif;
    uint64_t xmp;
    uint64_t iptc;
    uint64_t icc;
    uint64_t message;
};

struct Settings {
    std::mutex mutex;
    std::string helper;  // empty: found beside the program
    std::chrono::milliseconds timeLimit = kDecoderTimeLimit;
};
Settings& TheSettings() {
    static Settings settings;
    return settings;
}
std::atomic<bool> apart{true};

std::string ProgramFolder() {
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) {
        return ".";
    }
    std::string exe(buffer.data(), static_cast<std::size_t>(n));
    const auto slash = exe.rfind('/');
    return slash == std::string::npos ? std::string(".") : exe.substr(0, slash);
}

// Beside the program (the build tree), then the installed helper folder seen from the program's
// folder (LUMORA_HELPER_FROM_BINDIR, from the install rules). The first candidate when neither
// exists, so that the error names a place to look.
const std::string& FoundHelper() {
    static const std::string found = [] {
        const std::string folder = ProgramFolder();
        const std::string beside = folder + "/" + kDecoderHelperName;
        const std::string installed =
            folder + "/" + LUMORA_HELPER_FROM_BINDIR + "/" + kDecoderHelperName;
        for (const std::string& candidate : {beside, installed}) {
            if (::access(candidate.c_str(), X_OK) == 0) {
                return candidate;
            }
        }
        return installed;
    }();
    return found;
}

void CloseFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

struct Fds {
    int input = -1;
    int control = -1;  // ours
    int helperControl = -1;
    int result = -1;
    ~Fds() {
        CloseFd(input);
        CloseFd(control);
        CloseFd(helperControl);
        CloseFd(result);
    }
};

// The running helper: killed and reaped on every path that leaves it behind.
class Helper {
  public:
    explicit Helper(pid_t pid) : pid_(pid) {}
    ~Helper() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            Reap();
        }
    }
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

    void Kill() { ::kill(pid_, SIGKILL); }
    // The helper's wait status once it has ended.
    int Reap() {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return status;
    }

  private:
    pid_t pid_;
};

int DupAbove(int fd, const std::string& path) {
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    if (copy < 0) {
        ThrowRead(path, ErrnoReason(errno));
    }
    return copy;
}

bool ReadWhole(int fd, void* buffer, std::size_t size, uint64_t offset) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteWhole(int fd, const void* buffer, std::size_t size, uint64_t offset) {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n =
            ::pwrite(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool Send(int fd, const Message& message) {
    ssize_t n = 0;
    do {
        n = ::send(fd, &message, sizeof message, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(sizeof message);
}

// The image of a result file that the helper wrote, checked against what it was granted: the
// helper ran hostile input, so nothing it says is taken on trust. nullopt when the file is not a
// whole, consistent result.
struct Sections {
    ResultHeader header{};
    uint64_t pixels = 0;
};
std::optional<Sections> ReadHeader(int fd, int64_t granted) {
    Sections s;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !ReadWhole(fd, &s.header, sizeof s.header, 0) ||
        s.header.magic != kResultMagic) {
        return std::nullopt;
    }
    const ResultHeader& h = s.header;
    uint64_t total = sizeof h;
    const auto add = [&total](uint64_t n) {
        if (n > (uint64_t{1} << 40)) {
            return false;
        }
        total += n;
        return true;
    };
    if (h.outcome == Outcome::image) {
        const auto format = static_cast<PixelFormat>(h.format);
        int32_t stride = 0;
        try {
            if (h.width < 1 || h.height < 1) {
                return std::nullopt;
            }
            stride = Bitmap::StrideFor(h.width, format);
        } catch (const std::exception&) {
            return std::nullopt;
        }
        // No more pixels than the share granted: the loader's budget holds whatever it says.
        const int64_t bytes = int64_t{stride} * h.height;
        if (stride != h.stride || bytes > granted ||
            h.paletteEntries > (Tq::Raster::IsIndexed(format) ? 256u : 0u)) {
            return std::nullopt;
        }
        s.pixels = static_cast<uint64_t>(stride) * static_cast<uint64_t>(h.height);
        if (!add(s.pixels) || !add(uint64_t{4} * h.paletteEntries)) {
            return std::nullopt;
        }
    }
    for (const uint64_t n : {h.exif, h.xmp, h.iptc, h.icc, h.message}) {
        if (!add(n)) {
            return std::nullopt;
        }
    }
    if (total != static_cast<uint64_t>(st.st_size)) {
        return std::nullopt;
    }
    return s;
}

std::vector<uint8_t> ReadBlock(int fd, uint64_t size, uint64_t& offset) {
    std::vector<uint8_t> block(size);
    if (size > 0 && !ReadWhole(fd, block.data(), size, offset)) {
        throw std::runtime_error("the decoder's result could not be read");
    }
    offset += size;
    return block;
}

// The outcome of the helper's result file: the image, or the error the decoder threw.
Bitmap TakeResult(const std::string& path, int fd, const Sections& s) {
    const ResultHeader& h = s.header;
    uint64_t offset = sizeof h;
    if (h.outcome != Outcome::image) {
        offset += h.exif + h.xmp + h.iptc + h.icc;
        const std::vector<uint8_t> text = ReadBlock(fd, h.message, offset);
        const std::string message(text.begin(), text.end());
        switch (h.outcome) {
            case Outcome::readError:
                throw TqException(Tq::Common::Deserialized(message));
            case Outcome::outOfMemory:
                throw std::bad_alloc();
            default:
                throw std::runtime_error(message);
        }
    }
    Bitmap bmp(h.width, h.height, static_cast<PixelFormat>(h.format), Tq::Raster::forOverwrite);
    if (!ReadWhole(fd, bmp.Bits(), s.pixels, offset)) {
        ThrowRead(path, FileReason::decoderCrashed);
    }
    offset += s.pixels;
    if (Tq::Raster::IsIndexed(bmp.Format())) {
        const std::vector<uint8_t> bytes = ReadBlock(fd, uint64_t{4} * h.paletteEntries, offset);
        std::vector<uint32_t> palette(h.paletteEntries);
        std::memcpy(palette.data(), bytes.data(), bytes.size());
        bmp.SetPalette(std::move(palette));
    }
    if (h.hasMetadata != 0) {
        auto metadata = std::make_shared<Tq::Raster::ImageMetadata>();
        metadata->exif = ReadBlock(fd, h.exif, offset);
        metadata->xmp = ReadBlock(fd, h.xmp, offset);
        metadata->iptc = ReadBlock(fd, h.iptc, offset);
        metadata->icc = ReadBlock(fd, h.icc, offset);
        metadata->jpegChromaAcross = h.jpegChromaAcross;
        metadata->jpegChromaDown = h.jpegChromaDown;
        bmp.SetMetadata(std::move(metadata));
    }
    return bmp;
}

}  // namespace

bool DecodesApart(FileKind kind) {
    return kind == FileKind::heif || kind == FileKind::raw || kind == FileKind::jxl;
}

void SetDecoderHelperForTesting(const std::string& helper, std::chrono::milliseconds timeLimit) {
    Settings& settings = TheSettings();
    const std::lock_guard lock(settings.mutex);
    settings.helper = helper;
    settings.timeLimit = timeLimit;
}

void SetDecodingApart(bool enabled) {
    apart.store(enabled);
}

bool DecodingApartEnabled() {
    return apart.load();
}

Bitmap DecodeApart(const Format& format, const InputFile& file, RawDevelop develop,
                   LoadContext& load) {
    const std::string& path = file.Path();
    std::string helper;
    std::chrono::milliseconds timeLimit{};
    {
        Settings& settings = TheSettings();
        const std::lock_guard lock(settings.mutex);
        helper = settings.helper.empty() ? FoundHelper() : settings.helper;
        timeLimit = settings.timeLimit;
    }
    // The input held whole by the helper counts here, as it does when decoded in this process.
    if (file.Size() <= kMaxFileBytes) {
        load.ReserveInput(static_cast<std::size_t>(file.Size()));
    }

    Fds fds;
    fds.result = ::memfd_create("lumora-decoded", MFD_CLOEXEC);
    int pair[2] = {-1, -1};
    if (fds.result < 0 || ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        ThrowRead(path, ErrnoReason(errno));
    }
    fds.control = pair[0];
    fds.helperControl = pair[1];
    // Copies above the helper's numbers, so that no dup2 below overwrites a source it still
    // needs; every one close-on-exec, so that helpers started meanwhile by other threads do not
    // inherit them.
    fds.input = DupAbove(file.Fd(), path);
    {
        const int control = DupAbove(fds.helperControl, path);
        CloseFd(fds.helperControl);
        fds.helperControl = control;
        const int result = DupAbove(fds.result, path);
        CloseFd(fds.result);
        fds.result = result;
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    struct Cleanup {
        posix_spawn_file_actions_t* actions;
        posix_spawnattr_t* attributes;
        ~Cleanup() {
            ::posix_spawn_file_actions_destroy(actions);
            ::posix_spawnattr_destroy(attributes);
        }
    } cleanup{&actions, &attributes};
    // Its standard streams go nowhere: what a library prints as it fails would mix with the
    // program's own output.
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, fds.input, kInputFd);
    ::posix_spawn_file_actions_adddup2(&actions, fds.helperControl, kControlFd);
    ::posix_spawn_file_actions_adddup2(&actions, fds.result, kResultFd);
    // A session of its own: the terminal's Ctrl+C stops the program, which then decides; it does
    // not kill the helper under it as though the file had crashed it. Every signal as default,
    // none blocked.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setsigdefault(&attributes, &all);
    ::posix_spawnattr_setflags(&attributes,
                               POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

    const std::string kind = std::to_string(static_cast<int>(format.kind));
    const std::string rawDevelop = std::to_string(static_cast<int>(develop));
    const std::string highDepth = load.HighDepth() ? "1" : "0";
    const std::string space = std::to_string(HelperAddressSpace(file.Size()));
    // The image's share of the cores goes with it: the libraries' threads in the helper obey it.
    const std::string threads = std::to_string(Tq::Common::ThreadsPerImage());
    std::vector<char*> argv = {
        const_cast<char*>(kDecoderHelperName), const_cast<char*>(kind.c_str()),
        const_cast<char*>(rawDevelop.c_str()), const_cast<char*>(highDepth.c_str()),
        const_cast<char*>(space.c_str()),      const_cast<char*>(path.c_str()),
        const_cast<char*>(threads.c_str()),    nullptr};
    pid_t pid = -1;
    const int spawned =
        ::posix_spawn(&pid, helper.c_str(), &actions, &attributes, argv.data(), environ);
    if (spawned != 0) {
        ThrowRead(path, "its decoder " + helper + " could not be started (" +
                            std::strerror(spawned) + ")");
    }
    Helper running(pid);
    CloseFd(fds.helperControl);
    CloseFd(fds.input);

    int64_t granted = 0;
    for (;;) {
        pollfd watch{fds.control, POLLIN, 0};
        int ready = 0;
        do {
            ready = ::poll(&watch, 1, static_cast<int>(timeLimit.count()));
        } while (ready < 0 && errno == EINTR);
        if (ready == 0) {
            running.Kill();
            running.Reap();
            ThrowRead(path, FileReason::decoderHung);
        }
        Message message{};
        ssize_t got = 0;
        do {
            got = ::recv(fds.control, &message, sizeof message, 0);
        } while (got < 0 && errno == EINTR);
        if (got != static_cast<ssize_t>(sizeof message)) {
            // The helper ended without its result: a crash, an abort, or killed.
            running.Reap();
            ThrowRead(path, FileReason::decoderCrashed);
        }
        if (message.word == Word::check) {
            // Throws what the check throws in this process (too large, no memory); the helper
            // is killed on the way out.
            load.CheckDecodeBytes(path, message.width, message.height, message.bytes);
            granted = std::max(granted, message.bytes);
            if (!Send(fds.control, Message{Word::granted, 0, 0, 0, 0})) {
                running.Reap();
                ThrowRead(path, FileReason::decoderCrashed);
            }
            continue;
        }
        if (message.word != Word::done) {
            ThrowRead(path, FileReason::decoderCrashed);
        }
        const int status = running.Reap();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            ThrowRead(path, FileReason::decoderCrashed);
        }
        const std::optional<Sections> sections = ReadHeader(fds.result, granted);
        if (!sections) {
            ThrowRead(path, FileReason::decoderCrashed);
        }
        return TakeResult(path, fds.result, *sections);
    }
}

namespace {

// The helper's report: the header and its sections, written to the result file in one pass.
bool WriteResult(const ResultHeader& header, const Bitmap* bmp, const std::string& message) {
    uint64_t offset = 0;
    const auto put = [&offset](const void* data, std::size_t size) {
        if (size > 0 && !WriteWhole(kResultFd, data, size, offset)) {
            return false;
        }
        offset += size;
        return true;
    };
    if (!put(&header, sizeof header)) {
        return false;
    }
    if (bmp != nullptr) {
        const std::size_t pixels =
            static_cast<std::size_t>(bmp->Stride()) * static_cast<std::size_t>(bmp->Height());
        if (!put(bmp->Bits(), pixels) ||
            !put(bmp->Palette().data(), 4 * std::size_t{header.paletteEntries})) {
            return false;
        }
        if (const auto& metadata = bmp->Metadata()) {
            for (const auto* block :
                 {&metadata->exif, &metadata->xmp, &metadata->iptc, &metadata->icc}) {
                if (!put(block->data(), block->size())) {
                    return false;
                }
            }
        }
    }
    return put(message.data(), message.size());
}

bool ReportError(Outcome outcome, const std::string& message) {
    ResultHeader header{};
    header.magic = kResultMagic;
    header.outcome = outcome;
    header.message = message.size();
    return WriteResult(header, nullptr, message);
}

bool ReportImage(const Bitmap& bmp) {
    ResultHeader header{};
    header.magic = kResultMagic;
    header.outcome = Outcome::image;
    header.width = bmp.Width();
    header.height = bmp.Height();
    header.format = static_cast<int32_t>(bmp.Format());
    header.stride = bmp.Stride();
    header.paletteEntries =
        Tq::Raster::IsIndexed(bmp.Format()) ? static_cast<uint32_t>(bmp.Palette().size()) : 0;
    if (const auto& metadata = bmp.Metadata()) {
        header.hasMetadata = 1;
        header.jpegChromaAcross = metadata->jpegChromaAcross;
        header.jpegChromaDown = metadata->jpegChromaDown;
        header.exif = metadata->exif.size();
        header.xmp = metadata->xmp.size();
        header.iptc = metadata->iptc.size();
        header.icc = metadata->icc.size();
    }
    return WriteResult(header, &bmp, {});
}

// Asks the loader to check a size and take its share; returns once granted. A refusal kills
// this process (the loader throws the refusal itself), so it never returns then.
void AskLoader(int64_t width, int64_t height, int64_t bytes) {
    if (!Send(kControlFd, Message{Word::check, 0, width, height, bytes})) {
        ::_exit(4);
    }
    Message reply{};
    ssize_t got = 0;
    do {
        got = ::recv(kControlFd, &reply, sizeof reply, 0);
    } while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(sizeof reply) || reply.word != Word::granted) {
        ::_exit(4);
    }
}

}  // namespace

int RunDecoderHelper(int argc, char** argv) {
    // Gone with the loader, whatever it died of.
    (void)::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    if (argc != 7) {
        return 2;
    }
    const Format* format = FormatOf(static_cast<FileKind>(std::atoi(argv[1])));
    const auto develop = static_cast<RawDevelop>(std::atoi(argv[2]));
    const bool highDepth = std::strcmp(argv[3], "1") == 0;
    const uint64_t space = std::strtoull(argv[4], nullptr, 10);
    const std::string path = argv[5];
    const Tq::Common::ImageShare share(std::atoi(argv[6]));
    const Tq::Common::UseShare useShare(share);
    if (format == nullptr || format->streams || !DecodesApart(format->kind)) {
        return 2;
    }
    bool reported = false;
    try {
        if (const std::string why = EnterDecoderSandbox(space); !why.empty()) {
            ThrowRead(path, "its decoder could not be shut in: " + why);
        }
        // Under the address-space limit just set, as under any: few malloc arenas, so that the
        // libraries' threads do not each reserve one.
        Tq::Raster::MemoryBudget::FitProcessLimits();
        const InputFile file(path, kInputFd);
        LoadContext load(std::nullopt, false, nullptr, highDepth);
        load.ForwardChecks([](const std::string&, int64_t width, int64_t height, int64_t bytes) {
            AskLoader(width, height, bytes);
        });
        std::size_t bytes = 0;
        const Tq::Raster::PixelBuffer data = file.ReadAll(bytes);
        const Bitmap bmp = format->decode({file, ByteView(data.data(), bytes), develop, load});
        reported = ReportImage(bmp);
    } catch (const TqException& error) {
        // The failure crosses as its codes, so that each front end still has its own words.
        reported = ReportError(Outcome::readError, Tq::Common::Serialized(error.Why()));
    } catch (const std::bad_alloc&) {
        reported = ReportError(Outcome::outOfMemory, {});
    } catch (const std::exception& error) {
        reported = ReportError(Outcome::otherError, error.what());
    }
    if (!reported || !Send(kControlFd, Message{Word::done, 0, 0, 0, 0})) {
        return 4;
    }
    return 0;
}

}  // namespace Tq::Image::Detail
