#include "audio_sidecar/running_flag.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace audio_sidecar {
namespace {

std::atomic<bool> gRunning{true};

extern "C" void ConsoleCtrlHandler(int) {
    // Only async-signal-safe calls here: one write and one atomic exchange.
    static const char kLine[] = "\nStopping...\n";
    const ssize_t ignored = ::write(STDERR_FILENO, kLine, sizeof(kLine) - 1);
    (void)ignored;
    gRunning.exchange(false);
}

}  // namespace

bool IsRunning() {
    return gRunning.load();
}

void RequestStop() {
    gRunning.exchange(false);
}

void InstallConsoleCtrlHandler() {
    struct sigaction action {};
    action.sa_handler = ConsoleCtrlHandler;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocking read of standard input returns with EINTR, so a stop takes effect
    // even while a mode waits for input.
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);

    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

}  // namespace audio_sidecar
