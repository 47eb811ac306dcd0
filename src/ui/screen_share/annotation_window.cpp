#include "annotation_overlay.h"

// Qt first: Xlib defines macros (Status, Bool, None) that clash with Qt's headers.
#include <QGuiApplication>
#include <QPalette>
#include <QPointer>
#include <QWindow>
#include <stdexcept>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace tarvex {

namespace {

// The opaque colour the main window is created with.
const QColor kOpaqueWindow = QColor::fromRgba(0xFF0D0F14);

Display* x11Display() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

// Whether something composites the X11 screen: without it a translucent window shows black, and
// the desktop under it (what a share of the screen captures) is hidden.
bool x11Composited(Display* display) {
    const QByteArray selection = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(display));
    return XGetSelectionOwner(display, XInternAtom(display, selection.constData(), False)) != 0;
}

// Asks the X11 window manager to add or remove one _NET_WM_STATE of a mapped window; nothing
// without an X server (a Wayland or offscreen session has no taskbar state to set).
void setNetWmState(QWidget* window, const char* stateName, bool on) {
    Display* display = x11Display();
    if (!display || !window->windowHandle()) return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<Window>(window->winId());
    event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = on ? 1 : 0;  // _NET_WM_STATE_ADD / _REMOVE
    event.xclient.data.l[1] = static_cast<long>(XInternAtom(display, stateName, False));
    event.xclient.data.l[2] = 0;
    event.xclient.data.l[3] = 1;  // a normal application
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XFlush(display);
}

class WidgetAnnotationWindow : public AnnotationWindow {
  public:
    explicit WidgetAnnotationWindow(QWidget* window) : _window(window) {}

    bool isMaximized() override { return live()->isMaximized(); }

    void setSkipTaskbar(bool skip) override { setNetWmState(live(), "_NET_WM_STATE_SKIP_TASKBAR", skip); }

    void setTransparent(bool transparent) override {
        QWidget* w = live();
        // Made see-through-capable when it was created (a later change would make a new native
        // window); the palette alone turns it clear or opaque.
        if (transparent && !w->testAttribute(Qt::WA_TranslucentBackground))
            throw std::runtime_error(
                "no compositing manager ran when the window was made: it cannot be see-through");
        w->setAutoFillBackground(!transparent);
        QPalette palette = w->palette();
        palette.setColor(QPalette::Window, transparent ? QColor(Qt::transparent) : kOpaqueWindow);
        w->setPalette(palette);
        w->update();
    }

    // The window manager's state: changing Qt's flag would make a new native window.
    void setAlwaysOnTop(bool onTop) override {
        QWidget* w = live();
        setNetWmState(w, "_NET_WM_STATE_ABOVE", onTop);
        w->raise();
        if (onTop) w->activateWindow();
    }

    void maximize() override { live()->showMaximized(); }
    void unmaximize() override { live()->showNormal(); }

  private:
    QWidget* live() {
        if (!_window) throw std::runtime_error("the window is gone");
        return _window;
    }

    QPointer<QWidget> _window;
};

}  // namespace

bool windowsCanBeSeeThrough() {
    Display* display = x11Display();
    if (display) return x11Composited(display);
    // Wayland composites always; the offscreen platform draws into memory.
    return true;
}

std::unique_ptr<AnnotationWindow> makeWidgetAnnotationWindow(QWidget* window) {
    return std::make_unique<WidgetAnnotationWindow>(window);
}

}  // namespace tarvex
