/*
 * Reads the X screens and top-level windows over a display connection opened for one listing, and
 * turns the difference between two listings into events. The static list() keeps nothing: it
 * builds each entry through the helpers below and closes the connection on return. remember() and
 * refresh() store a listing in _known, find() looks an id up there, and _mutex guards it. The id
 * string is what ties an entry to its counterpart in the next listing.
 */
#include "desktop_sources.h"

#include <QBuffer>
#include <QImage>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>

namespace tarvex::media {
namespace {

// unique_ptr skips its deleter for a null pointer, so a failed XOpenDisplay never reaches
// XCloseDisplay.
struct DisplayClose {
    void operator()(Display* d) const { XCloseDisplay(d); }
};

// X errors (a window that went away while it was read) must not end the process.
int ignoreXError(Display*, XErrorEvent*) {
    // Xlib ignores this value. The call that failed still tells its caller through its own result,
    // which the helpers check.
    return 0;
}

// Returns the raw bytes, or nullopt when the property can't be read. A property of another type
// than the one asked for yields no items, so a result can be present and still empty; callers
// check the size.
std::optional<QByteArray> property(Display* d, Window w, const char* name, Atom type) {
    // True asks for an existing atom only: a name nobody has interned can't be on any window, and
    // looking for it adds nothing to the server.
    Atom atom = XInternAtom(d, name, True);
    if (atom == None) return std::nullopt;
    Atom actualType;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    // The length limit counts 32-bit units, so at most 65536 * 4 = 262144 bytes are read.
    if (XGetWindowProperty(d, w, atom, 0, 1 << 16, False, type, &actualType, &format, &count, &after,
                           &data) != Success ||
        !data)
        return std::nullopt;
    // Xlib hands out 32-bit items as C longs, whatever their size on the wire. With 8-byte longs,
    // three window ids take 24 bytes here, not 12.
    const int unit = format == 32 ? sizeof(long) : format / 8;
    QByteArray out(reinterpret_cast<const char*>(data), int(count) * unit);
    // The QByteArray has its own copy by now, so Xlib's buffer can go.
    XFree(data);
    return out;
}

QString windowName(Display* d, Window w) {
    // Interned with False so that the atom always exists. A missing one would be None, which has
    // the same value as AnyPropertyType and would switch the type check off.
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    if (auto name = property(d, w, "_NET_WM_NAME", utf8); name && !name->isEmpty())
        return QString::fromUtf8(*name);
    if (auto name = property(d, w, "WM_NAME", AnyPropertyType)) return QString::fromLocal8Bit(*name);
    return {};
}

qint64 windowPid(Display* d, Window w) {
    auto pid = property(d, w, "_NET_WM_PID", XA_CARDINAL);
    // An absent or too short property gives 0, which stands for an unknown process; the size check
    // also keeps the read below inside the buffer.
    if (!pid || pid->size() < int(sizeof(long))) return 0;
    return *reinterpret_cast<const long*>(pid->constData());
}

// An empty result means that no picture could be taken, which is normal for a minimised window;
// list() still keeps the source.
QByteArray thumbnailOf(Display* d, Window w, QSize size) {
    if (size.width() <= 0 || size.height() <= 0) return {};
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(d, w, &attrs) || attrs.map_state != IsViewable || attrs.width <= 0 ||
        attrs.height <= 0)
        return {};
    // The server also refuses a window that reaches past the screen's edge. ignoreXError swallows
    // that error and the null image ends the attempt.
    XImage* image = XGetImage(d, w, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap);
    if (!image) return {};
    QByteArray png;
    // Format_RGB32 describes four bytes per pixel, so an image of another depth layout gets no
    // thumbnail.
    if (image->bits_per_pixel == 32) {
        // This QImage borrows the pixels of the XImage without copying them, so scaling and saving
        // must be done before XDestroyImage.
        const QImage frame(reinterpret_cast<const uchar*>(image->data), image->width, image->height,
                           image->bytes_per_line, QImage::Format_RGB32);
        // The size is a box to fit into: for 320x180, a 1920x1080 screen becomes 320x180 and a
        // 1000x1000 window 180x180.
        const QImage scaled = frame.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        scaled.save(&buffer, "PNG");
    }
    XDestroyImage(image);
    return png;
}

// The top-level windows of screen `s`: the window manager's client list, or, where no window
// manager keeps one, the root window's children that are shown and have a name (no decorations
// or menus of a manager, and neither bare containers nor windows that are not on screen).
std::vector<Window> topLevelWindows(Display* d, int s) {
    std::vector<Window> out;
    const Window root = RootWindow(d, s);
    if (auto clients = property(d, root, "_NET_CLIENT_LIST", XA_WINDOW)) {
        const auto* ids = reinterpret_cast<const long*>(clients->constData());
        for (int i = 0; i < clients->size() / int(sizeof(long)); ++i) out.push_back(Window(ids[i]));
        // A client list that exists is final even when it is empty; the walk through the root's
        // children is only for screens without one.
        return out;
    }
    Window rootBack = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, root, &rootBack, &parent, &children, &count)) return out;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attrs;
        if (!XGetWindowAttributes(d, children[i], &attrs) || attrs.map_state != IsViewable ||
            attrs.override_redirect || attrs.c_class != InputOutput)
            continue;
        if (!windowName(d, children[i]).isEmpty()) out.push_back(children[i]);
    }
    if (children) XFree(children);
    return out;
}

}  // namespace

