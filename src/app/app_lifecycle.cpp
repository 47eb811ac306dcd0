/*
 * Quits, relaunches or hides the application, and keeps the visible and focused flags and the
 * shared clock in step with the main window. A close event is caught by the window listener, which
 * cancels it and hands it to the lifecycle object, where it becomes a hide to the tray or a quit.
 * Quitting and relaunching are coroutines that wait on the event loop, so other events can arrive
 * between their steps. Window, lock and container come from `attach`; a missing one skips its
 * step.
 */
#include "app_lifecycle.h"

#include <QApplication>
#include <QCloseEvent>
#include <QTimer>
#include <qcoro/qcorotimer.h>

#include "bridge/api/network.h"
#include "bridge/api/updater.h"
#include "providers/app_state.h"
#include "shared_tickers.h"
#include "single_instance_lock.h"
#include "bridge/core_bridge.h"

namespace tarvex {

namespace {

// Tells the core to shut down and gives it 200 ms; a failed notice skips the pause.
QCoro::Task<void> shutDownCore() {
    try {
        auto notice = api::notifyShutdown();
        co_await notice;
        // The wait suspends the coroutine, not the thread: the event loop keeps running, and the
        // timer lives in the coroutine's frame until it fires.
        QTimer pause;
        pause.setSingleShot(true);
        pause.start(200);
        co_await pause;
    } catch (const std::exception&) {
    }
}

}  // namespace

AppLifecycle& AppLifecycle::instance() {
    static AppLifecycle lifecycle;
    return lifecycle;
}

// Takes no ownership. `_window` turns null when the widget is destroyed; the lock and the
// container are plain pointers and must outlive their use here.
void AppLifecycle::attach(QWidget* window, SingleInstanceLock* lock, AppState* container) {
    _window = window;
    _lock = lock;
    _container = container;
}

void AppLifecycle::setTrayHooks(std::function<void()> hideToTray, std::function<void()> destroyIcon) {
    _hideWindowToTray = std::move(hideToTray);
    _destroyTrayIcon = std::move(destroyIcon);
}

QCoro::Task<void> AppLifecycle::onWindowClose() {
    bool hide = false;
    if (_hideToTray) {
        try {
            auto deciding = _hideToTray();
            hide = co_await deciding;
        } catch (const std::exception&) {
            hide = true;  // a failed read of the setting hides, as an unset one does
        }
    }
    // Hiding needs both a yes and a tray hook: if the decider answers true but no hook is set, the
    // close still quits.
    if (!hide || !_hideWindowToTray) {
        auto quitting = quitApp();
        co_await quitting;
        co_return;
    }
    _hideWindowToTray();
    SharedTickers::instance().pause();
    if (_container) _container->windowVisibleProvider().set(false);
    if (_window) _window->hide();
}

QCoro::Task<void> AppLifecycle::quitApp() {
    if (_quitting) co_return;
    // Set before the first wait, so a second close that arrives while this one is suspended
    // returns at once.
    _quitting = true;
    if (_window) _window->hide();
    // The data-channel connections close before the core is told to shut down.
    if (_container) {
        try {
            auto closing = _container->webRtcProvider().disposeAll();
            co_await closing;
        } catch (const std::exception&) {
        }
    }
    if (CoreBridge::instance().isInitialised()) {
        auto shuttingDown = shutDownCore();
        co_await shuttingDown;
    }
    if (_destroyTrayIcon) _destroyTrayIcon();
    if (_lock) _lock->release();
    // Tested again because the window may have been destroyed during the waits above.
    if (_window) _window->deleteLater();
    QCoreApplication::exit(0);
}

// The core starts the waiter, so that step comes before the core is told to shut down; a failed
// start still goes on to the exit.
QCoro::Task<void> AppLifecycle::relaunchApp() {
    if (CoreBridge::instance().isInitialised()) {
        try {
            auto spawning = api::spawnRelaunchWaiter();
            co_await spawning;
        } catch (const std::exception&) {
        }
        auto shuttingDown = shutDownCore();
        co_await shuttingDown;
    }
    // The lock file stays: the next instance finds a process that no longer holds it.
    std::exit(0);
}

void bringWindowToFront(QWidget* window, AppState* container) {
    if (!window) return;
    window->show();
    // Clears the minimised bit alone: a window that was both maximised and minimised comes back
    // maximised.
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->raise();
    window->activateWindow();
    if (container) container->windowVisibleProvider().set(true);
    SharedTickers::instance().resume();
}

// The listener is the window's child and is destroyed with it, so `_window` needs no null check.
TarvexWindowListener::TarvexWindowListener(QWidget* window, AppState* container)
    : QObject(window), _window(window), _container(container) {
    window->installEventFilter(this);
    setFlags(window->isVisible() && !window->isMinimized(), window->isActiveWindow());
}

void TarvexWindowListener::follow(AppState* container) {
    _container = container;
    setFlags(_window->isVisible() && !_window->isMinimized(), _window->isActiveWindow());
}

// An empty optional leaves that flag as it was.
void TarvexWindowListener::setFlags(std::optional<bool> visible, std::optional<bool> focused) {
    if (!_container) return;
    if (visible) _container->windowVisibleProvider().set(*visible);
    if (focused) _container->windowFocusedProvider().set(*focused);
}

bool TarvexWindowListener::eventFilter(QObject* watched, QEvent* event) {
    if (watched != _window) return false;
    auto& tickers = SharedTickers::instance();
    switch (event->type()) {
        case QEvent::Close:
            event->ignore();
            AppLifecycle::instance().onWindowClose();
            return true;
        case QEvent::WindowDeactivate:
            // The visible flag stays: an inactive window may still be on the screen behind
            // another.
            tickers.pause();
            setFlags(std::nullopt, false);
            break;
        case QEvent::WindowActivate:
            tickers.resume();
            setFlags(std::nullopt, true);
            break;
        case QEvent::Show:
            setFlags(!_window->isMinimized(), std::nullopt);
            break;
        case QEvent::Hide:
            setFlags(false, false);
            break;
        case QEvent::WindowStateChange:
            if (_window->windowState() & Qt::WindowMinimized) {
                tickers.pause();
                setFlags(false, false);
            } else {
                tickers.resume();
                // Focus is left to WindowActivate; a restored window need not be the active one.
                setFlags(_window->isVisible(), std::nullopt);
            }
            break;
        default:
            break;
    }
    return false;
}

}  // namespace tarvex
