/*
 * Runs the start-up steps in a fixed order and records whether it got to the end. A pending wipe
 * and a pending link are settled first, then the identity is found or chosen, unlocked and loaded,
 * then come settings and lists, and last the node and what needs it running. Many steps go through
 * one of two wrappers: one asks the user about a failure, the other logs it and moves on. The
 * welcome result and the flag for an installed link steer the later branches.
 */
#include "ui/common/startup/shell_bootstrap.h"
#include "tarvex/log_area.h"

#include <exception>

namespace tarvex {

// Takes a callable and not a task, because a task runs once and a retry needs a new one. The
// callable is kept by value in this coroutine's frame, so the captures of a lambda coroutine stay
// alive while it is suspended.
template <typename F>
QCoro::Task<bool> ShellBootstrap::guarded(QString name, F step, bool canGoOn) {
    while (true) {
        // A window closed during start-up ends the sequence at the next step.
        if (!_host.mounted()) co_return false;
        // A co_await is not allowed inside a catch handler, so the message is carried out of it
        // and the user is asked afterwards.
        QString error;
        try {
            auto running = step();
            co_await running;
            co_return true;
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        _host.log(logs::app(u"Start-up step failed: ") + name + ": " + error);
        if (_host.unlocking() && _host.mounted()) _host.setUnlocking(false);
        if (!_host.mounted()) co_return false;
        auto asking = _host.stepFailed(name, error, canGoOn);
        const BootstrapFailureChoice choice = co_await asking;
        // Going on counts as success where it is allowed, and stops the caller where it is not; a
        // retry falls through to the next pass of the loop. The calls in run() leave canGoOn at
        // true, so a false result there means that the window has gone.
        if (choice == BootstrapFailureChoice::goOn) co_return canGoOn;
    }
}

// Receives a task that has already been made, so there is a single attempt: its failure surfaces
// at the co_await and becomes a log line, and the caller carries on.
QCoro::Task<void> ShellBootstrap::logged(const char* what, QCoro::Task<void> step) {
    try {
        co_await step;
    } catch (const std::exception& e) {
        _host.log(logs::app(QString::fromUtf8(what)) + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<void> ShellBootstrap::run() {
    // The flag is set before the first suspension, so a second call made while the first is still
    // waiting returns too.
    if (_started) co_return;
    _started = true;
    ShellBootstrapHost& host = _host;

    // The wipe comes before the import: a device link marks the old run's data for wiping while
    // the linked identity waits to be installed, and in the other order the wipe could take the
    // new data with it.
    try {
        auto asking = host.hasPendingWipe();
        if (co_await asking) {
            auto wiping = host.performPendingWipe();
            co_await wiping;
        }
    } catch (const std::exception& e) {
        host.log(logs::app(u"Pending data-dir wipe failed: ") + QString::fromUtf8(e.what()));
    }
    // A linked identity installed here brings its data (servers, friends, profiles, messages),
    // which its node's first start puts in the store.
    bool linkInstalled = false;
    try {
        auto asking = host.hasPendingLink();
        if (co_await asking) {
            auto importing = host.importPendingLink();
            co_await importing;
            linkInstalled = true;
        }
    } catch (const std::exception& e) {
        host.log(logs::app(u"Pending link import failed: ") + QString::fromUtf8(e.what()));
    }

    // When the check itself fails and the user goes on, the unlock path is taken: it never offers
    // to create an identity over one that could not be checked.
    bool identityExists = true;
    auto checking = guarded("Checking for an identity", [&]() -> QCoro::Task<void> {
        auto asking = host.hasIdentity();
        identityExists = co_await asking;
    });
    if (!co_await checking) co_return;

    // Stays empty when an identity exists, or when the welcome flow failed and the user went on;
    // the branches below that depend on a welcome choice are then skipped.
    std::optional<WelcomeResult> welcome;
    if (!identityExists && host.mounted()) {
        auto welcoming = guarded("Welcome", [&]() -> QCoro::Task<void> {
            auto showing = host.showWelcome();
            welcome = co_await showing;
        });
        if (!co_await welcoming) co_return;
        // guarded() looks at the window before a step, not after it succeeds, so a window closed
        // during the step has to be caught here.
        if (!host.mounted()) co_return;
    }

    // A restored backup brought an identity with it, which may be protected: it is unlocked as a
    // stored one is, asking for its password when it has one.
    const bool restored = welcome && welcome->action == QStringLiteral("restored_backup");
    if ((identityExists || restored) && host.mounted()) {
        auto unlocking = host.unlockExistingIdentity();
        const bool unlocked = co_await unlocking;
        if (!unlocked || !host.mounted()) co_return;
    } else {
        try {
            auto unlocking = host.unlockWithoutPassword();
            co_await unlocking;
        } catch (const std::exception&) {
            // A new identity is created by the load below.
        }
    }

    // A failure arrives in the error field and not as an exception, so this step has its own retry
    // loop. Nothing can follow without an identity: any answer but retry ends the sequence.
    LoadedIdentity identity;
    while (true) {
        auto loading = host.loadIdentity();
        identity = co_await loading;
        if (!identity.error) break;
        if (host.unlocking() && host.mounted()) host.setUnlocking(false);
        if (!host.mounted()) co_return;
        auto asking = host.stepFailed(QStringLiteral("Loading the identity"), *identity.error, false);
        if (co_await asking != BootstrapFailureChoice::retry) co_return;
    }

    try {
        auto applying = host.applyMotionAndAudioPreferences();
        co_await applying;
    } catch (const std::exception&) {
    }

    // When linking, this run's identity is thrown away later, so its phrase is neither saved nor
    // shown and no display name is published for it.
    const bool linking = welcome && welcome->action == QStringLiteral("link_device");
    if (linking && host.mounted()) host.showConnectingDialog();
    if (identity.mnemonic && host.mounted() && !linking) {
        const QString phrase = *identity.mnemonic;
        auto saving = guarded("Saving the recovery phrase", [&]() -> QCoro::Task<void> {
            auto storing = host.saveMnemonic(phrase);
            co_await storing;
        });
        if (!co_await saving) co_return;
        if (!host.mounted()) co_return;
        host.showMnemonic(phrase);
    }

    const std::optional<QString> welcomeDomain =
        welcome ? std::optional<QString>(welcome->relayDomain) : std::nullopt;
    auto relay = guarded("Connecting to the relay", [&] { return host.applyRelay(welcomeDomain); });
    if (!co_await relay) co_return;
    auto downloads = guarded("Download settings", [&] { return host.pushAutoDownloadConfig(); });
    if (!co_await downloads) co_return;
    auto media = guarded("Media settings", [&] { return host.loadCachedMediaSettings(); });
    if (!co_await media) co_return;
    host.scheduleTrendingPrefetch();
    auto proxy = guarded("Proxy settings", [&] { return host.loadProxySettings(); });
    if (!co_await proxy) co_return;
    auto servers = guarded("Loading servers", [&] { return host.loadServers(); });
    if (!co_await servers) co_return;
    auto unread = logged("Failed to load unread state: ", host.loadUnreadState());
    co_await unread;
    auto perUser =
        guarded("Loading profiles, friends and appearance", [&] { return host.loadPerUserState(); });
    if (!co_await perUser) co_return;
    auto ringtone = logged("ringtone volume preload failed: ", host.loadRingtoneVolume());
    co_await ringtone;
    auto nicknames = guarded("Loading nicknames", [&] { return host.loadNicknames(); });
    if (!co_await nicknames) co_return;
    auto strip = guarded("Loading the server strip", [&] { return host.loadStripAndCallPreferences(); });
    if (!co_await strip) co_return;

    // The overlay goes before the node starts, so a slow node does not hold it up. A failed step
    // may have taken it down already, hence the test.
    if (host.unlocking() && host.mounted()) host.setUnlocking(false);

    if (!host.mounted()) co_return;
    host.startConversationPreviews();
    auto node = guarded("Starting the node", [&] { return host.startNode(); });
    if (!co_await node) co_return;
    if (!host.mounted()) co_return;
    // What the store held before the node installed the linked data is read again, so the first
    // start of a linked device shows the person's name, servers and conversations at once.
    if (linkInstalled) {
        auto linkedServers = guarded("Loading servers", [&] { return host.loadServers(); });
        if (!co_await linkedServers) co_return;
        auto linkedUnread = logged("Failed to load unread state: ", host.loadUnreadState());
        co_await linkedUnread;
        auto linkedPeople =
            guarded("Loading profiles, friends and appearance", [&] { return host.loadPerUserState(); });
        if (!co_await linkedPeople) co_return;
        auto linkedNicknames = guarded("Loading nicknames", [&] { return host.loadNicknames(); });
        if (!co_await linkedNicknames) co_return;
        if (!host.mounted()) co_return;
        host.startConversationPreviews();
    }
    if (welcome && welcome->displayName && !linking) {
        const QString name = *welcome->displayName;
        auto naming = guarded("Saving your display name", [&] { return host.saveDisplayName(name); });
        if (!co_await naming) co_return;
        if (!host.mounted()) co_return;
    }
    host.startBackgroundLoads();
    auto lists = guarded("Loading contact lists", [&] { return host.loadRemainingLists(); });
    if (!co_await lists) co_return;
    host.registerNotificationHandlers();

    if (linking && host.mounted()) {
        host.dismissConnectingDialog();
        auto asking = host.runDeviceLink();
        if (co_await asking) {
            auto restarting = host.restartAfterLink();
            co_await restarting;
        }
    }
    // Each early return above leaves this false, and so does a window closed during the last
    // steps.
    _completed = host.mounted();
}

}  // namespace tarvex
