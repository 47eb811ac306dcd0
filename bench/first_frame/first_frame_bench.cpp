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

#include <poll.h>

#include <X11/Xlib.h>

namespace {

// A private X server on a display number it picks itself.
class PrivateX {
  public:
    PrivateX() {
        int fds[2];
        if (pipe(fds) != 0) return;
        _server.start(QStringLiteral("Xvfb"),
                      {QStringLiteral("-displayfd"), QString::number(fds[1]), QStringLiteral("-screen"),
                       QStringLiteral("0"), QStringLiteral("1600x1000x24"), QStringLiteral("-nolisten"),
                       QStringLiteral("tcp")});
        ::close(fds[1]);
        char number[16] = {};
        pollfd wait{fds[0], POLLIN, 0};
        if (poll(&wait, 1, 10000) > 0 && read(fds[0], number, sizeof number - 1) > 0)
            _name = ":" + QByteArray(number).trimmed();
        ::close(fds[0]);
        if (!_name.isEmpty()) _display = XOpenDisplay(_name.constData());
        if (_display) XSelectInput(_display, DefaultRootWindow(_display), SubstructureNotifyMask);
    }
    ~PrivateX() {
        if (_display) XCloseDisplay(_display);
        _server.terminate();
        _server.waitForFinished(5000);
    }
    bool ready() const { return _display != nullptr; }
    const QByteArray& name() const { return _name; }

    // Milliseconds from starting `program` until a window of it is mapped, or none.
    std::optional<double> timeToFirstFrame(const QString& program, const QStringList& arguments,
                                           const QProcessEnvironment& environment) {
        while (XPending(_display)) {
            XEvent stale;
            XNextEvent(_display, &stale);
        }
        QProcess child;
        QProcessEnvironment env = environment;
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(_name));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer clock;
        clock.start();
        child.start(QStringLiteral("unshare"), QStringList{QStringLiteral("--net"), program} + arguments);
        std::optional<double> shown;
        while (!shown && clock.elapsed() < 20000) {
            if (!XPending(_display)) {
                pollfd wait{ConnectionNumber(_display), POLLIN, 0};
                poll(&wait, 1, 100);
                continue;
            }
            XEvent event;
            XNextEvent(_display, &event);
            if (event.type == MapNotify && !event.xmap.override_redirect)
                shown = double(clock.nsecsElapsed()) / 1e6;
        }
        child.terminate();
        if (!child.waitForFinished(10000)) {
            child.kill();
            child.waitForFinished(5000);
        }
        return shown;
    }

  private:
    QProcess _server;
    QByteArray _name;
    Display* _display = nullptr;
};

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
            x.timeToFirstFrame(QCoreApplication::applicationFilePath(), {"--bare-window"}, env);
        QTemporaryDir data;
        QProcessEnvironment appEnv = env;
        appEnv.insert(QStringLiteral("TARVEX_DATA_DIR"), data.path());
        // A first start on a machine: GStreamer has no plugin registry yet and scans its plugins.
        appEnv.insert(QStringLiteral("GST_REGISTRY"),
                      data.filePath(QStringLiteral("gstreamer-registry.bin")));
        const auto own = x.timeToFirstFrame(application, {}, appEnv);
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
