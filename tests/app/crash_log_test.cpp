/*
 * Points the crash log at temporary folders, makes entries in it and reads the file back to
 * compare the text. Entries arrive by direct calls, through the Qt message hook, from failed
 * detached coroutines and from a fatal signal handler. The log is reached through static calls, so
 * each test calls init with its own folder before it records anything.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "app/crash_log.h"
#include "app/detached_task.h"

namespace tarvex {
namespace crash_log_test {

// A file that cannot be opened reads as empty, so a missing log shows up as a failed text check.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Sets an exact size without writing contents. A failed ASSERT leaves only this helper, not the
// test that called it.
void fill(const QString& path, qint64 size) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_TRUE(f.resize(size));
}

TEST(CrashLog, OpensWithAStartLineAndFlushesEachEntry) {
    QTemporaryDir dir;
    const QString path = dir.filePath("data/tarvex_crash.log");
    // The "data" folder does not exist yet, so init has to create it before it can open the log.
    CrashLog::init(dir.filePath("data"));
    ASSERT_TRUE(CrashLog::isOpen());
    CrashLog::platformError("boom", "#0 somewhere");
    CrashLog::toolkitError("bad paint", "");
    // The log is still open here: text that sat in a buffer would be missing from this read.
    const QString text = QString::fromUtf8(readAll(path));
    // Three or six fraction digits are accepted: ".123" and ".123456" fit, ".1234" does not,
    // because the text after the stamp must follow at once.
    const QString stamp = "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(\\d{3})?";
    // An entry is a stamped line followed by its stack. The second entry was given an empty stack,
    // which is written as "null".
    const QRegularExpression expected("^\\n=== Tarvex started at " + stamp + " ===\\n\\[" + stamp +
                                      "\\] \\[PLATFORM-ERROR\\] boom\\n#0 somewhere\\n\\[" + stamp +
                                      "\\] \\[TOOLKIT-ERROR\\] bad paint\\nnull\\n$");
    EXPECT_TRUE(expected.match(text).hasMatch()) << text.toStdString();
}

TEST(CrashLog, RotatesOnlyPastFiveMebibytes) {
    QTemporaryDir dir;
    const QString path = dir.filePath("tarvex_crash.log");
    // Exactly at the limit, so the file must stay; one byte more, as below, is what makes it
    // rotate.
    fill(path, CrashLog::kRotationSize);
    CrashLog::init(dir.path());
    EXPECT_FALSE(QFile::exists(path + ".old"));
    EXPECT_GT(QFileInfo(path).size(), CrashLog::kRotationSize);  // appended, not replaced

    // The ten-byte ".old" file tells the two apart: after the rotation its size must be that of
    // the log just moved, limit plus one.
    fill(path + ".old", 10);
    fill(path, CrashLog::kRotationSize + 1);
    CrashLog::init(dir.path());
    EXPECT_EQ(QFileInfo(path + ".old").size(), CrashLog::kRotationSize + 1);  // the older one went first
    EXPECT_TRUE(readAll(path).startsWith("\n=== Tarvex started at "));
}

const QString kStamp = "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(\\d{3})?";

// The application's own diagnostics go through warnings and can quote message content; only the
// toolkit's errors belong in the log.
TEST(CrashLog, TheToolkitHookKeepsOnlyCriticalMessages) {
    struct Case {
        QtMsgType type;
        bool recorded;
    };
    const Case kCases[] = {{QtDebugMsg, false},
                           {QtInfoMsg, false},
                           {QtWarningMsg, false},
                           {QtCriticalMsg, true},
                           {QtFatalMsg, true}};
    // The fatal type is checked through the predicate alone, since sending a real qFatal message
    // would end the test process.
    for (const Case& c : kCases) EXPECT_EQ(CrashLog::recordsToolkitMessage(c.type), c.recorded) << c.type;

    QTemporaryDir dir;
    CrashLog::init(dir.path());
    CrashLog::installToolkitHook();
    qWarning() << "[TARVEX] Unhandled dispatch error: the text of a private message";
    qCritical() << "QPainter failed";
    const QString text = QString::fromUtf8(readAll(dir.filePath("tarvex_crash.log")));
    EXPECT_FALSE(text.contains("private message")) << text.toStdString();
    EXPECT_TRUE(text.contains("] [TOOLKIT-ERROR] QPainter failed\n")) << text.toStdString();
}

QCoro::Task<void> failingWork() {
    throw std::runtime_error("lost the server list");
    // Not reached, but it makes this function a coroutine. Without it the exception would leave
    // the call itself, before startDetached had a task to watch.
    co_return;
}

TEST(CrashLog, UncaughtFailuresOfDetachedWorkAreRecordedWithWhereTheyStarted) {
    QTemporaryDir dir;
    CrashLog::init(dir.path());
    startDetached(failingWork(), QStringLiteral("[TARVEX] expected: "));  // handled: console only
    startDetached(failingWork());
    const QString text = QString::fromUtf8(readAll(dir.filePath("tarvex_crash.log")));
    // Both tasks fail with the same text, so a count of one shows that the call with a prefix
    // added nothing to the log.
    EXPECT_EQ(text.count("lost the server list"), 1) << text.toStdString();
    const QRegularExpression entry(
        "\\[" + kStamp +
        "\\] \\[PLATFORM-ERROR\\] lost the server list\\nstarted at \\S*crash_log_test\\.cpp:\\d+");
    EXPECT_TRUE(entry.match(text).hasMatch()) << text.toStdString();
}

// A real fault, not a sent signal. (Kept from the undefined-behaviour check, which would stop the
// child before it faults.)
[[gnu::noinline, gnu::no_sanitize("null")]] void writeThroughNull() {
    // Both the pointer and its target are volatile, so the compiler has to load the pointer and
    // carry out the store instead of reasoning from the known null.
    static volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

// A child with the handler crashes for real; the record must be in the log and the child must
// still end by the signal, as it would without the handler.
TEST(CrashLog, FatalSignalsAreRecordedAndStillEndTheProcess) {
    struct Case {
        int signal;
        const char* name;
    };
    const Case kCases[] = {{SIGSEGV, "SIGSEGV"},
                           {SIGABRT, "SIGABRT"},
                           {SIGBUS, "SIGBUS"},
                           {SIGFPE, "SIGFPE"},
                           {SIGILL, "SIGILL"}};
    for (const Case& c : kCases) {
        QTemporaryDir dir;
        // Opened before the fork, so the child inherits the open log and the parent knows which
        // file to read.
        CrashLog::init(dir.path());
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            // Installed in the child only, which leaves the signal handling of the test process as
            // it was.
            CrashLog::installFatalSignalHandler();
            // The store ends the child for SIGSEGV; the other signals are raised. Should the child
            // survive either, _exit(0) ends it without running the test framework's code a second
            // time, and the WIFSIGNALED check fails.
            if (c.signal == SIGSEGV) writeThroughNull();
            ::raise(c.signal);
            ::_exit(0);
        }
        int status = 0;
        // Waiting comes before reading: once the child has ended, its record is complete.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << c.name;
        EXPECT_EQ(WTERMSIG(status), c.signal) << c.name;
        const QString text = QString::fromUtf8(readAll(dir.filePath("tarvex_crash.log")));
        // For SIGABRT on Linux this expects "[FATAL-SIGNAL] SIGABRT (signal 6)" as the last line.
        // The address is optional because a raised signal has no faulting address to report.
        const QRegularExpression entry("\\n\\[" + kStamp + "\\] \\[FATAL-SIGNAL\\] " + c.name +
                                       " \\(signal " + QString::number(c.signal) +
                                       "\\)( at address 0x[0-9a-f]+)?\\n$");
        EXPECT_TRUE(entry.match(text).hasMatch()) << text.toStdString();
    }
}

}  // namespace crash_log_test
}  // namespace tarvex
