// The program itself, started as a user starts it: its own link brings in none of the media
// engine's call libraries (they load once its window is up), and a first start in a new data
// folder paints its window before it loads the core, then builds and paints the root view in it,
// and only then loads the media engine, but not the core's web client library (it loads with the
// first web request). The start runs on a private X server in a network
// namespace of its own; without either the case is skipped.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "private_x.h"

namespace tarvex {
namespace {

const QString kProgram = QStringLiteral(TARVEX_TEST_BIN_DIR "/tarvex");

// The libraries the loader maps for the program before its `main` runs.
QByteArray linkedLibraries() {
    QProcess trace;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_TRACE_LOADED_OBJECTS"), QStringLiteral("1"));
    trace.setProcessEnvironment(env);
    trace.start(kProgram, {});
    trace.waitForFinished(20000);
    return trace.readAllStandardOutput();
}

bool mapsLibrary(qint64 pid, const QByteArray& library) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

TEST(ProgramStart, TheProgramLinksNoneOfTheCallLibraries) {
    const QByteArray linked = linkedLibraries();
    ASSERT_TRUE(linked.contains("libQt6Widgets")) << linked.toStdString();
    for (const char* library : {"libtarvex_media_engine.so", "libtarvex_media_engine_media.so",
                                "libgstwebrtc-1.0", "libnice", "libsoup-3.0"}) {
        EXPECT_FALSE(linked.contains(library)) << library;
    }
}

TEST(ProgramStart, AFirstStartShowsItsWindowAndThenLoadsTheMediaEngine) {
    if (QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("--net"), QStringLiteral("true")}) != 0)
        GTEST_SKIP() << "no network namespace can be made here (unshare --net needs root)";
    testing::PrivateX x;
    if (!x.ready()) GTEST_SKIP() << "no private X server (Xvfb) could be started";
    QTemporaryDir data;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(x.name()));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("TARVEX_DATA_DIR"), data.path());
    env.insert(QStringLiteral("GST_REGISTRY"), data.filePath(QStringLiteral("gstreamer-registry.bin")));
    QProcess program;
    env.insert(QStringLiteral("TARVEX_START_MARKS"), QStringLiteral("0"));
    program.setProcessEnvironment(env);
    program.setReadChannel(QProcess::StandardError);
    program.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    // unshare runs the program in its own process: the pid is the program's.
    program.start(QStringLiteral("unshare"), {QStringLiteral("--net"), kProgram});
    ASSERT_TRUE(program.waitForStarted(10000));
    EXPECT_TRUE(x.waitForMappedWindow(clock, 30000)) << "the program showed no window";
    bool loaded = false;
    QByteArray errors;
    while (!loaded && clock.elapsed() < 30000 && program.state() == QProcess::Running) {
        loaded = mapsLibrary(program.processId(), "libtarvex_media_engine_module.so");
        if (!loaded) program.waitForReadyRead(50);
        errors += program.readAllStandardError();
    }
    EXPECT_TRUE(loaded) << "the media engine was not loaded after the first frame";
    EXPECT_FALSE(mapsLibrary(program.processId(), "libcurl.so"))
        << "a start that fetched nothing loaded the web client";
    EXPECT_EQ(program.state(), QProcess::Running);
    program.terminate();
    if (!program.waitForFinished(15000)) program.kill();
    program.waitForFinished(5000);

    // The order of the start, from the program's own start marks.
    QStringList marks;
    errors += program.readAllStandardError();
    for (const QByteArray& line : errors.split('\n')) {
        if (line.startsWith("[start]")) marks << QString::fromUtf8(line.mid(line.indexOf(" ms  ") + 5));
    }
    const auto at = [&marks](const char* mark) { return marks.indexOf(QString::fromLatin1(mark)); };
    for (const char* mark : {"first frame painted", "start: core loading", "TarvexApp made",
                             "root view painted", "media engine module open"}) {
        ASSERT_GE(at(mark), 0) << mark << " missing from: " << marks.join(", ").toStdString();
    }
    EXPECT_LT(at("first frame painted"), at("start: core loading"))
        << "the core loaded before the first frame";
    EXPECT_LT(at("TarvexApp made"), at("root view painted"));
    EXPECT_LT(at("root view painted"), at("media engine module open"))
        << "the media engine loaded before the root view painted";
}

}  // namespace
}  // namespace tarvex
