// Saves under failure: each step of a save (write, fdatasync, close, linkat, rename) made to
// fail through the writer's table of system calls, and a process killed in the middle of a
// write. Whatever happens, the target keeps its old content (or stays absent), nothing but the
// target is left in the folder, and the error names the file.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "ImageTestSupport.h"
#include "libs/common/TqException.h"
#include "libs/image/Variety.h"
#include "libs/image/io/ImageFiles.h"

namespace Tq::Image::Test {
namespace {

// Whether `fileName` is the writer's temporary for `target`: ".TARGET.<hex>.lumora-tmp".
bool IsTemporaryOf(const std::string& target, const std::string& fileName) {
    const std::string head = "." + target + ".";
    const std::string tail = ".lumora-tmp";
    if (fileName.size() <= head.size() + tail.size() || !fileName.starts_with(head) ||
        !fileName.ends_with(tail)) {
        return false;
    }
    const std::string tag =
        fileName.substr(head.size(), fileName.size() - head.size() - tail.size());
    return tag.find_first_not_of("0123456789abcdef") == std::string::npos;
}

using Detail::CurrentWriterCalls;
using Detail::ErrnoReason;
using Detail::OutputFile;
using Detail::SystemWriterCalls;
using Detail::WriterCalls;
using Tq::Common::TqException;

enum class Step { write, fdatasync, close, linkat, rename };

const char* StepName(Step step) {
    switch (step) {
        case Step::write:
            return "write";
        case Step::fdatasync:
            return "fdatasync";
        case Step::close:
            return "close";
        case Step::linkat:
            return "linkat";
        case Step::rename:
            return "rename";
    }
    return "?";
}

// What the table of calls below does: the plain function pointers of WriterCalls cannot carry
// state of their own.
struct Injection {
    Step step = Step::write;
    int error = 0;         // the errno of the failure
    bool kill = false;     // SIGKILL right after the real call instead of failing
    bool named = false;    // the file system has no unnamed files
    bool reached = false;  // the step was called
};
Injection injection;

// True once, on the first call of the chosen step.
bool Hit(Step step) {
    if (injection.step != step || injection.reached) {
        return false;
    }
    injection.reached = true;
    return true;
}

template <class Call>
auto Inject(Step step, Call&& call) -> decltype(call()) {
    if (!Hit(step)) {
        return call();
    }
    if (injection.kill) {
        const auto result = call();
        ::raise(SIGKILL);
        return result;
    }
    if (step == Step::close) {
        (void)call();  // a close that fails has still closed the descriptor
    }
    errno = injection.error;
    return -1;
}

WriterCalls FaultyCalls() {
    WriterCalls calls = SystemWriterCalls();
    calls.open = [](const char* path, int flags, mode_t mode) {
        if (injection.named && (flags & O_TMPFILE) == O_TMPFILE) {
            errno = EOPNOTSUPP;
            return -1;
        }
        return ::open(path, flags, mode);
    };
    calls.write = [](int fd, const void* data, std::size_t size) {
        return Inject(Step::write, [&] { return ::write(fd, data, size); });
    };
    calls.fdatasync = [](int fd) {
        return Inject(Step::fdatasync, [&] { return ::fdatasync(fd); });
    };
    calls.close = [](int fd) { return Inject(Step::close, [&] { return ::close(fd); }); };
    calls.linkat = [](int fromDir, const char* from, int toDir, const char* to, int flags) {
        return Inject(Step::linkat, [&] { return ::linkat(fromDir, from, toDir, to, flags); });
    };
    calls.rename = [](const char* from, const char* to) {
        return Inject(Step::rename, [&] { return ::rename(from, to); });
    };
    return calls;
}

// Puts the faulty table in place for its life.
class ScopedFaults {
  public:
    explicit ScopedFaults(const Injection& wanted) : saved_(CurrentWriterCalls()) {
        injection = wanted;
        CurrentWriterCalls() = FaultyCalls();
    }
    ~ScopedFaults() { CurrentWriterCalls() = saved_; }
    ScopedFaults(const ScopedFaults&) = delete;
    ScopedFaults& operator=(const ScopedFaults&) = delete;

