// The program as a desktop user has it, on a private X server with a tray (the test holds the
// tray's selection) and a session bus of its own: closing the window hides it to the tray and
// starting the program again brings it back, and the window comes back at the size and place it
// had when the program last quit.

#include <gtest/gtest.h>

#include <signal.h>

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QProcess>
#include <QRect>
#include <QTemporaryDir>

// The toolkit's headers before the X headers, whose macros (None, Bool) clash with its names.
#include "wait_for.h"

#include "private_x.h"

namespace tarvex {
namespace {

const QString kProgram = QStringLiteral(TARVEX_TEST_BIN_DIR "/tarvex");

class DesktopStart : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!_x.ready()) GTEST_SKIP() << "no private X server (Xvfb) could be started";
        _bus.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address"});
        if (!_bus.waitForStarted(5000)) GTEST_SKIP() << "dbus-daemon is not installed";
        ASSERT_TRUE(_bus.waitForReadyRead(5000));
        const QString address = QString::fromUtf8(_bus.readLine()).trimmed();
        // A tray: the system tray's selection, held by a window of the test.
        Display* d = _x.display();
        _tray = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(d, XInternAtom(d, "_NET_SYSTEM_TRAY_S0", False), _tray, CurrentTime);
        XSync(d, False);
        _env = QProcessEnvironment::systemEnvironment();
        _env.insert("DISPLAY", QString::fromLatin1(_x.name()));
        _env.insert("QT_QPA_PLATFORM", "xcb");
        _env.insert("DBUS_SESSION_BUS_ADDRESS", address);
        for (const char* folder : {"data", "config", "state", "share", "cache"})
            _env.insert(QStringLiteral("XDG_%1_HOME").arg(QString::fromLatin1(folder).toUpper()),
                        _root.filePath(folder));
        _env.insert("TARVEX_DATA_DIR", _root.filePath("tarvex"));
        _env.insert("XDG_RUNTIME_DIR", _root.filePath("runtime"));
        QDir().mkpath(_root.filePath("runtime"));
        _env.insert("GST_REGISTRY", _root.filePath("gstreamer-registry.bin"));
        _env.remove("TARVEX_CORE_LIBRARY_DIR");
        _env.insert("TARVEX_START_MARKS", "0");  // the start's marks on its error output
        _clock.start();
    }
    void TearDown() override {
        for (QProcess* p : {&_first, &_second}) {
            if (p->state() == QProcess::NotRunning) continue;
            p->terminate();
            if (!p->waitForFinished(15000)) p->kill();
            p->waitForFinished(5000);
        }
        _bus.kill();
        _bus.waitForFinished();
    }
    void start(QProcess& program) {
        program.setProcessEnvironment(_env);
        program.setStandardOutputFile(QProcess::nullDevice());
        program.setStandardErrorFile(errorsOf(program));
        program.start(kProgram, {});
        ASSERT_TRUE(program.waitForStarted(10000));
    }
    QString errorsOf(const QProcess& program) const {
        return _root.filePath(&program == &_first ? "first-errors.txt" : "second-errors.txt");
    }
    // Until the start's last step (the tray, the window's handlers) is done.
    bool waitForStartDone(const QProcess& program) {
        return tarvex::testing::waitUntil(
            [&] {
                QFile errors(errorsOf(program));
                return errors.open(QIODevice::ReadOnly) && errors.readAll().contains("start done");
            },
            60000);
    }
    // The window's frame on the screen.
    QRect geometryOf(Window window) {
        Window root, child;
        int x = 0, y = 0;
        unsigned int w = 0, h = 0, border = 0, depth = 0;
        XGetGeometry(_x.display(), window, &root, &x, &y, &w, &h, &border, &depth);
        XTranslateCoordinates(_x.display(), window, root, 0, 0, &x, &y, &child);
        return QRect(x, y, int(w), int(h));
    }
    // The window's geometry as the program last kept it.
    QRect keptGeometry() const {
        QFile file(_root.filePath("tarvex/window_placement"));
        if (!file.open(QIODevice::ReadOnly)) return {};
        const QList<QByteArray> lines = file.readAll().split('\n');
        const QList<QByteArray> f = lines.value(1).split(' ');
        return f.size() == 5 ? QRect(f[0].toInt(), f[1].toInt(), f[2].toInt(), f[3].toInt()) : QRect();
    }
    // Asks the window to close, as a window manager's close button does.
    void closeWindow(Window window) {
        Display* d = _x.display();
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, window, False, NoEventMask, &event);
        XFlush(d);
    }

    testing::PrivateX _x;
    QProcess _bus;
    QTemporaryDir _root;
    QProcessEnvironment _env;
    QElapsedTimer _clock;
    Window _tray = 0;
    QProcess _first;
    QProcess _second;
};

TEST_F(DesktopStart, StartingTheProgramAgainBringsTheWindowBackFromTheTray) {
    start(_first);
    Window window = 0;
    ASSERT_TRUE(_x.waitForMappedWindow(_clock, 30000, &window)) << "the program showed no window";
    ASSERT_TRUE(waitForStartDone(_first));
    closeWindow(window);
    ASSERT_TRUE(_x.waitForUnmappedWindow(_clock, 30000, window)) << "closing did not hide to the tray";
    EXPECT_EQ(_first.state(), QProcess::Running);

    start(_second);
    ASSERT_TRUE(_second.waitForFinished(10000));
    EXPECT_EQ(_second.exitCode(), 0);
    Window shown = 0;
    ASSERT_TRUE(_x.waitForMappedWindow(_clock, 40000, &shown)) << "the hidden window did not come back";
    EXPECT_EQ(shown, window);
}

TEST_F(DesktopStart, TheWindowComesBackWhereAndAsLargeAsItWasLeft) {
    start(_first);
    Window window = 0;
    ASSERT_TRUE(_x.waitForMappedWindow(_clock, 30000, &window));
    EXPECT_EQ(geometryOf(window).size(), QSize(1280, 800)) << "the first start's size";
    ASSERT_TRUE(waitForStartDone(_first));
    // Narrow enough for the phone layout.
    const QRect left(70, 40, 480, 700);
    XMoveResizeWindow(_x.display(), window, left.x(), left.y(), unsigned(left.width()),
                      unsigned(left.height()));
    XSync(_x.display(), False);
    ASSERT_TRUE(_x.waitForEvent(_clock, 30000, [&](const XEvent& event) {
        return event.type == ConfigureNotify && event.xconfigure.window == window &&
               event.xconfigure.width == left.width() && event.xconfigure.height == left.height();
    }));
    // Kept a moment after the resize.
    ASSERT_TRUE(tarvex::testing::waitUntil([&] { return keptGeometry() == left; }, 20000));
    ::kill(pid_t(_first.processId()), SIGTERM);
    ASSERT_TRUE(_first.waitForFinished(20000));
    EXPECT_EQ(_first.exitCode(), 0);

    start(_second);
    Window again = 0;
    ASSERT_TRUE(_x.waitForMappedWindow(_clock, 60000, &again));
    EXPECT_EQ(geometryOf(again), left);
}

}  // namespace
}  // namespace tarvex
