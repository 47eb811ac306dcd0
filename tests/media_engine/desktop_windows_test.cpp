// The windows the screen-share picker offers, over an X server of the test's own: the window
// manager's client list, and where no window manager keeps one (a bare X server) the root's
// children that are shown and have a name. (Compiled alone: Xlib's macros stay out of the others.)

#include <gtest/gtest.h>

#include "media/desktop_sources.h"

// Last: Xlib's macros (None, Status) would break the headers above.
#include "private_x.h"

#include <X11/Xatom.h>

namespace tarvex::media {
namespace desktop_windows_test {

QStringList listedWindows() {
    QStringList listed;
    for (const DesktopSource& s : DesktopSources::list({QStringLiteral("window")}, QSize(32, 18)))
        listed << s.id + QLatin1Char(' ') + s.name;
    return listed;
}

QString entry(Window w, const char* name) {
    return QStringLiteral("window:%1 %2").arg(qulonglong(w)).arg(QLatin1String(name));
}

TEST(DesktopWindows, AreListedWithAndWithoutAWindowManager) {
    testing::PrivateX x;
    if (!x.ready()) GTEST_SKIP() << "Xvfb is not available";
    const QByteArray before = qgetenv("DISPLAY");
    qputenv("DISPLAY", x.name());
    Display* d = XOpenDisplay(x.name().constData());
    ASSERT_TRUE(d);
    const Window root = DefaultRootWindow(d);
    auto make = [&](const char* name, bool shown, bool menu) {
        XSetWindowAttributes attrs{};
        attrs.override_redirect = menu;
        const Window w = XCreateWindow(d, root, 10, 10, 200, 100, 0, CopyFromParent, InputOutput,
                                       CopyFromParent, CWOverrideRedirect, &attrs);
        if (name) XStoreName(d, w, name);
        if (shown) XMapWindow(d, w);
        return w;
    };
    const Window notes = make("Notes", true, false);
    const Window hidden = make("Hidden", false, false);
    make(nullptr, true, false);  // a bare container
    make("Menu", true, true);    // a popup, not a window of its own
    XSync(d, False);
    EXPECT_EQ(listedWindows(), QStringList{entry(notes, "Notes")});

    // A window manager's list is taken as it is.
    const long clients[] = {long(hidden)};
    XChangeProperty(d, root, XInternAtom(d, "_NET_CLIENT_LIST", False), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(clients), 1);
    XSync(d, False);
    EXPECT_EQ(listedWindows(), QStringList{entry(hidden, "Hidden")});
    XCloseDisplay(d);
    qputenv("DISPLAY", before);
}

}  // namespace desktop_windows_test
}  // namespace tarvex::media
