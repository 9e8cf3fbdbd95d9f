// "-" as INPUT: standard input is spooled to a private folder of $TMPDIR, no more than
// --max-input-size, named "-" in every message, stopped at once by a signal, and its folder
// gone after every run, a dead run's included.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/Values.h"
#include "libs/image/Variety.h"
#include "tests/cli/CliSupport.h"
#include "tests/pipeline/TestImages.h"

namespace {

namespace fs = std::filesystem;
using namespace LumoraTest;
using Tq::Image::ImageFileType;
using Tq::Image::Variety;

class CliStandardInputTest : public ::testing::Test {
  protected:
    void SetUp() override { fs::create_directory(tmp_); }

    // lumora-batch `args` with the file `input` as standard input and tmp_ as $TMPDIR.
    RunResult Piped(const fs::path& input, const std::vector<std::string>& args) const {
        const int fd = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        RunResult r = Spawn(args, fd)->Finish();
        ::close(fd);
        return r;
    }
    std::unique_ptr<Child> Spawn(const std::vector<std::string>& args, int input) const {
        std::vector<std::string> all{"TMPDIR=" + tmp_.string(), batchExe};
        all.insert(all.end(), args.begin(), args.end());
        return std::make_unique<Child>("/usr/bin/env", all, false, input);
    }
    fs::path Image() const {
        const fs::path path = dir_ / "photo.png";
        Variety::SaveAsImageFile(path.string(), ImageFileType::png,
                                 MakeNoiseImage(7, 30, 200, 48, 32));
        return path;
    }
    std::vector<std::string> LeftInTmp() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(tmp_)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    TempDir dir_;
    const fs::path tmp_ = dir_ / "tmp";
    const fs::path out_ = dir_ / "out.png";
};

TEST(SizeValues, ParsedWithBinarySuffixes) {
    using Tq::Application::Cli::ParseSize;
    using Tq::Application::Cli::SizeText;
    const struct {
        const char* text;
        std::optional<uint64_t> bytes;
    } cases[] = {
        {"1", 1},
        {"1500", 1500},
        {"1k", 1024},
        {"3K", 3072},
        {"2M", 2u << 20},
        {"4G", uint64_t{4} << 30},
        {"17179869183G", uint64_t{17179869183} << 30},
        {"17179869184G", std::nullopt},  // beyond 64 bits
        {"0", std::nullopt},
        {"0K", std::nullopt},
        {"", std::nullopt},
        {"K", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {"1T", std::nullopt},
        {"1.5G", std::nullopt},
        {"1 K", std::nullopt},
        {"1KB", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseSize(c.text), c.bytes) << c.text;
        if (c.bytes) {
            EXPECT_EQ(ParseSize(SizeText(*c.bytes)), c.bytes) << c.text;
        }
    }
    EXPECT_EQ(SizeText(uint64_t{4} << 30), "4G");
    EXPECT_EQ(SizeText(1536), "1536");
    EXPECT_EQ(SizeText(1 << 20), "1M");
}

// A stream longer than the cap is refused with a message naming "-" and the cap, and nothing
// is written; one of exactly the cap is read.
TEST_F(CliStandardInputTest, CapRefusesLongerStreams) {
    const fs::path image = Image();
    const auto size = static_cast<uint64_t>(fs::file_size(image));
    const struct {
        std::string cap;
        bool refused;
    } cases[] = {
        {std::to_string(size - 1), true},
        {"1K", size > 1024},
        {std::to_string(size), false},
        {"", false},  // the default
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"-", "-o", out_.string(), "-q"};
        if (!c.cap.empty()) {
            args.insert(args.end(), {"--max-input-size", c.cap});
        }
        const RunResult r = Piped(image, args);
        if (c.refused) {
            EXPECT_EQ(r.exitCode, 2) << c.cap << r.err;
            EXPECT_TRUE(Contains(
                r.err, "- (standard input) is larger than --max-input-size " +
                           Tq::Application::Cli::SizeText(*Tq::Application::Cli::ParseSize(c.cap))))
                << r.err;
            EXPECT_FALSE(fs::exists(out_)) << c.cap;
        } else {
            EXPECT_EQ(r.exitCode, 0) << c.cap << r.err;
            EXPECT_TRUE(fs::is_regular_file(out_)) << c.cap;
        }
        EXPECT_TRUE(LeftInTmp().empty()) << c.cap;
        fs::remove(out_);
    }
    const RunResult bad = Piped(image, {"-", "-o", out_.string(), "--max-input-size", "2T"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_TRUE(Contains(bad.err, "--max-input-size must be a size in bytes")) << bad.err;
}

// Whatever fails, the messages and the JSON name the input "-", never the spool.
TEST_F(CliStandardInputTest, MessagesNameTheInputDash) {
    const std::string whole = ReadFile(Image());
    const struct {
        const char* what;
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"cut short", whole.substr(0, whole.size() / 2), "-: Cannot read \"-\""},
        {"not an image", std::string(300, 'x'), "skipped -: not an image"},
        {"empty", "", "skipped -: "},
    };
    for (const auto& c : cases) {
        const fs::path input = dir_ / "input";
        WriteFile(input, c.bytes);
        for (const bool json : {false, true}) {
            std::vector<std::string> args{"-", "-o", out_.string()};
            if (json) {
                args.push_back("--json");
            }
            const RunResult r = Piped(input, args);
            EXPECT_EQ(r.exitCode, 1) << c.what << r.err;
            EXPECT_FALSE(Contains(r.err + r.out, tmp_.string())) << c.what << r.err << r.out;
            EXPECT_FALSE(Contains(r.err + r.out, "standard-input")) << c.what << r.err << r.out;
            if (!json) {
                EXPECT_TRUE(Contains(r.err, c.expected)) << c.what << r.err;
            }
            EXPECT_TRUE(LeftInTmp().empty()) << c.what;
        }
    }
}

// A stream that never ends, from a child writing forever, is cut at once by each stop
// signal: exit 128 + signal, no output, no spool left.
TEST_F(CliStandardInputTest, StopSignalsEndAnEndlessStream) {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        int pipe[2];
        ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
        const pid_t writer = ::fork();
        if (writer == 0) {
            ::signal(SIGPIPE, SIG_DFL);
            const char chunk[512] = {};
            for (;;) {
                if (::write(pipe[1], chunk, sizeof chunk) < 0) {
                    ::_exit(0);
                }
            }
        }
        ASSERT_GT(writer, 0);
        ::close(pipe[1]);
        std::unique_ptr<Child> batch = Spawn({"-", "-o", out_.string()}, pipe[0]);
        ::close(pipe[0]);
        // Wait until the copy has begun: a spool file with bytes in it.
        bool copying = false;
        for (int i = 0; i < 6000 && !copying; ++i) {
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator(tmp_, ec)) {
                copying = copying || fs::file_size(entry.path() / "standard-input", ec) > 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(copying);
        batch->Signal(sig);
        const RunResult r = batch->Finish();
        EXPECT_EQ(r.exitCode, 128 + sig) << sig << r.err;
        EXPECT_FALSE(fs::exists(out_));
        EXPECT_TRUE(LeftInTmp().empty()) << sig;
        ::kill(writer, SIGKILL);
        ::waitpid(writer, nullptr, 0);
    }
}

// The spool of a run that is gone (its lock free) goes with the next run; a live run's (its
// lock held), a fresh one not yet locked and folders of other names stay.
TEST_F(CliStandardInputTest, StaleSpoolsOfDeadRunsAreRemoved) {
    const auto spool = [&](const std::string& name, bool withLock) {
        fs::create_directory(tmp_ / name);
        WriteFile(tmp_ / name / "standard-input", "left behind");
        if (withLock) {
            WriteFile(tmp_ / name / "lock", "");
        }
    };
    spool("lumora-batch.dead01", true);
    spool("lumora-batch.live01", true);
    spool("lumora-batch.fresh1", false);
    spool("lumora-batch.other-name", true);
    spool("other.dead02", true);
    const int held = ::open((tmp_ / "lumora-batch.live01" / "lock").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

    const RunResult r = Piped(Image(), {"-", "-o", out_.string(), "-q"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(fs::exists(tmp_ / "lumora-batch.dead01"));
    for (const char* kept : {"lumora-batch.live01", "lumora-batch.fresh1",
                             "lumora-batch.other-name", "other.dead02"}) {
        EXPECT_TRUE(fs::exists(tmp_ / kept / "standard-input")) << kept;
    }
    EXPECT_EQ(LeftInTmp().size(), 4u);
    ::close(held);
}

}  // namespace
