// The core's own initialisation and the process-level operations: version, data folder, the
// application's log lines, the shutdown notice, the screen-sound encoder and the relaunch waiter.

#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "../core_paths.h"
#include "../debug_log.h"
#include "../dispatcher.h"
#include "../node/node_service.h"
#include "services.h"

#ifndef TARVEX_VERSION
#define TARVEX_VERSION "0.0.0"
#endif

extern char** environ;

namespace tarvex::corelib {

namespace ops = wire::ops;

namespace {

// The running program's command line, as /proc keeps it.
std::vector<std::string> ownCommandLine() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> args;
    std::string arg;
    while (std::getline(in, arg, '\0')) args.push_back(arg);
    return args;
}

// Starts a detached shell that waits for this process to end and then starts the same program
// with the same arguments. Everything travels as separate arguments, never as shell text.
void spawnRelaunchWaiter() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) throw CoreFailure("cannot find the running program: " + ec.message());
    const auto commandLine = ownCommandLine();
    std::vector<std::string> args{"/bin/sh",
                                  "-c",
                                  "while kill -0 \"$1\" 2>/dev/null; do sleep 0.1; done; shift; exec \"$@\"",
                                  "tarvex-relaunch",
                                  std::to_string(::getpid()),
                                  exe.string()};
    for (std::size_t i = 1; i < commandLine.size(); ++i) args.push_back(commandLine[i]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);  // outlives this process's session
    pid_t child = 0;
    const int rc = posix_spawn(&child, "/bin/sh", nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) throw CoreFailure("cannot start the relaunch waiter");
}

}  // namespace

void registerProcessOperations(Dispatcher& dispatcher) {
    // Idempotent: several bridges of one test process share the loaded library.
    dispatcher.serve<ops::InitApp>([](const ops::InitApp::Args&) { return wire::Unit{}; });
    dispatcher.serve<ops::GetCurrentVersion>(
        [](const ops::GetCurrentVersion::Args&) { return std::string(TARVEX_VERSION); });
    dispatcher.serve<ops::SetDataDir>([](const ops::SetDataDir::Args& args) {
        if (args.dataDir.empty()) throw CoreFailure("the data folder must not be empty");
        std::error_code ec;
        std::filesystem::create_directories(args.dataDir, ec);
        if (ec) throw CoreFailure("cannot use " + args.dataDir + ": " + ec.message());
        CorePaths::instance().setDataDir(args.dataDir);
        return wire::Unit{};
    });
    dispatcher.serve<ops::LogFromApp>([](const ops::LogFromApp::Args& args) {
        appendDebugLine(args.line);
        return wire::Unit{};
    });
    dispatcher.serve<ops::NotifyShutdown>([](const ops::NotifyShutdown::Args&) {
        logs::core.write("shutdown requested");
        stopPeerNode();
        return wire::Unit{};
    });
    // Screen sound is encoded by the audio_sidecar program, never inside this core, so no
    // encoder runs here and stopping it leaves nothing running, as asked.
    dispatcher.serve<ops::StopScreenAudioEncoder>(
        [](const ops::StopScreenAudioEncoder::Args&) { return wire::Unit{}; });
    dispatcher.serve<ops::SpawnRelaunchWaiter>([](const ops::SpawnRelaunchWaiter::Args&) {
        spawnRelaunchWaiter();
        return wire::Unit{};
    });
}

}  // namespace tarvex::corelib