  private:
    WriterCalls saved_;
};

bool UnnamedFilesIn(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

const Bitmap& Photo() {
    static const Bitmap photo = Gradient(300, 200, PixelFormat::Format24bppRgb);
    return photo;
}

struct Fault {
    std::string name;
    ImageFileType type;
    Step step;
    int error;
    bool named;
    bool existing;
};

std::vector<Fault> AllFaults() {
    std::vector<Fault> faults;
    for (const bool named : {false, true}) {
        for (const bool existing : {false, true}) {
            for (const Step step :
                 {Step::write, Step::fdatasync, Step::close, Step::linkat, Step::rename}) {
                // An unnamed file is linked straight in place of an absent target; a named one
                // is never linked.
                if ((step == Step::linkat && named) ||
                    (step == Step::rename && !named && !existing)) {
                    continue;
                }
                for (const int error : {ENOSPC, EIO}) {
                    std::vector<ImageFileType> types = {ImageFileType::jpg};
                    if (step == Step::write) {
                        types = {ImageFileType::jpg, ImageFileType::png, ImageFileType::gif};
                    }
                    for (const ImageFileType type : types) {
                        faults.push_back({std::string(named ? "named" : "unnamed") +
                                              (existing ? "_over_existing_" : "_new_") +
                                              StepName(step) + "_" +
                                              (error == ENOSPC ? "ENOSPC" : "EIO") + "_" +
                                              std::string(ImageFileTypeName(type)),
                                          type, step, error, named, existing});
                    }
                }
            }
        }
    }
    return faults;
}

class WriteFaultTest : public ::testing::TestWithParam<Fault> {};

TEST_P(WriteFaultTest, TargetKeepsItsContentAndNothingElseRemains) {
    const Fault& fault = GetParam();
    const ScratchDir dir;
    if (!fault.named && !UnnamedFilesIn(dir.Path())) {
        GTEST_SKIP() << "the temporary folder's file system has no unnamed files";
    }
    const std::string name = "photo." + std::string(ImageFileTypeName(fault.type));
    const std::string path = dir / name;
    const Bytes old = {'o', 'l', 'd'};
    if (fault.existing) {
        WriteBytes(path, old);
    }
    std::string failure;
    {
        const ScopedFaults faults({fault.step, fault.error, false, fault.named, false});
        try {
            Variety::SaveAsImageFile(path, fault.type, Photo());
        } catch (const TqException& error) {
            failure = error.what();
        }
        EXPECT_TRUE(injection.reached) << StepName(fault.step) << " was never called";
    }
    EXPECT_EQ(failure.rfind("Cannot write \"" + path + "\": ", 0), 0u) << failure;
    EXPECT_NE(failure.find(Tq::Common::EnglishText(ErrnoReason(fault.error))), std::string::npos)
        << failure;
    if (fault.existing) {
        EXPECT_EQ(dir.List(), std::vector<std::string>{name});
        EXPECT_EQ(ReadBytes(path), old);
    } else {
        EXPECT_EQ(dir.List(), std::vector<std::string>{});
    }
}

INSTANTIATE_TEST_SUITE_P(EachStep, WriteFaultTest, ::testing::ValuesIn(AllFaults()),
                         [](const auto& p) { return p.param.name; });

TEST(UnnamedTemporary, NothingIsVisibleUntilTheCommit) {
    const ScratchDir dir;
    if (!UnnamedFilesIn(dir.Path())) {
        GTEST_SKIP() << "the temporary folder's file system has no unnamed files";
    }
    {
        OutputFile out(dir / "a.bin");
        EXPECT_TRUE(out.Unnamed());
        out.Write("abc", 3);
        EXPECT_EQ(dir.List(), std::vector<std::string>{});
        out.Commit();
    }
    EXPECT_EQ(dir.List(), std::vector<std::string>{"a.bin"});
    EXPECT_EQ(ReadBytes(dir / "a.bin"), (Bytes{'a', 'b', 'c'}));
    {
        OutputFile out(dir / "a.bin");
        out.Write("de", 2);
        // Abandoned: the old file stays, nothing else appears.
    }
    EXPECT_EQ(dir.List(), std::vector<std::string>{"a.bin"});
    EXPECT_EQ(ReadBytes(dir / "a.bin"), (Bytes{'a', 'b', 'c'}));
}

struct Kill {
    const char* name;
    Step step;
    bool existing;
    bool named;
};

const Kill kKills[] = {
    {"new_during_first_write", Step::write, false, false},
    {"new_after_fdatasync", Step::fdatasync, false, false},
    {"existing_during_first_write", Step::write, true, false},
    {"existing_after_fdatasync", Step::fdatasync, true, false},
    // Without unnamed files, the hidden temporary of the fixed pattern is what a kill leaves:
    // the batch removes those it finds.
    {"named_fallback_during_first_write", Step::write, true, true},
};

class KillDuringWriteTest : public ::testing::TestWithParam<Kill> {};

TEST_P(KillDuringWriteTest, LeavesNoVisibleFile) {
    const Kill& kill = GetParam();
    const ScratchDir dir;
    if (!kill.named && !UnnamedFilesIn(dir.Path())) {
        GTEST_SKIP() << "the temporary folder's file system has no unnamed files";
    }
    const std::string path = dir / "photo.jpg";
    const Bytes old = {'o', 'l', 'd'};
    if (kill.existing) {
        WriteBytes(path, old);
    }
    const ChildOutcome outcome = RunInChild([&] {
        const ScopedFaults faults({kill.step, 0, true, kill.named, false});
        Variety::SaveAsImageFile(path, ImageFileType::jpg, Photo());
        return std::string("not killed");
    });
    ASSERT_EQ(outcome.signal, SIGKILL) << outcome.report;
    std::vector<std::string> left = dir.List();
    if (kill.existing) {
        EXPECT_EQ(ReadBytes(path), old);
        std::erase(left, std::string("photo.jpg"));
    }
    if (kill.named) {
        ASSERT_EQ(left.size(), 1u);
        EXPECT_TRUE(IsTemporaryOf("photo.jpg", left[0])) << left[0];
    } else {
        EXPECT_EQ(left, std::vector<std::string>{});
    }
}

INSTANTIATE_TEST_SUITE_P(Points, KillDuringWriteTest, ::testing::ValuesIn(kKills),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace Tq::Image::Test
