#pragma once
// The desktop shell's start-up sequence: from an opened window to a running node. Every step
// calls the host, which the application binds to the core, the state holders and the dialogs;
// the sequence itself only keeps the order, the early stops and the failure handling.
//
// A step that fails and is not one of the tolerated ones is reported to the host, which shows the
// user what failed and lets them retry the step or go on without it; the unlocking overlay is
// taken down before that question, so a failure never leaves it up.

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace tarvex {

struct WelcomeResult {
    QString action;  // "create_new", "link_device" or "restored_backup"
    QString relayDomain;
    // The name a new identity goes by, given in the welcome flow's profile step.
    std::optional<QString> displayName;
    bool operator==(const WelcomeResult&) const = default;
};

struct LoadedIdentity {
    QString peerId;
    std::optional<QString> mnemonic;  // only for an identity the core has just created
    std::optional<QString> error;
};

enum class BootstrapFailureChoice { retry, goOn };

class ShellBootstrapHost {
  public:
    virtual ~ShellBootstrapHost() = default;

    // The shell is still on screen; dialogs and flags are only touched while it is.
    virtual bool mounted() const = 0;
    virtual bool unlocking() const = 0;
    virtual void setUnlocking(bool on) = 0;
    // One line on the debug console.
    virtual void log(const QString& line) = 0;
    // Shows a failed step with its error; `canGoOn` is false where nothing can follow it.
    virtual QCoro::Task<BootstrapFailureChoice> stepFailed(QString step, QString error, bool canGoOn) = 0;

    virtual QCoro::Task<bool> hasPendingWipe() = 0;
    virtual QCoro::Task<void> performPendingWipe() = 0;
    virtual QCoro::Task<bool> hasPendingLink() = 0;
    virtual QCoro::Task<void> importPendingLink() = 0;
    virtual QCoro::Task<bool> hasIdentity() = 0;
    virtual QCoro::Task<std::optional<WelcomeResult>> showWelcome() = 0;
    // The unlock flow of an existing identity; false when the user gave up.
    virtual QCoro::Task<bool> unlockExistingIdentity() = 0;
    virtual QCoro::Task<void> unlockWithoutPassword() = 0;
    virtual QCoro::Task<LoadedIdentity> loadIdentity() = 0;
    // Reduce motion (jumps the reveal to its end) and noise suppression; failures are swallowed.
    virtual QCoro::Task<void> applyMotionAndAudioPreferences() = 0;
    virtual void showConnectingDialog() = 0;
    virtual void dismissConnectingDialog() = 0;
    virtual QCoro::Task<void> saveMnemonic(QString phrase) = 0;
    virtual void showMnemonic(const QString& phrase) = 0;
    // Relay settings: the cached domain and saved relays, the welcome flow's domain when it is not
    // the built-in one, then the domain handed to the core.
    virtual QCoro::Task<void> applyRelay(std::optional<QString> welcomeDomain) = 0;
    virtual QCoro::Task<void> pushAutoDownloadConfig() = 0;
    virtual QCoro::Task<void> loadCachedMediaSettings() = 0;
    virtual void scheduleTrendingPrefetch() = 0;
    virtual QCoro::Task<void> loadProxySettings() = 0;
    virtual QCoro::Task<void> loadServers() = 0;
    virtual QCoro::Task<void> loadUnreadState() = 0;
    virtual QCoro::Task<void> loadPerUserState() = 0;
    virtual QCoro::Task<void> loadRingtoneVolume() = 0;
    virtual QCoro::Task<void> loadNicknames() = 0;
    virtual QCoro::Task<void> loadStripAndCallPreferences() = 0;
    virtual void startConversationPreviews() = 0;
    virtual QCoro::Task<void> startNode() = 0;
    // Publishes the display name the welcome flow asked for; the node runs by then.
    virtual QCoro::Task<void> saveDisplayName(QString name) = 0;
    virtual void startBackgroundLoads() = 0;
    virtual QCoro::Task<void> loadRemainingLists() = 0;
    virtual void registerNotificationHandlers() = 0;
    // The enter-code device-link dialog; true when the program must start again: the link
    // completed (the linked identity waits to be installed) or the user backed out (the welcome
    // flow comes back). Either way this run's identity is thrown away.
    virtual QCoro::Task<bool> runDeviceLink() = 0;
    // Marks this run's data for wiping and starts the program again.
    virtual QCoro::Task<void> restartAfterLink() = 0;
};

class ShellBootstrap {
  public:
    explicit ShellBootstrap(ShellBootstrapHost& host) : _host(host) {}

    bool started() const { return _started; }
    // The sequence ran to its end (no early stop): the node runs and the lists are loaded.
    bool completed() const { return _completed; }
    // Runs the sequence once; a second call returns at once.
    QCoro::Task<void> run();

  private:
    // Runs `step` until it succeeds or the user goes on; false when the sequence must stop.
    template <typename F>
    QCoro::Task<bool> guarded(QString name, F step, bool canGoOn = true);
    QCoro::Task<void> logged(const char* what, QCoro::Task<void> step);

    ShellBootstrapHost& _host;
    bool _started = false;
    bool _completed = false;
};

}  // namespace tarvex
