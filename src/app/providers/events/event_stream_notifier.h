#pragma once
// The event hub: the one subscription to the core's network events. Each event is handed to
// `dispatch`, which runs the arm of its variant inside one error boundary, so a failing arm is
// logged and the next event is handled as usual. The value is true while subscribed.

#include <qcoro/qcorotask.h>
#include <QDebug>
#include <QObject>
#include <QString>
#include <QTimer>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <unordered_set>

#include "app/providers/servers/join_rejection.h"
#include "app/providers/base/state_holder.h"
#include "tarvex/wire/network_event_fwd.h"
#include "tarvex/log_area.h"

namespace tarvex {

class AppState;

class EventStreamNotifier : public StateNotifier<bool> {
    Q_OBJECT
  public:
    static constexpr int kSyncWatchdogMs = 10000;
    static constexpr int kVoiceVisibilityChecksMs[] = {150, 600, 1400};
    static constexpr std::size_t kSeenIdsLimit = 500;
    static constexpr std::size_t kSeenIdsTrim = 250;

    explicit EventStreamNotifier(AppState& app, QObject* parent = nullptr);
    ~EventStreamNotifier() override;

    void start();
    void stop();
    bool subscribed() const { return state(); }

    // One event; never lets an error escape.
    void dispatch(const wire::NetworkEventRef& event);
    // What follows a changed profile besides its record: the picture shown is read again, the
    // banner, frame and animated media are dropped so they load anew.
    void refreshProfileMedia(const std::string& peerId);

    // Hooks the owners of other state install: the device-map refresh of the warm-up, and toasts
    // (none until the shell has a window to show them in).
    std::function<void()> warmDeviceMaps = [] {};
    std::function<void(const QString& text, bool isError)> toast = [](const QString&, bool) {};
    // The restart after this device was removed from the identity; never returns in the app.
    std::function<QCoro::Task<void>()> relaunch;
    static constexpr int kSelfWipeDelayMs = 1200;
    // The notification log (core log, logs::notif()).
    std::function<void(const QString&)> notifLog = [](const QString& line) {
        logs::notif.info() << "" + line;
    };

    // The join dialogs the hub opens for a refused join. Until the shell connects them there is no
    // navigator context, and a refusal shows nothing (as when the navigator has none).
    struct JoinDialogs {
        std::function<bool()> hasContext = [] { return false; };
        // True when an open Twitch join dialog took the outcome and shows it itself.
        std::function<bool(bool success, const QString& error)> handleTwitchJoinResult =
            [](bool, const QString&) { return false; };
        std::function<void(const TwitchJoinRequest&)> showTwitchJoinDialog = [](const TwitchJoinRequest&) {};
        std::function<void(const QString& message, const QString& title)> showJoinRejectedDialog =
            [](const QString&, const QString&) {};
        // `confirm` joins again with the sensitive-content confirmation.
        std::function<void(const QString& serverName, std::function<void()> confirm)> showNsfwConfirmDialog =
            [](const QString&, std::function<void()>) {};
    };
    JoinDialogs joinDialogs;

    bool hasSeenChannelMessage(const QString& id) const { return _seenChannelMessageIdSet.count(id) != 0; }
    std::size_t seenChannelMessageCount() const { return _seenChannelMessageIds.size(); }
    bool hasSyncWatchdog(const QString& serverId) const { return _syncWatchdogs.count(serverId) != 0; }
    bool syncedOnce(const QString& serverId) const { return _syncedServers.count(serverId) != 0; }
    bool selfWipeStarted() const { return _selfNuking; }

    // The user asked for a share-backed file that was not fetched by itself: the share's
    // download starts and feeds the file. Throws the core's error after its own clean-up.
    QCoro::Task<void> startManualShareDownload(QString fileId, QString shareKeyHex, QString rootHash,
                                               bool sequential, QString serverId);

