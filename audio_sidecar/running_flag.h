#pragma once

namespace audio_sidecar {

// The process-wide running flag: true from start, cleared once by the stop handler. Every mode loop
// reads it on each turn and ends when it is false.
bool IsRunning();

// Clears the flag as the stop handler does (tests use it to stop a mode from outside).
void RequestStop();

// Installs ConsoleCtrlHandler for SIGINT, SIGTERM and SIGHUP, and ignores SIGPIPE so that a reader
// that goes away never kills the helper in the middle of a write.
void InstallConsoleCtrlHandler();

}  // namespace audio_sidecar
