#pragma once
// Where the program's Qt messages go. Warnings, critical and fatal messages (the toolkit's own and
// the application's area lines) go to the core's debug log, so that a problem of the session (no
// session bus, no tray, a missing plugin) is on record; debug and info lines are dropped, and
// nothing reaches the terminal. Lines from before the core is loaded wait for it (the first
// `kMaxWaiting`); the same text repeated is kept its first five times and then every 500th.

#include <QString>
#include <QtGlobal>
#include <functional>

namespace tarvex {

class MessageLog {
  public:
    static constexpr int kMaxWaiting = 200;

    // Takes one line; false when the log cannot take it yet (the core is not loaded).
    using Sink = std::function<bool(const QString& line)>;

    // Makes this the process's message handler, writing to the core's debug log.
    static void install();
    // Hands the waiting lines over once the core is loaded.
    static void flush();

    // The handler itself, and the sink it writes to (for tests: nullptr puts the core's back).
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message);
    static void setSink(Sink sink);
};

}  // namespace tarvex
