/*
 * Runs a private Xvfb server and keeps a client connection to it, so tests can create windows
 * labelled with a chosen process id. The constructor starts the server, reads its display number
 * from a pipe, sets DISPLAY for this process and its later children, and connects. Any failed step
 * leaves the connection null; ready() reports this and must be true before a window is created.
 */
#include "test_x_server.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

extern char** environ;

namespace audio_sidecar::test {

struct TestXServer::State {
    pid_t pid = -1;
    Display* display = nullptr;
};

TestXServer::TestXServer() : _state(std::make_unique<State>()) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 9 matches the -displayfd argument below, which lets Xvfb pick a free display
    // number itself.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 9);
    const char* argv[] = {"Xvfb",    "-displayfd", "9",          "-nolisten", "tcp",
                          "-screen", "0",          "320x240x24", nullptr};
    if (posix_spawnp(&_state->pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) != 0) {
        _state->pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // Xvfb writes its display number once it accepts connections.
    std::string number;
    // The parent's write end is closed by now, so if Xvfb never starts or dies early the read
    // returns 0 instead of blocking.
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    ::close(fds[0]);
    if (number.empty()) return;
    const std::string name = ":" + number;
    ::setenv("DISPLAY", name.c_str(), 1);
    _state->display = XOpenDisplay(name.c_str());
}

TestXServer::~TestXServer() {
    // Closed while the server still runs, because Xlib's default handler ends the process when a
    // connection breaks.
    if (_state->display != nullptr) XCloseDisplay(_state->display);
    if (_state->pid > 0) {
        ::kill(_state->pid, SIGTERM);
        int status = 0;
        ::waitpid(_state->pid, &status, 0);
    }
}

bool TestXServer::ready() const {
    return _state->display != nullptr;
}

uint64_t TestXServer::CreateWindowOwnedBy(uint32_t pid) {
    Display* d = _state->display;
    const Window window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
    // For format 32 Xlib reads an array of long, which may be 64 bits wide, so a uint32_t would be
    // too small here.
    const unsigned long value = pid;
    XChangeProperty(d, window, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&value), 1);
    // Waits until the server has handled the requests, so another client can find the window and
    // its property at once.
    XSync(d, False);
    return window;
}

}  // namespace audio_sidecar::test
