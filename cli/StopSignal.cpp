#include "cli/StopSignal.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <string>

#include "cli/CommandLine.h"
#include "cli/Messages.h"
#include "libs/common/QuietStderr.h"

namespace Tq::Application::Cli {

namespace {

// The signal that asked for a stop, 0 while none has. Written by the handler, read by workers
// before each file.
std::atomic<int> stopSignal{0};
std::atomic<bool> quietStop{false};
// The real stderr (QuietStderr.h), read by the handler.
std::atomic<int> messageFd{STDERR_FILENO};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// The stop note, made in the language of the messages before the handler is installed: the
// handler itself may only write.
std::string stopText;

extern "C" void OnStopSignal(int signal) {
    int none = 0;
    // Only the first signal counts; later ones are ignored while the files in progress finish,
    // because cutting them short would leave temporary files behind.
    if (stopSignal.compare_exchange_strong(none, signal) && !quietStop.load()) {
        const ssize_t ignored = ::write(messageFd.load(), stopText.data(), stopText.size());
        static_cast<void>(ignored);
    }
}

}  // namespace

void InstallStopHandlers(bool quiet) {
    quietStop = quiet;
    // Built in place: GCC 12 warns falsely (-Wrestrict) on the plain concatenation.
    std::string text = Tr("stopping after the files in progress");
    text.insert(0, std::string(programName) + ": ");
    text.insert(text.begin(), '\n');
    text.push_back('\n');
    stopText = std::move(text);
    messageFd = Tq::Common::ProgramStderr();
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // A closed terminal (SIGHUP) or Ctrl+\ (SIGQUIT) stops as cleanly as Ctrl+C.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        sigaction(signal, &action, nullptr);
    }
    // A closed stderr must not kill the batch halfway.
    std::signal(SIGPIPE, SIG_IGN);
}

bool StopRequested() {
    return stopSignal.load(std::memory_order_relaxed) != 0;
}

int StopSignal() {
    return stopSignal.load();
}

}  // namespace Tq::Application::Cli
