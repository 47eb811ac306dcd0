#pragma once
// A private X server (Xvfb) on a display number it picks itself, watched for top-level windows
// being mapped: for starting the real program and seeing its window come up.

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <poll.h>
#include <unistd.h>

#include <X11/Xlib.h>

namespace tarvex::testing {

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
    PrivateX(const PrivateX&) = delete;
    PrivateX& operator=(const PrivateX&) = delete;

    bool ready() const { return _display != nullptr; }
    // The DISPLAY value of the server.
    const QByteArray& name() const { return _name; }

    // Forgets the windows mapped so far.
    void discardEvents() {
        while (XPending(_display)) {
            XEvent stale;
            XNextEvent(_display, &stale);
        }
    }

    // Blocks until a top-level window (not a menu or tooltip) is mapped, or `clock` passes
    // `timeoutMs`; returns whether one was (and sets `window` to it when given).
    bool waitForMappedWindow(const QElapsedTimer& clock, int timeoutMs, Window* window = nullptr) {
        return waitForEvent(clock, timeoutMs, [window](const XEvent& event) {
            if (event.type != MapNotify || event.xmap.override_redirect) return false;
            if (window) *window = event.xmap.window;
            return true;
        });
    }
    // Blocks until `window` is unmapped (hidden), or `clock` passes `timeoutMs`.
    bool waitForUnmappedWindow(const QElapsedTimer& clock, int timeoutMs, Window window) {
        return waitForEvent(clock, timeoutMs, [window](const XEvent& event) {
            return event.type == UnmapNotify && event.xunmap.window == window;
        });
    }
    // Blocks until an event of the root window's children matches, or `clock` passes `timeoutMs`.
    template <typename Match>
    bool waitForEvent(const QElapsedTimer& clock, int timeoutMs, Match match) {
        while (clock.elapsed() < timeoutMs) {
            if (!XPending(_display)) {
                pollfd wait{ConnectionNumber(_display), POLLIN, 0};
                poll(&wait, 1, 100);
                continue;
            }
            XEvent event;
            XNextEvent(_display, &event);
            if (match(event)) return true;
        }
        return false;
    }
    Display* display() const { return _display; }

  private:
    QProcess _server;
    QByteArray _name;
    Display* _display = nullptr;
};

}  // namespace tarvex::testing