    // The files of a direct conversation with `peerId` that are not here, asked for from the friend
    // (any of their devices online) or else from one of the user's own devices online: after a
    // sync with new messages and when a pane loads the conversation. With the conversation's
    // automatic-download limit at 0 only voice messages are asked for. Never fails.
    QCoro::Task<void> requestMissingFilesForDm(QString peerId);
    // A file is asked for from a peer at most three times per process, ten minutes apart; the
    // count starts again once it is complete. True when this request may go (and is counted).
    static bool throttleFileRequest(const QString& fileId, qint64 nowMs);
    static void clearFileRequestThrottle(const QString& fileId);
    static constexpr qint64 kFileRequestSpacingMs = 600'000;
    static constexpr int kFileRequestAttempts = 3;
    int missingFileDelayMs = 1000;

  private:
    struct Subscription;

    void route(const wire::NetworkEvent& event);
    bool routeMessage(const wire::NetworkEvent& event);
    bool routeServer(const wire::NetworkEvent& event);
    bool routeSync(const wire::NetworkEvent& event);
    bool routePeers(const wire::NetworkEvent& event);
    bool routeFriends(const wire::NetworkEvent& event);
    bool routeProfiles(const wire::NetworkEvent& event);
    // Share-backed files and the share events (event_stream_shares.cpp).
    bool routeShares(const wire::NetworkEvent& event);
    bool routeFiles(const wire::NetworkEvent& event);
    void reloadChatForFile(const QString& fileId);
    // The user's other devices that are online now, in the order of the peers map.
    QStringList onlineSiblingDevices() const;
    void enforceStorageCaps();
    // Vault, shard and recovery-pool events (event_stream_vault.cpp).
    bool routeVault(const wire::NetworkEvent& event);
    // Public channel lists, pages and changes for guest mode (event_stream_guest.cpp).
    bool routeGuest(const wire::NetworkEvent& event);
    void selfNuke();

    void gateDirectMessage(const QString& identity, const QString& messageId, const QString& text);
    void gateChannelMessage(const QString& serverId, const QString& channelId, const QString& fromPeer,
                            const QString& messageId, const QString& text, bool replyToOwn);
    void onChannelHint(const wire::NetworkEvent_ChannelNotificationHint& e);
    bool mentions(const QString& serverId, const std::function<bool(const QString&)>& holds) const;
    void notifyChannelWithName(QString serverId, QString channelId, QString fromPeer, QString text,
                               bool mention);
    void markSeen(const QString& id);

    // Server arms (event_stream_servers.cpp).
    void refreshServerState(const QString& serverId);
    void reloadServerMedia(const std::string& serverId);
    void reloadChannelsWithRetry(const QString& serverId);
    // After a change of roles or access: the user is taken out of a voice channel of that server
    // they may no longer see, and told why.
    void evictVoiceIfInvisible(const QString& serverId);
    void clearServerSelection();
    void onJoinRejected(const QString& serverId, const QString& reason);
    void selectFirstChannelAfterJoin(const QString& serverId);
    void startSyncWatchdog(const QString& serverId);
    void cancelSyncWatchdog(const QString& serverId);
    void recomputeUnreadAfterSync(const QString& serverId, bool logged);

    AppState& _app;
    std::unique_ptr<Subscription> _subscription;
    std::map<QString, std::unique_ptr<QTimer>> _syncWatchdogs;
    std::deque<QString> _seenChannelMessageIds;
    std::unordered_set<QString> _seenChannelMessageIdSet;
    std::set<QString> _syncedServers;
    // Share-backed files by root hash: the file each share carries, and the automatic downloads
    // started that wait for their manifest (file id, link).
    std::map<QString, QString> _shareFileIds;
    struct PendingShareDownload {
        QString fileId;
        QString link;
        bool sequential = false;
    };
    std::map<QString, PendingShareDownload> _pendingShareDownloads;
    // Set once the wipe of a revoked device began; never cleared, so it runs once per process.
    bool _selfNuking = false;
};

}  // namespace tarvex
