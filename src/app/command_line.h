#pragma once

// The program's command line: its own options, the toolkit's options it passes on, and the links
// to open. Asking for help or the version, or giving an option nobody knows, is answered on the
// terminal before any window, lock or core exists.

namespace tarvex {

// Answers --help, --version and a command line that cannot be read, on stdout or stderr, and
// returns the exit code; returns -1 when the program should start as usual.
int answerCommandLineWithoutWindow(int argc, char** argv);

}  // namespace tarvex
