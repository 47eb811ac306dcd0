// The application as a user starts it: one instance per data folder, an orderly quit on request,
// and the start-up line in the core's log.

#include <gtest/gtest.h>

#include <signal.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "wait_for.h"

namespace startup_test {

class Startup : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(_root.isValid());
        _env = QProcessEnvironment::systemEnvironment();
        _env.insert("QT_QPA_PLATFORM", "offscreen");
        _env.insert("XDG_DATA_HOME", _root.filePath("xdg"));
        _env.insert("TARVEX_DATA_DIR", _root.filePath("data"));
        _env.insert("XDG_CONFIG_HOME", _root.filePath("config"));
        _env.insert("XDG_CACHE_HOME", _root.filePath("cache"));
        _env.insert("XDG_STATE_HOME", _root.filePath("state"));
        _env.insert("XDG_RUNTIME_DIR", _root.filePath("runtime"));
        QDir().mkpath(_root.filePath("runtime"));
        _env.remove("TARVEX_CORE_LIBRARY_DIR");  // the library beside the executable
    }
    std::unique_ptr<QProcess> launch(const QStringList& args = {}) {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(_env);
        p->start(TARVEX_APP_BINARY, args);
        EXPECT_TRUE(p->waitForStarted());
        return p;
    }
    // The per-user folder's lock, in the runtime folder's one folder for it.
    QString lockPath() const {
        const QStringList folders =
            QDir(_root.filePath("runtime/tarvex")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        return folders.size() == 1 ? _root.filePath("runtime/tarvex/" + folders[0] + "/tarvex.lock")
                                   : QString();
    }
    QByteArray read(const QString& path) const {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir _root;
    QProcessEnvironment _env;
};

TEST_F(Startup, OneInstanceRunsAndQuitsInOrder) {
    auto first = launch();
    const QByteArray pid = QByteArray::number(first->processId());
    ASSERT_TRUE(tarvex::testing::waitUntil([&] {
        return read(lockPath()) == pid && read(_root.filePath("data/core_debug.log")).contains("[PORTABLE] ");
    }));
    EXPECT_TRUE(read(_root.filePath("data/core_debug.log")).contains("TARVEX_DATA_DIR env override active"));

    auto second = launch();
    ASSERT_TRUE(second->waitForFinished(10000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(read(lockPath()), pid);  // untouched by the second start

    ::kill(static_cast<pid_t>(first->processId()), SIGTERM);
    ASSERT_TRUE(first->waitForFinished(10000));
    EXPECT_EQ(first->exitCode(), 0);
    EXPECT_EQ(read(lockPath()), pid);  // left in place; the next owner replaces it
    EXPECT_TRUE(read(_root.filePath("data/tarvex_crash.log")).startsWith("\n=== Tarvex started at "));
}

TEST_F(Startup, AKilledInstanceDoesNotBlockTheNextStart) {
    auto first = launch();
    ASSERT_TRUE(tarvex::testing::waitUntil([&] { return !read(lockPath()).isEmpty(); }));
    first->kill();
    ASSERT_TRUE(first->waitForFinished());
    EXPECT_TRUE(QFile::exists(lockPath()));

    auto next = launch();
    const QByteArray pid = QByteArray::number(next->processId());
    ASSERT_TRUE(tarvex::testing::waitUntil([&] { return read(lockPath()) == pid; }));
    next->terminate();
    ASSERT_TRUE(next->waitForFinished(10000));
    EXPECT_EQ(next->exitCode(), 0);
}

// An older version keeps its lock in the data folder: while it runs, a start leaves it alone.
TEST_F(Startup, AnOlderVersionsLockInTheDataFolderKeepsTheNextStartOut) {
    QProcess older;
    older.start(TARVEX_LOCK_PROBE, {_root.filePath("xdg/tarvex")});
    ASSERT_TRUE(older.waitForReadyRead(10000));
    ASSERT_EQ(older.readLine().trimmed(), "won");
    auto next = launch({"tarvex://join?server=abc"});
    ASSERT_TRUE(next->waitForFinished(10000));
    EXPECT_EQ(next->exitCode(), 0);
    EXPECT_FALSE(QFile::exists(_root.filePath("data/core_debug.log")));  // no core was started
    older.closeWriteChannel();
    ASSERT_TRUE(older.waitForFinished(10000));
}

// The per-user data folder's logs are in the state folder; the log an older version left in the
// data folder moves there and carries on.
TEST_F(Startup, ThePerUserFolderLogsToTheStateFolder) {
    _env.remove("TARVEX_DATA_DIR");
    QDir().mkpath(_root.filePath("xdg/tarvex"));
    {
        QFile old(_root.filePath("xdg/tarvex/core_debug.log"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("[2026-01-01T00:00:00.000] a line of the older version\n");
    }
    auto p = launch();
    const QString log = _root.filePath("state/tarvex/core_debug.log");
    ASSERT_TRUE(tarvex::testing::waitUntil([&] {
        const QByteArray text = read(log);
        return text.startsWith("[2026-01-01T00:00:00.000] a line of the older version\n") &&
               text.contains("[PORTABLE] ");
    })) << read(log).toStdString();
    p->terminate();
    ASSERT_TRUE(p->waitForFinished(10000));
    EXPECT_EQ(p->exitCode(), 0);
    EXPECT_TRUE(read(_root.filePath("state/tarvex/tarvex_crash.log")).startsWith("\n=== Tarvex started at "));
    EXPECT_FALSE(QFile::exists(_root.filePath("xdg/tarvex/core_debug.log")));
    EXPECT_FALSE(QFile::exists(_root.filePath("xdg/tarvex/tarvex_crash.log")));
}

// Without a session bus the toolkit complains: into the core's log, not onto the terminal.
TEST_F(Startup, WarningsGoToTheLogAndTheTerminalStaysQuiet) {
    _env.remove("DBUS_SESSION_BUS_ADDRESS");
    auto p = launch();
    ASSERT_TRUE(tarvex::testing::waitUntil(
        [&] { return read(_root.filePath("data/core_debug.log")).contains("] [TARVEX] Qt: "); }));
    p->terminate();
    ASSERT_TRUE(p->waitForFinished(10000));
    EXPECT_EQ(p->exitCode(), 0);
    EXPECT_EQ(p->readAllStandardError(), QByteArray());
}

// Asking the program about itself is answered on the terminal: no display is needed, no window
// opens and nothing is written into the data folder.
TEST_F(Startup, HelpVersionAndUnknownOptionsAnswerOnTheTerminal) {
    struct Case {
        QStringList args;
        int exitCode;
        const char* stdoutHas;
        const char* stderrHas;
    };
    const Case kCases[] = {
        {{"--help"}, 0, "Usage: ", ""},
        {{"-h"}, 0, "--portable", ""},
        {{"--version"}, 0, "Tarvex 0.1.0", ""},
        {{"--frobnicate"}, 2, "", "Unknown option 'frobnicate'"},
        {{"-platform", "offscreen", "--nonsense"}, 2, "", "Unknown option 'nonsense'"},
    };
    _env.remove("QT_QPA_PLATFORM");
    _env.remove("DISPLAY");
    _env.remove("WAYLAND_DISPLAY");
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        auto p = launch(c.args);
        ASSERT_TRUE(p->waitForFinished(10000));
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), c.exitCode);
        EXPECT_TRUE(p->readAllStandardOutput().contains(c.stdoutHas));
        EXPECT_TRUE(p->readAllStandardError().contains(c.stderrHas));
        EXPECT_FALSE(QFile::exists(_root.filePath("data"))) << "the data folder was touched";
        EXPECT_FALSE(QFile::exists(lockPath()));
    }
}

}  // namespace startup_test
