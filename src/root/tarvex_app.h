#pragma once
// The root view of the main window: the title bar above the shell, the frameless window's resize
// edges, the views bound to the application state (`ShellBinding`), and the start-up sequence
// bound to the core and the holders.

#include <QImage>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>
#include "ui/common/startup/shell_bootstrap.h"

namespace tarvex {

class ActiveCallBar;
class AppState;
class AppThemeBinding;
class CoreUnlockBackend;
class DesktopNotificationService;
class CallBinding;
class NotificationRouting;
class GlobalKeyHandler;
class DialogUnlockPrompts;
class ShellBinding;
class MobileShell;
class ShellRouter;
class SplitViewBinding;
class TarvexShell;
class UiScale;
class WindowTitleBar;

// The host the application runs the sequence with: the identity, pending wipe and link, recovery
// phrase and relay go to the core, the loads to the holders of `AppState`. Steps whose holders do
// not exist yet (GIF and sticker caches, saved relays) do nothing; the conversation previews read
// the accepted friends from the core.
class AppShellBootstrapHost : public ShellBootstrapHost {
  public:
    AppShellBootstrapHost(TarvexShell* shell, AppState& state);
    ~AppShellBootstrapHost() override;

    bool mounted() const override;
    bool unlocking() const override;
    void setUnlocking(bool on) override;
    void log(const QString& line) override;
    QCoro::Task<BootstrapFailureChoice> stepFailed(QString step, QString error, bool canGoOn) override;
    QCoro::Task<bool> hasPendingWipe() override;
    QCoro::Task<void> performPendingWipe() override;
    QCoro::Task<bool> hasPendingLink() override;
    QCoro::Task<void> importPendingLink() override;
    QCoro::Task<bool> hasIdentity() override;
    QCoro::Task<std::optional<WelcomeResult>> showWelcome() override;
    QCoro::Task<bool> unlockExistingIdentity() override;
    QCoro::Task<void> unlockWithoutPassword() override;
    QCoro::Task<LoadedIdentity> loadIdentity() override;
    QCoro::Task<void> applyMotionAndAudioPreferences() override;
    void showConnectingDialog() override;
    void dismissConnectingDialog() override;
    QCoro::Task<void> saveMnemonic(QString phrase) override;
    void showMnemonic(const QString& phrase) override;
    QCoro::Task<void> applyRelay(std::optional<QString> welcomeDomain) override;
    QCoro::Task<void> pushAutoDownloadConfig() override;
    QCoro::Task<void> loadCachedMediaSettings() override;
    // Five seconds on, while the shell is there: the first trending page and its first previews.
    static constexpr int kTrendingPrefetchDelayMs = 5000;
    void scheduleTrendingPrefetch() override;
    QCoro::Task<void> loadProxySettings() override;
    QCoro::Task<void> loadServers() override;
    QCoro::Task<void> loadUnreadState() override;
    QCoro::Task<void> loadPerUserState() override;
    QCoro::Task<void> loadRingtoneVolume() override;
    QCoro::Task<void> loadNicknames() override;
    QCoro::Task<void> loadStripAndCallPreferences() override;
    void startConversationPreviews() override;
    QCoro::Task<void> startNode() override;
    QCoro::Task<void> saveDisplayName(QString name) override;
    void startBackgroundLoads() override;
    QCoro::Task<void> loadRemainingLists() override;
    void registerNotificationHandlers() override;
    QCoro::Task<bool> runDeviceLink() override;
    QCoro::Task<void> restartAfterLink() override;

    // The last loaded identity's peer id, empty before.
    QString peerId() const { return _peerId; }
    // What `registerNotificationHandlers` runs; the application sets it.
    void setNotificationRegistration(std::function<void()> registration) {
        _registerNotifications = std::move(registration);
    }

  protected:
    // Ends the process and starts the program again.
    virtual QCoro::Task<void> restartProcess();
    // Runs the loads one after the other and stops once the shell is gone: the state they fill
    // may go with it.
    QCoro::Task<void> inTurn(std::vector<std::function<QCoro::Task<void>()>> loads);

    QPointer<TarvexShell> _shell;
    AppState& _state;
    std::unique_ptr<CoreUnlockBackend> _backend;
    std::unique_ptr<DialogUnlockPrompts> _prompts;
    QString _peerId;
    std::function<void()> _registerNotifications;
};

class TarvexApp : public QWidget {
    Q_OBJECT
  public:
    // Toasts go to `notifications` (the process's desktop notification service when none is given).
    explicit TarvexApp(AppState& state, QWidget* parent = nullptr,
                       DesktopNotificationService* notifications = nullptr);
    ~TarvexApp() override;

    TarvexShell* shell() const { return _shell; }
    ShellBinding* binding() const { return _binding; }
    WindowTitleBar* titleBar() const { return _titleBar; }
    // Opens every route the shell's controls and screens ask for.
    ShellRouter* router() const { return _router; }
    NotificationRouting* notifications() const { return _notifications; }
    CallBinding* calls() const { return _calls; }
    // The tray's "Settings" entry and the shortcut: the window to the front, then the settings.
    // Opens the settings window; a toggling call closes it when it is open.
    void openSettings(bool toggle = true);
    // The zoom in force under the title bar.
    UiScale* uiScale() const { return _uiScale; }
    AppThemeBinding* theme() const { return _theme; }
    SplitViewBinding* split() const { return _split; }
    // Starts the sequence with the given host (the application's own one when none is given).
    void startBootstrap(std::unique_ptr<ShellBootstrapHost> host = nullptr);
    // The sequence ran to its end in a window still open.
    bool startUpCompleted() const { return _bootstrap && _bootstrap->completed(); }
    // The application-wide shortcuts; the split view sets its hooks there.
    GlobalKeyHandler* globalKeys() const { return _globalKeys; }

    // For the key handler: opens the split view (dock layout only) or closes it.
    void toggleSplitView();
    // For the key handler: makes the left (0) or right (1) pane the target of navigation while split.
    void focusPane(int pane);
  signals:
    // The start-up sequence ran to its end; the shell is ready for what waited on it (links).
    void startupFinished();

  protected:
    // The custom background image, scaled to cover the window, under the translucent panels.
    void paintEvent(QPaintEvent* event) override;

  private:
    void syncShell();
    // The phone layout's root, built the first time the window is narrow.
    MobileShell* makePhoneShell();

    AppState& _state;
    AppThemeBinding* _theme;
    QImage _backgroundImage;
    WindowTitleBar* _titleBar;
    TarvexShell* _shell;
    ShellBinding* _binding;
    MobileShell* _mobile = nullptr;
    ActiveCallBar* _callBar = nullptr;
    ShellRouter* _router;
    NotificationRouting* _notifications;
    CallBinding* _calls = nullptr;
    GlobalKeyHandler* _globalKeys;
    UiScale* _uiScale;
    SplitViewBinding* _split = nullptr;
    // Shared with the running sequence, which keeps both until its last step returns: a window
    // closed during start-up leaves the sequence to find the shell gone and stop.
    std::shared_ptr<ShellBootstrapHost> _host;
    std::shared_ptr<ShellBootstrap> _bootstrap;
};

}  // namespace tarvex
