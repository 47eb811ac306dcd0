#pragma once
// The orderly ends of the process: quitting (hide, tell the core, remove the tray icon, delete the
// lock, destroy the window) and relaunching (a waiter started by the core starts the program again
// once this process has ended), and the main window's listener that pauses the shared clock while
// the window is in the background.

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace tarvex {

class AppState;
class SingleInstanceLock;

class AppLifecycle {
  public:
    static AppLifecycle& instance();

    void attach(QWidget* window, SingleInstanceLock* lock, AppState* container);
    // The state container once attached, else none.
    AppState* container() const { return _container; }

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

// Shows the main window (restored when minimised), raises and focuses it, marks it visible and
// resumes the shared clock. The tray, deep links and notification clicks bring it back this way.
void bringWindowToFront(QWidget* window, AppState* container);

// Close interception, focus, minimise and restore of the main window. With a container it keeps
// the window's visible and focused flags, which decide whether a message raises a notification.
class TarvexWindowListener : public QObject {
  public:
    explicit TarvexWindowListener(QWidget* window, AppState* container = nullptr);
    // From now on keeps `container`'s window flags, starting from the window's state now.
    void follow(AppState* container);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void setFlags(std::optional<bool> visible, std::optional<bool> focused);

    QWidget* _window;
    AppState* _container;
};

}  // namespace tarvex
