#pragma once
// The root view of the main window: the title bar above the shell, the frameless window's resize
// edges, the views bound to the application state (`ShellBinding`), and the start-up sequence
// bound to the core and the holders.

#include <QWidget>
#include <functional>
#include <memory>
#include <vector>
#include "shell_bootstrap.h"

namespace tarvex {

class AppState;
class CoreUnlockBackend;
class DialogUnlockPrompts;
class ShellBinding;
class ShellRouter;
class SplitViewBinding;
class TarvexShell;
class WindowTitleBar;

// The host the application runs the sequence with: the identity, pending wipe and link, recovery
// phrase and relay go to the core, the loads to the holders of `AppState`. Steps whose holders do
// not exist yet (GIF and sticker caches, nicknames, friends, saved relays, strip layout, device
// link) do nothing; the conversation previews read the accepted friends from the core.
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
    void showConnectingDialog() override {}
    void dismissConnectingDialog() override {}
    QCoro::Task<void> saveMnemonic(QString phrase) override;
    void showMnemonic(const QString& phrase) override;
    QCoro::Task<void> applyRelay(std::optional<QString> welcomeDomain) override;
    QCoro::Task<void> pushAutoDownloadConfig() override;
    QCoro::Task<void> loadCachedMediaSettings() override;
    void scheduleTrendingPrefetch() override {}
    QCoro::Task<void> loadProxySettings() override;
    QCoro::Task<void> loadServers() override;
    QCoro::Task<void> loadUnreadState() override;
    QCoro::Task<void> loadPerUserState() override;
    QCoro::Task<void> loadRingtoneVolume() override;
    QCoro::Task<void> loadNicknames() override;
    QCoro::Task<void> loadStripAndCallPreferences() override;
    void startConversationPreviews() override;
    QCoro::Task<void> startNode() override;
    void startBackgroundLoads() override;
    QCoro::Task<void> loadRemainingLists() override;
    void registerNotificationHandlers() override {}
    QCoro::Task<bool> runDeviceLink() override { co_return false; }
    QCoro::Task<void> restartAfterLink() override { co_return; }

    // The last loaded identity's peer id, empty before.
    QString peerId() const { return _peerId; }

protected:
    // Runs the loads one after the other and stops once the shell is gone: the state they fill
    // may go with it.
    QCoro::Task<void> inTurn(std::vector<std::function<QCoro::Task<void>()>> loads);

    QPointer<TarvexShell> _shell;
    AppState& _state;
    std::unique_ptr<CoreUnlockBackend> _backend;
    std::unique_ptr<DialogUnlockPrompts> _prompts;
    QString _peerId;
};

class TarvexApp : public QWidget {
    Q_OBJECT
public:
    explicit TarvexApp(AppState& state, QWidget* parent = nullptr);
    ~TarvexApp() override;

    TarvexShell* shell() const { return _shell; }
    ShellBinding* binding() const { return _binding; }
    WindowTitleBar* titleBar() const { return _titleBar; }
    // Opens every route the shell's controls and screens ask for.
    ShellRouter* router() const { return _router; }
    SplitViewBinding* split() const { return _split; }
    // Starts the sequence with the given host (the application's own one when none is given).
    void startBootstrap(std::unique_ptr<ShellBootstrapHost> host = nullptr);

    // For the key handler: opens the split view (dock layout only) or closes it.
    void toggleSplitView();
    // For the key handler: makes the left (0) or right (1) pane the target of navigation while split.
    void focusPane(int pane);

private:
    void syncShell();

    AppState& _state;
    WindowTitleBar* _titleBar;
    TarvexShell* _shell;
    ShellBinding* _binding;
    ShellRouter* _router;
    SplitViewBinding* _split = nullptr;
    // Shared with the running sequence, which keeps both until its last step returns: a window
    // closed during start-up leaves the sequence to find the shell gone and stop.
    std::shared_ptr<ShellBootstrapHost> _host;
    std::shared_ptr<ShellBootstrap> _bootstrap;
};

}  // namespace tarvex
