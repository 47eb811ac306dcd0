// The application's first start, on a private X server (Xvfb): the time from starting the program
// (a new data folder and no GStreamer plugin registry each round, as on a first start) until the server has
// mapped its window, and until the window's first frame is painted, against the same for a bare Qt window of
// the same size (this program started with --bare-window), each the median of a few rounds in the same run,
// and their ratios. The first paint is the program's own start mark ("first frame painted", written under
// TARVEX_START_MARKS on the event loop's turn after the first paint), counted from the moment this program
// started it; the bare window writes the same mark the same way. The application's first frame is its
// window's background; the time until its root view first paints ("root view painted") is given too.
// Both run in a network namespace of their
// own (`unshare --net`, as root), where nothing but a loopback that is down can be reached; without one the
// bench refuses to run.
//
//   first_frame_bench [--rounds N] [--application PATH] [--marks]   (the tarvex beside this program by
//   default; --marks passes on every start mark the application writes)

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "app/start_marks.h"
#include "private_x.h"

namespace {

using tarvex::testing::PrivateX;

constexpr char kPaintedMark[] = "first frame painted";
// The application's root view (its title bar, sidebar and main pane, at the start of their start-up
// reveal) painted for the first time.
constexpr char kContentMark[] = "root view painted";

struct Start {
    double mappedMs = 0;
    double paintedMs = 0;
    std::optional<double> contentMs;
};

// The milliseconds of the mark `name` in the start marks `marks`, or none.
std::optional<double> markAt(const QByteArray& marks, const char* name) {
    for (const QByteArray& line : marks.split('\n')) {
        if (!line.startsWith("[start]") || !line.endsWith(name)) continue;
        bool ok = false;
        const double ms = line.mid(7).trimmed().split(' ').value(0).toDouble(&ok);
        if (ok) return ms;
    }
    return std::nullopt;
}

// From starting `program` until a window of it is mapped on `x`, and until its first paint; or none.
std::optional<Start> timeStart(PrivateX& x, const QString& program, const QStringList& arguments,
                               const QProcessEnvironment& environment, bool passMarksOn, bool awaitContent) {
    x.discardEvents();
    QProcess child;
    QProcessEnvironment env = environment;
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(x.name()));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    child.setStandardOutputFile(QProcess::nullDevice());
    // The program's start marks count from this moment.
    timespec at{};
    clock_gettime(CLOCK_MONOTONIC, &at);
    env.insert(QStringLiteral("TARVEX_START_MARKS"),
               QString::number(qint64(at.tv_sec) * 1000000000 + at.tv_nsec));
    child.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    child.start(QStringLiteral("unshare"), QStringList{QStringLiteral("--net"), program} + arguments);
    child.setReadChannel(QProcess::StandardError);
    std::optional<double> mapped;
    if (x.waitForMappedWindow(clock, 20000)) mapped = double(clock.nsecsElapsed()) / 1e6;
    QByteArray marks;
    std::optional<double> painted;
    std::optional<double> content;
    while (mapped && !(painted && (content || !awaitContent)) && clock.elapsed() < 20000 &&
           child.waitForReadyRead(1000)) {
        marks += child.readAllStandardError();
        painted = markAt(marks, kPaintedMark);
        content = markAt(marks, kContentMark);
    }
    child.terminate();
    if (!child.waitForFinished(10000)) {
        child.kill();
        child.waitForFinished(5000);
    }
    marks += child.readAllStandardError();
    if (passMarksOn) std::fputs(marks.constData(), stderr);
    if (!mapped || !painted) return std::nullopt;
    if (awaitContent && !content) return std::nullopt;
    return Start{*mapped, *painted, content};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The bare window: a Qt window of the application's size that writes the same first-paint mark.
int runBareWindow(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.resize(1280, 800);
    struct FirstPaint : QObject {
        bool painted = false;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint && !painted) {
                painted = true;
                QTimer::singleShot(0, this, [] { tarvex::startMark(kPaintedMark); });
            }
            return false;
        }
    } firstPaint;
    app.installEventFilter(&firstPaint);
    window.show();
    return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && QByteArray(argv[1]) == "--bare-window") return runBareWindow(argc, argv);
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int at = int(args.indexOf(QStringLiteral("--rounds")));
    const int rounds = at >= 0 && at + 1 < args.size() ? args[at + 1].toInt() : 5;
    const bool passMarksOn = args.contains(QStringLiteral("--marks"));
    PrivateX x;
    if (!x.ready()) {
        std::fprintf(stderr, "no X server (Xvfb) could be started\n");
        return 1;
    }
    if (QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("--net"), QStringLiteral("true")}) !=
        0) {
        std::fprintf(stderr, "no network namespace can be made here (unshare --net needs root)\n");
        return 1;
    }
    const int named = int(args.indexOf(QStringLiteral("--application")));
    const QString application = named >= 0 && named + 1 < args.size()
                                    ? args[named + 1]
                                    : QCoreApplication::applicationDirPath() + QStringLiteral("/tarvex");
    std::vector<double> bareMapped, barePainted, ownMapped, ownPainted, ownContent;
    for (int round = 0; round < rounds; ++round) {
        const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const auto plain =
            timeStart(x, QCoreApplication::applicationFilePath(), {"--bare-window"}, env, false, false);
        QTemporaryDir data;
        QProcessEnvironment appEnv = env;
        appEnv.insert(QStringLiteral("TARVEX_DATA_DIR"), data.path());
        // A first start on a machine: GStreamer has no plugin registry yet and scans its plugins.
        appEnv.insert(QStringLiteral("GST_REGISTRY"),
                      data.filePath(QStringLiteral("gstreamer-registry.bin")));
        const auto own = timeStart(x, application, {}, appEnv, passMarksOn, true);
        if (!plain || !own) {
            std::fprintf(stderr, "round %d: %s showed no painted window\n", round,
                         plain ? "the application" : "the bare window");
            return 1;
        }
        bareMapped.push_back(plain->mappedMs);
        barePainted.push_back(plain->paintedMs);
        ownMapped.push_back(own->mappedMs);
        ownPainted.push_back(own->paintedMs);
        ownContent.push_back(*own->contentMs);
    }
    std::printf("first start on a private X server, median of %d starts   mapped   painted\n", rounds);
    std::printf("  bare Qt window                                  %7.1f ms %7.1f ms\n", median(bareMapped),
                median(barePainted));
    std::printf("  application, first start                        %7.1f ms %7.1f ms\n", median(ownMapped),
                median(ownPainted));
    std::printf("  ratio application / bare                        %7.2f    %7.2f\n",
                median(ownMapped) / median(bareMapped), median(ownPainted) / median(barePainted));
    std::printf(
        "  application's root view painted                 %7.1f ms (%.2f times the bare window's paint)\n",
        median(ownContent), median(ownContent) / median(barePainted));
    return 0;
}
