#pragma once
// The crash log `tarvex_crash.log` in the data directory: every error that escapes to the toolkit
// or the event loop leaves a line there, flushed at once, even though debug printing is silenced.
// Only errors go there: the application's own diagnostics (warnings, event texts) never do, as
// they can carry message content.

#include <QString>
#include <memory>

class QFile;

namespace tarvex {

class CrashLog {
  public:
    static constexpr qint64 kRotationSize = 5 * 1024 * 1024;

    // Opens the log in `folder` (rotating a log larger than 5 MiB to ".old" first) and writes the
    // start line. Never throws: without a log the errors go to the silenced debug console only.
    static void init(const QString& folder);
    // Installs the toolkit message hook that copies the toolkit's critical and fatal messages into
    // the log; warnings and the application's own diagnostics are not errors and stay out.
    static void installToolkitHook();
    // Records SIGSEGV, SIGABRT, SIGBUS, SIGFPE and SIGILL in the log opened by `init`, then lets
    // the signal's default action end the process. The handler only formats into a fixed buffer
    // and calls write(2) on a descriptor opened beforehand.
    static void installFatalSignalHandler();
    // Whether the toolkit hook records a message of this type.
    static bool recordsToolkitMessage(QtMsgType type);

    // "[time] [PLATFORM-ERROR] error\nstack"
    static void platformError(const QString& error, const QString& stack);
    // "[time] [TOOLKIT-ERROR] description\nstack" ("null" when there is no stack).
    static void toolkitError(const QString& description, const QString& stack);

    static bool isOpen();
    // Local time as "2026-12-15T05:25:27.123" (microseconds added when not zero).
    static QString timestamp();

  private:
    static void write(const QString& entry);
};

}  // namespace tarvex