// thumbnailSize repeats the box that was asked for, while the PNG itself may be smaller on one
// side. The thumbnail key is left out when there is no picture.
QVariantMap DesktopSource::toMap(QSize thumbnailSize) const {
    QVariantMap map{
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("type"), type},
        {QStringLiteral("thumbnailSize"), QVariantMap{{QStringLiteral("width"), thumbnailSize.width()},
                                                      {QStringLiteral("height"), thumbnailSize.height()}}}};
    if (type == QLatin1String("window")) map.insert(QStringLiteral("pid"), pid);
    if (!thumbnail.isEmpty()) map.insert(QStringLiteral("thumbnail"), thumbnail);
    return map;
}

std::vector<DesktopSource> DesktopSources::list(const QStringList& types, QSize thumbnailSize) {
    std::vector<DesktopSource> out;
    if (qEnvironmentVariableIsEmpty("DISPLAY")) return out;
    std::unique_ptr<Display, DisplayClose> display(XOpenDisplay(nullptr));
    if (!display) return out;
    Display* d = display.get();
    // The error handler belongs to the whole process, not to this connection, so the previous one
    // is put back before returning.
    auto* previous = XSetErrorHandler(ignoreXError);
    if (types.contains(QLatin1String("screen"))) {
        for (int s = 0; s < ScreenCount(d); ++s) {
            DesktopSource source;
            source.id = QStringLiteral("screen:%1").arg(s);
            source.name = ScreenCount(d) == 1 ? QStringLiteral("Entire screen")
                                              : QStringLiteral("Screen %1").arg(s + 1);
            source.type = QStringLiteral("screen");
            source.screen = s;
            source.thumbnail = thumbnailOf(d, RootWindow(d, s), thumbnailSize);
            out.push_back(std::move(source));
        }
    }
    if (types.contains(QLatin1String("window"))) {
        for (int s = 0; s < ScreenCount(d); ++s) {
            for (const Window w : topLevelWindows(d, s)) {
                DesktopSource source;
                source.id = QStringLiteral("window:%1").arg(qulonglong(w));
                source.name = windowName(d, w);
                source.type = QStringLiteral("window");
                source.pid = windowPid(d, w);
                source.xid = w;
                source.screen = s;
                source.thumbnail = thumbnailOf(d, w, thumbnailSize);
                out.push_back(std::move(source));
            }
        }
    }
    // Waits until the server has answered everything, so that late errors still meet ignoreXError
    // and not the restored handler.
    XSync(d, False);
    XSetErrorHandler(previous);
    return out;
}

void DesktopSources::remember(std::vector<DesktopSource> sources) {
    std::lock_guard lock(_mutex);
    _known = std::move(sources);
}

// Returns a copy, which stays valid after the lock is gone and _known has been replaced.
std::optional<DesktopSource> DesktopSources::find(const QString& id) const {
    std::lock_guard lock(_mutex);
    for (const auto& s : _known) {
        if (s.id == id) return s;
    }
    return std::nullopt;
}

QVariantList DesktopSources::refresh(const QStringList& types, QSize thumbnailSize) {
    // The slow reading of the server happens before the lock is taken, so find() is not held up by
    // it.
    auto fresh = list(types, thumbnailSize);
    QVariantList events;
    std::lock_guard lock(_mutex);
    auto findIn = [](const std::vector<DesktopSource>& v, const QString& id) -> const DesktopSource* {
        for (const auto& s : v) {
            if (s.id == id) return &s;
        }
        return nullptr;
    };
    // Removals come first. With window:1 and window:2 known, and a renamed window:2 and a window:3
    // found now, the events are removed 1, name changed 2, added 3. Refreshing with fewer types
    // than before reports the sources of the missing type as removed.
    for (const auto& old : _known) {
        if (!findIn(fresh, old.id))
            events << QVariantMap{{QStringLiteral("event"), QStringLiteral("desktopSourceRemoved")},
                                  {QStringLiteral("id"), old.id}};
    }
    for (const auto& now : fresh) {
        const DesktopSource* old = findIn(_known, now.id);
        if (!old) {
            QVariantMap e = now.toMap(thumbnailSize);
            e.insert(QStringLiteral("event"), QStringLiteral("desktopSourceAdded"));
            events << e;
            // The added event already carries the name and any thumbnail, so no change events
            // follow it.
            continue;
        }
        if (old->name != now.name)
            events << QVariantMap{{QStringLiteral("event"), QStringLiteral("desktopSourceNameChanged")},
                                  {QStringLiteral("id"), now.id},
                                  {QStringLiteral("name"), now.name}};
        // Losing the picture is not reported, but the empty one is stored, so the next picture
        // counts as a change.
        if (old->thumbnail != now.thumbnail && !now.thumbnail.isEmpty())
            events << QVariantMap{{QStringLiteral("event"), QStringLiteral("desktopSourceThumbnailChanged")},
                                  {QStringLiteral("id"), now.id},
                                  {QStringLiteral("thumbnail"), now.thumbnail}};
    }
    // Must come last: the pointers from findIn point into both vectors.
    _known = std::move(fresh);
    return events;
}

}  // namespace tarvex::media
