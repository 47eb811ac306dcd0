#pragma once
// The orderly ends of the process: quitting (hide, tell the core, remove the tray icon, delete the
// lock, destroy the window) and relaunching (a waiter started by the core starts the program again
// once this process has ended), and the main window's listener that pauses the shared clock while
// the window is in the background.

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

namespace tarvex {

class AppState;
class SingleInstanceLock;

class AppLifecycle {
public:
    static AppLifecycle& instance();

    void attach(QWidget* window, SingleInstanceLock* lock, AppState* container);

    // Decides what a close request does: true hides the window to the tray, false quits. Until a
    // tray exists every close quits.
    void setHideToTrayDecider(std::function<QCoro::Task<bool>()> decide) { _hideToTray = std::move(decide); }
    void setTrayHooks(std::function<void()> hideToTray, std::function<void()> destroyIcon);

    QCoro::Task<void> onWindowClose();
    QCoro::Task<void> quitApp();
    // Never returns: the process ends with exit code 0.
    QCoro::Task<void> relaunchApp();

private:
    QPointer<QWidget> _window;
    SingleInstanceLock* _lock = nullptr;
    AppState* _container = nullptr;
    std::function<QCoro::Task<bool>()> _hideToTray;
    std::function<void()> _hideWindowToTray;
    std::function<void()> _destroyTrayIcon;
    bool _quitting = false;
};

// Close interception, focus, minimise and restore of the main window.
class TarvexWindowListener : public QObject {
public:
    explicit TarvexWindowListener(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* _window;
};

}  // namespace tarvex
