/*
 * Keeps a window's geometry in a small text file and puts it back at the next run. Moves, resizes
 * and state changes reach the event filter, which restarts a short timer that ends in save; hiding
 * saves at once. restore reads the file through parse, fits the result to the screens present and
 * holds _restoring meanwhile, so that its own changes are not taken for the user's.
 */
#include "window_placement.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>
#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "tarvex/log_area.h"

namespace tarvex {

namespace {

// parse compares the whole first line with this, so changing it makes existing files count as
// absent.
constexpr char kMagic[] = "tarvex-window-1";
// What save writes stays under 70 bytes; a larger file is not read at all.
constexpr qint64 kMaxFileBytes = 256;

}  // namespace

// The window is the parent and deletes this object with itself.
WindowPlacement::WindowPlacement(QWidget* window, QString file)
    : QObject(window), _window(window), _file(std::move(file)) {
    _saveSoon.setSingleShot(true);
    _saveSoon.setInterval(kSaveDelayMs);
    connect(&_saveSoon, &QTimer::timeout, this, &WindowPlacement::save);
    window->installEventFilter(this);
}

bool WindowPlacement::restore() {
    if (!_window) return false;
    _restoring = true;
    std::optional<Placement> kept;
    QFile file(_file);
    if (file.open(QIODevice::ReadOnly) && file.size() <= kMaxFileBytes) kept = parse(file.readAll());
    const QScreen* screen = kept ? QGuiApplication::screenAt(kept->geometry.center()) : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    // Without a remembered place, or when the centre of it lies on no present screen, this is the
    // primary screen's room.
    const QRect room = screen ? screen->availableGeometry() : QRect();
    if (kept) {
        // On a screen that is there, and no larger than its room.
        QRect geometry = kept->geometry;
        if (room.isValid()) {
            // The minimum size is applied last and so wins over the room.
            geometry.setSize(geometry.size().boundedTo(room.size()).expandedTo(_window->minimumSize()));
            if (!QGuiApplication::screenAt(kept->geometry.center())) geometry.moveCenter(room.center());
            // Clamped after any centring. In a room 1920 wide starting at 0, a window kept at x
            // 300 and 2500 wide becomes 1920 wide and moves to 0. The inner max keeps the upper
            // bound from falling below the lower, which std::clamp requires, when the minimum size
            // exceeds the room.
            geometry.moveLeft(std::clamp(geometry.left(), room.left(),
                                         std::max(room.left(), room.right() + 1 - geometry.width())));
            geometry.moveTop(std::clamp(geometry.top(), room.top(),
                                        std::max(room.top(), room.bottom() + 1 - geometry.height())));
        }
        _window->resize(geometry.size());
        _window->move(geometry.topLeft());
        // Comes after the resize and move, which give the size to return to from maximised.
        if (kept->maximized) _window->setWindowState(_window->windowState() | Qt::WindowMaximized);
    } else {
        _window->resize(kFirstWidth, kFirstHeight);
        if (room.isValid()) _window->move(room.center() - _window->rect().center());
    }
    _restoring = false;
    return kept.has_value();
}

// A second line of "100 50 1280 800 1" gives a 1280 by 800 rectangle at 100, 50, maximised.
// Negative positions are accepted, since a screen may lie left of or above the primary one; a
// doubled space makes an empty field and the file is refused.
std::optional<WindowPlacement::Placement> WindowPlacement::parse(const QByteArray& bytes) {
    const QList<QByteArray> lines = bytes.split('\n');
    if (lines.size() < 2 || lines[0] != kMagic) return std::nullopt;
    const QList<QByteArray> fields = lines[1].split(' ');
    if (fields.size() != 5) return std::nullopt;
    int numbers[5];
    for (int i = 0; i < 5; ++i) {
        bool ok = false;
        numbers[i] = fields[i].toInt(&ok);
        if (!ok) return std::nullopt;
    }
    if (numbers[2] <= 0 || numbers[3] <= 0 || numbers[2] > 100000 || numbers[3] > 100000) return std::nullopt;
    return Placement{QRect(numbers[0], numbers[1], numbers[2], numbers[3]), numbers[4] != 0};
}

void WindowPlacement::save() {
    _saveSoon.stop();
    if (!_window) return;
    // A maximised window keeps the size it comes back to when it is no longer maximised.
    const bool maximized = _window->isMaximized();
    const QRect geometry = maximized ? _window->normalGeometry() : _window->geometry();
    if (!geometry.isValid()) return;
    QDir().mkpath(QFileInfo(_file).absolutePath());
    // QSaveFile writes to a temporary file and replaces the old one only in commit, so a failed
    // write leaves the last placement intact.
    QSaveFile file(_file);
    const QByteArray text = QByteArray(kMagic) + '\n' +
                            QStringLiteral("%1 %2 %3 %4 %5\n")
                                .arg(geometry.x())
                                .arg(geometry.y())
                                .arg(geometry.width())
                                .arg(geometry.height())
                                .arg(maximized ? 1 : 0)
                                .toLatin1();
    if (!file.open(QIODevice::WriteOnly) || file.write(text) < 0 || !file.commit()) {
        logs::app.warning() << "the window's place could not be kept: " + file.errorString();
    }
}

bool WindowPlacement::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _window && !_restoring) {
        switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::WindowStateChange:
                // Each event restarts the delay, so a drag ends in one write.
                if (_window->isVisible()) _saveSoon.start();
                break;
            case QEvent::Hide:
                // Hidden to the tray or on the way out: what the user left is what comes back.
                save();
                break;
            default:
                break;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace tarvex
