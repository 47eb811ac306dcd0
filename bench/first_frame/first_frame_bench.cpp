// The application's first start, on a private X server (Xvfb): the time from starting the program
// (a new data folder and no GStreamer plugin registry each round, as on a first start) until the server has
// mapped its window (the moment it is shown: the first paint follows at once), against the same for a bare Qt
// window of the same size (this program started with --bare-window), each the median of a few rounds in the
// same run, and their ratio. Both run in a network namespace of their own (`unshare --net`, as root), where
// nothing but a loopback that is down can be reached; without one the bench refuses to run.
//
//   first_frame_bench [--rounds N] [--application PATH]   (the tarvex beside this program by default)

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "private_x.h"

namespace {

using tarvex::testing::PrivateX;

// Milliseconds from starting `program` until a window of it is mapped on `x`, or none.
std::optional<double> timeToFirstFrame(PrivateX& x, const QString& program, const QStringList& arguments,
                                       const QProcessEnvironment& environment) {
    x.discardEvents();
    QProcess child;
    QProcessEnvironment env = environment;
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(x.name()));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    child.start(QStringLiteral("unshare"), QStringList{QStringLiteral("--net"), program} + arguments);
    std::optional<double> shown;
    if (x.waitForMappedWindow(clock, 20000)) shown = double(clock.nsecsElapsed()) / 1e6;
    child.terminate();
    if (!child.waitForFinished(10000)) {
        child.kill();
        child.waitForFinished(5000);
    }
    return shown;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && QByteArray(argv[1]) == "--bare-window") {
        QApplication app(argc, argv);
        QWidget window;
        window.resize(1280, 800);
        window.show();
        return app.exec();
    }
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int at = int(args.indexOf(QStringLiteral("--rounds")));
    const int rounds = at >= 0 && at + 1 < args.size() ? args[at + 1].toInt() : 5;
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
    std::vector<double> bare, started;
    for (int round = 0; round < rounds; ++round) {
        const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const auto plain =
            timeToFirstFrame(x, QCoreApplication::applicationFilePath(), {"--bare-window"}, env);
        QTemporaryDir data;
        QProcessEnvironment appEnv = env;
        appEnv.insert(QStringLiteral("TARVEX_DATA_DIR"), data.path());
        // A first start on a machine: GStreamer has no plugin registry yet and scans its plugins.
        appEnv.insert(QStringLiteral("GST_REGISTRY"),
                      data.filePath(QStringLiteral("gstreamer-registry.bin")));
        const auto own = timeToFirstFrame(x, application, {}, appEnv);
        if (!plain || !own) {
            std::fprintf(stderr, "round %d: %s showed no window\n", round,
                         plain ? "the application" : "the bare window");
            return 1;
        }
        bare.push_back(*plain);
        started.push_back(*own);
    }
    std::printf("first frame on a private X server, median of %d starts\n", rounds);
    std::printf("  bare Qt window          %7.1f ms\n", median(bare));
    std::printf("  application, first start %7.1f ms\n", median(started));
    std::printf("  ratio application / bare  %.2f\n", median(started) / median(bare));
    return 0;
}
