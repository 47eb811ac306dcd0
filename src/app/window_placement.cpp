#include "window_placement.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>
#include <QScreen>
#include <QWidget>

#include "tarvex/log_area.h"

namespace tarvex {

namespace {

constexpr char kMagic[] = "tarvex-window-1\n";
// The toolkit's own record of a window's geometry is some 70 bytes; anything far larger is not one.
constexpr qint64 kMaxFileBytes = 4096;

}  // namespace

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
    bool restored = false;
    QFile file(_file);
    if (file.open(QIODevice::ReadOnly) && file.size() <= kMaxFileBytes) {
        const QByteArray bytes = file.readAll();
        if (bytes.startsWith(kMagic))
            restored =
                _window->restoreGeometry(QByteArray::fromBase64(bytes.mid(int(sizeof kMagic) - 1).trimmed()));
    }
    if (!restored) {
        _window->resize(kFirstWidth, kFirstHeight);
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            _window->move(screen->availableGeometry().center() - _window->rect().center());
    }
    _restoring = false;
    return restored;
}

void WindowPlacement::save() {
    _saveSoon.stop();
    if (!_window) return;
    QDir().mkpath(QFileInfo(_file).absolutePath());
    QSaveFile file(_file);
    if (!file.open(QIODevice::WriteOnly) || file.write(kMagic) < 0 ||
        file.write(_window->saveGeometry().toBase64() + '\n') < 0 || !file.commit()) {
        logs::app.warning() << "the window's place could not be kept: " + file.errorString();
    }
}

bool WindowPlacement::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _window && !_restoring) {
        switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::WindowStateChange:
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
