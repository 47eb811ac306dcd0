// The hub's arms for servers and their sync: servers created, joined, updated and deleted,
// channels and members coming and going, role changes and the outcome of the user's own joins; a
// server's refresh with its channel reloads and the check that the user may still see the voice
// channel they are in; and the sync events with their per-server watchdog.

#include <QPointer>
#include <QTimer>

#include "app/detached_task.h"
#include "app/models/console_line.h"
#include "app/models/qt_text.h"
#include "app/providers/app_state.h"
#include "app/providers/events/event_stream_notifier.h"
#include "bridge/api/crdt.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

// Runs `work` after `ms` on the hub's thread; untracked, so a stop of the hub does not cancel it.
template <typename F>
void afterServerChange(QObject* context, int ms, F&& work) {
    // Qt ties the call to `context`: if that object is destroyed before the time is up, the work
    // is dropped, which is why callers may capture `this`. With 0 ms the work still waits for the
    // event loop and does not run inside the caller.
    QTimer::singleShot(ms, context, std::forward<F>(work));
}

}  // namespace

// ---- servers, channels, members, joins ----

void EventStreamNotifier::clearServerSelection() {
    // The three go together: a channel or an open settings page left behind would belong to a
    // server that is no longer selected.
    _app.selectedServerProvider().set(std::nullopt);
    _app.selectedChannelProvider().set(std::nullopt);
    _app.serverSettingsOpenProvider().set(false);
}

// True means one of these arms took the event; false means none matched and nothing was changed.
bool EventStreamNotifier::routeServer(const wire::NetworkEvent& event) {
    ServerListNotifier& servers = _app.serverListProvider();
    ChannelListNotifier& channels = _app.channelListProvider();
    if (const auto* e = event.as<wire::NetworkEvent_ServerCreated>()) {
        console(logs::app(u"Server created: ") + q(e->name) + " (" + q(e->serverId) + ")");
        servers.onServerCreated(q(e->serverId), q(e->name));
        _app.serverStripLayoutProvider().onServerCreated(q(e->serverId));
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_ServerUpdated>()) {
        console(logs::app(u"Server updated: ") + q(e->serverId));
        // The pictures are loaded here because refreshServerState does not touch them; a role
        // change, which uses the same refresh, leaves them alone.
        reloadServerMedia(e->serverId);
        refreshServerState(q(e->serverId));
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_ServerReportReceived>()) {
        console(logs::app(u"Report received in server ") + q(e->serverId));
        _app.serverReportsProvider().invalidate(q(e->serverId));
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_ServerDeleted>()) {
        console(logs::app(u"Server deleted: ") + q(e->serverId));
        servers.onServerDeleted(q(e->serverId));
        _app.serverStripLayoutProvider().onServerDeleted(q(e->serverId));
        // The deletion of a server that is not in view leaves the user's selection as it is.
        if (_app.selectedServerProvider().state() == q(e->serverId)) clearServerSelection();
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_ServerJoined>()) {
        const QString serverId = q(e->serverId), name = q(e->name);
        console(logs::app(u"Server joined: ") + name + " (" + serverId + ")");
        // The answer is not needed here: on success the steps below run whether or not a dialog
        // took the result. For a refusal, onJoinRejected does depend on it.
        joinDialogs.handleTwitchJoinResult(true, QString());
        servers.onServerCreated(serverId, name);
        _app.serverStripLayoutProvider().onServerCreated(serverId);
        _app.setShellTab(std::nullopt);
        // The server is selected at once, while its channel follows later, when
        // selectFirstChannelAfterJoin has loaded the lists.
        _app.selectedServerProvider().set(serverId);
        _app.selectedPeerProvider().set(std::nullopt);
        _app.serverSettingsOpenProvider().set(false);
        selectFirstChannelAfterJoin(serverId);
        toast("Joined " + name, false);
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_ServerJoinFailed>()) {
        console(logs::app(u"Server join failed: ") + q(e->serverId) + " — " + q(e->reason));
        toast("Failed to join server: " + q(e->reason), true);
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_TwitchJoinRejected>()) {
        console(logs::app(u"Twitch join rejected for ") + q(e->serverId) + ": " + q(e->reason));
        onJoinRejected(q(e->serverId), q(e->reason));
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_ChannelAdded>()) {
        console(logs::app(u"Channel added: ") + q(e->name) + " (" + q(e->channelId) +
                ") type=" + q(e->channelType) + " in " + q(e->serverId));
        // The channel list is changed directly from the event's own fields; the server's record is
        // then brought up to date by a detached task, so this arm does not wait for it.
        channels.onChannelAdded(q(e->serverId), q(e->channelId), q(e->name), q(e->channelType));
        startDetached(servers.onServerUpdated(q(e->serverId)));
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_ChannelRenamed>()) {
        console(logs::app(u"Channel renamed: ") + q(e->channelId) + " to " + q(e->newName) + " in " +
                q(e->serverId));
        channels.onChannelRenamed(q(e->serverId), q(e->channelId), q(e->newName));
        startDetached(servers.onServerUpdated(q(e->serverId)));
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_ChannelRemoved>()) {
        console(logs::app(u"Channel removed: ") + q(e->channelId) + " in " + q(e->serverId));
        channels.onChannelRemoved(q(e->serverId), q(e->channelId));
        startDetached(servers.onServerUpdated(q(e->serverId)));
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_MemberJoined>()) {
        console(logs::app(u"Member joined: ") + q(e->peerId) + " in " + q(e->serverId));
        startDetached(servers.onServerUpdated(q(e->serverId)));
        _app.serverMembersProvider().invalidate(q(e->serverId));
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_MemberLeft>()) {
        const QString serverId = q(e->serverId);
        console(logs::app(u"Member left: ") + q(e->peerId) + " in " + serverId);
        // The user's own leaving is treated like a deleted server: it goes from the list and the
        // strip, and the selection is cleared if it was in view. When somebody else leaves, only
        // the server record and the member list are refreshed.
        if (q(e->peerId) == _app.identityProvider().state().ownId()) {
            servers.onServerDeleted(serverId);
            _app.serverStripLayoutProvider().onServerDeleted(serverId);
            if (_app.selectedServerProvider().state() == serverId) clearServerSelection();
        } else {
            startDetached(servers.onServerUpdated(serverId));
            _app.serverMembersProvider().invalidate(serverId);
        }
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_RoleChanged>()) {
        console(logs::app(u"Role changed: ") + q(e->peerId) + " is now " + q(e->newRole) + " in " +
                q(e->serverId));
        // The refresh runs for a change of anyone's role, not just the user's own, since the
        // member list shows it too.
        refreshServerState(q(e->serverId));
        return true;
    }
    return false;
}

// Runs as a coroutine that the caller does not wait for: it loads the channels, then their layout,
// and only then picks, because the choice needs both.
void EventStreamNotifier::selectFirstChannelAfterJoin(const QString& serverId) {
    QPointer<EventStreamNotifier> self(this);
    // The lambda captures nothing and takes its values as parameters: a coroutine copies its
    // parameters into its own frame, whereas captures would be gone with the temporary lambda at
    // the first suspension.
    [](QPointer<EventStreamNotifier> self, QString serverId) -> QCoro::Task<void> {
        auto loading = self->_app.channelListProvider().loadForServer(serverId);
        co_await loading;
        // The hub can be destroyed while a load is awaited, so the pointer is tested after each
        // wait before it is used again.
        if (!self) co_return;
        auto layout = self->_app.channelLayoutProvider().loadForServer(serverId);
        co_await layout;
        if (!self) co_return;
        const ChannelMap& map = self->_app.channelListProvider().state();
        // Without channels the selection stays untouched; this test also makes `map.begin()` below
        // valid.
        if (map.empty()) co_return;
        const auto first = firstTextChannelInLayout(map, self->_app.channelLayoutProvider().state());
        // When the layout yields no text channel, the first entry of the map is taken, whatever
        // its type.
        self->_app.selectedChannelProvider().set(first.value_or(map.begin()->first));
    }(self, serverId);
}

void EventStreamNotifier::onJoinRejected(const QString& serverId, const QString& reason) {
    if (!joinDialogs.hasContext()) return;
    const JoinRejection r = parseJoinRejection(serverId, reason);
    using Kind = JoinRejection::Kind;
    // This kind comes before the Twitch dialog is asked, so that a mere request for confirmation
    // is not handed to an open dialog as a failed join.
    if (r.kind == Kind::nsfwConfirm) {
        // The outcome of the confirmed join arrives as a later joined, failed or rejected event.
        joinDialogs.showNsfwConfirmDialog(r.serverName, [serverId] {
            // The callback holds only the server id and not the hub, so the dialog may call it at
            // any later time. An error while sending is logged with the given prefix.
            startDetached(
                api::joinServer(wire::ops::JoinServer::Args{
                    .serverId = serverId.toStdString(), .twitchProof = std::nullopt, .nsfwConfirmed = true}),
                logs::app(u"Confirmed join could not be sent: "));
        });
        return;
    }
    // An open Twitch dialog that takes the error ends the matter. With none open, the kind
    // decides: twitchFailed opens a new Twitch dialog, serverFull the rejection dialog,
    // ownerOffline a toast.
    if (joinDialogs.handleTwitchJoinResult(false, r.dialogError)) return;
    switch (r.kind) {
        case Kind::twitchRequired:
        case Kind::twitchFailed:
            joinDialogs.showTwitchJoinDialog(r.twitch);
            break;
        case Kind::serverPrivate:
        case Kind::serverFull:
            joinDialogs.showJoinRejectedDialog(r.message, r.title);
            break;
        case Kind::ownerOffline:
        case Kind::other:
            toast(r.message, true);
            break;
        // Handled with a return above; it is listed so that the switch names this kind as well.
        case Kind::nsfwConfirm:
            break;
    }
}

void EventStreamNotifier::refreshServerState(const QString& serverId) {
    startDetached(_app.serverListProvider().onServerUpdated(serverId));
    // Their next readers ask the core again. The emote and sticker sets are kept for the run, so
    // an open picker reads the members' new set at once.
    _app.emoteLibrary().serverEmotesProvider.invalidate(serverId);
    _app.stickerLibrary().serverStickersProvider.invalidate(serverId);
    _app.serverMembersProvider().invalidate(serverId);
    _app.serverLabelsProvider().invalidate(serverId);
    _app.serverIsNsfwProvider().invalidate(serverId);
    _app.myPermissionsProvider().invalidate(serverId);
    _app.myRoleProvider().invalidate(serverId);
    _app.myMuteStatusProvider().invalidate(serverId);
    reloadChannelsWithRetry(serverId);
    // Comes after the reloads were scheduled, because its delayed checks judge the channel map
    // that those reloads ask for again.
    evictVoiceIfInvisible(serverId);
}

void EventStreamNotifier::reloadServerMedia(const std::string& serverId) {
    startDetached(_app.serverAvatarProvider().loadAvatar(serverId));
    startDetached(_app.serverAvatarAnimProvider().loadAnim(serverId));
    startDetached(_app.serverBannerProvider().loadBanner(serverId));
}

void EventStreamNotifier::evictVoiceIfInvisible(const QString& serverId) {
    const VoiceChannelState& voice = _app.voiceChannelProvider().state();
    // Nothing is scheduled unless the user is in a voice channel of this very server.
    if (voice.currentServerId != serverId || !voice.currentChannelId) return;
    // Copied now, since `voice` refers to live state: the later checks must ask about the channel
    // the user was in when the change arrived.
    const QString channelId = *voice.currentChannelId;
    // The channel map is read while these checks run: held here, it lives until the last one,
    // and the channel reloads above ask it again. The user is told once, also when the core took
    // them out of the channel before a check ran.
    const auto channels = _app.serverChannelsProvider().watch(serverId);
    // Shared by pointer because each timer holds its own copy of the lambda; a plain captured flag
    // would be separate for each check and the user could be told three times.
    const auto told = std::make_shared<bool>(false);
    // The checks fall between and after the reload passes at 0, 120, 400 and 1000 ms: the one at
    // 150 follows the pass at 120, the one at 600 that at 400, and the one at 1400 the last. If
    // the map still grants access at 150 but no longer at 600, the second check tells the user and
    // the third returns at once.
    for (int ms : kVoiceVisibilityChecksMs) {
        afterServerChange(this, ms, [this, serverId, channelId, channels, told] {
            if (*told) return;
            VoiceChannelNotifier& vc = _app.voiceChannelProvider();
            const VoiceChannelState& now = vc.state();
            // The voice state is read anew in each check. Three cases follow: still in the
            // channel, in no channel at all, or joined elsewhere; only the last one stops here.
            const bool inIt = now.currentServerId == serverId && now.currentChannelId == channelId;
            if (!inIt && now.isJoined()) return;  // the user moved on to another channel
            // Still loading (the map of before the change) or failed: this check does not decide.
            const AsyncValue<ChannelMap>& map = channels->state();
            if (!map.hasData() || !map.value) return;
            const auto it = map.value->find(channelId);
            // A channel missing from the map counts as lost, just like one that is there with
            // `canView` false.
            if (it != map.value->end() && it->second.canView) return;
            *told = true;
            // A channel no longer in the map has no name there, so the voice notifier is asked for
            // the one it listed; if that fails too, the general sentence is shown.
            const QString name = it != map.value->end() ? it->second.name
                                                        : vc.listedChannelName(channelId).value_or(QString());
            toast(name.isEmpty() ? QStringLiteral("You no longer have access to this voice channel")
                                 : "You no longer have access to " + name,
                  true);
            // The user is already out of the channel, so the message was all that remained to do.
            if (!inIt) return;
            logs::vc.info() << "Lost visibility to active voice channel " + channelId + " — hanging up";
            startDetached(vc.leaveChannel(), logs::vc(u"Leave after lost access failed: "));
        });
    }
}

void EventStreamNotifier::reloadChannelsWithRetry(const QString& serverId) {
    // The passes are not conditional: a later one runs even if an earlier one already brought the
    // new state, so a read that came too early is made good.
    for (int ms : {0, 120, 400, 1000}) {
        afterServerChange(this, ms, [this, serverId] {
            _app.serverChannelsProvider().invalidate(serverId);
            _app.mutedMembersProvider().invalidate(serverId);
            _app.myMuteStatusProvider().invalidate(serverId);
            // Tested in each pass and not once beforehand, so a server the user leaves or opens
            // within that second is treated by what is in view at that moment.
            if (_app.selectedServerProvider().state() == serverId) {
                startDetached(_app.channelListProvider().loadForServer(serverId));
                startDetached(_app.channelLayoutProvider().loadForServer(serverId));
            }
        });
    }
}

// ---- server sync ----

void EventStreamNotifier::startSyncWatchdog(const QString& serverId) {
    // The timer has no parent; the map is its sole owner, and removing the entry destroys and
    // thereby stops it.
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    connect(timer.get(), &QTimer::timeout, this, [this, serverId] {
        const ServerSyncStatus status = _app.syncStatusProvider().statusOf(serverId);
        // Only a sync that still counts as running is set back to idle; a result such as synced or
        // failed is kept.
        if (status == ServerSyncStatus::syncing || status == ServerSyncStatus::retrying) {
            _app.syncStatusProvider().setStatus(serverId, ServerSyncStatus::idle);
            _app.syncingPeersProvider().clearServer(serverId);
        }
        // Deleting the timer from inside its own signal is deferred.
        if (auto it = _syncWatchdogs.find(serverId); it != _syncWatchdogs.end()) {
            // `release()` comes before the erase, because the erase would otherwise delete the
            // timer while its own timeout handler is still running.
            it->second.release()->deleteLater();
            _syncWatchdogs.erase(it);
        }
    });
    timer->start(kSyncWatchdogMs);
    // Replacing an entry destroys the earlier timer, so each call starts the full time again:
    // started at 0 s and called again at 8 s, the watchdog fires at 18 s, not at 10 s.
    _syncWatchdogs[serverId] = std::move(timer);
}

void EventStreamNotifier::cancelSyncWatchdog(const QString& serverId) {
    // Does nothing when no watchdog is running for the server.
    _syncWatchdogs.erase(serverId);
}

void EventStreamNotifier::recomputeUnreadAfterSync(const QString& serverId, bool logged) {
    QPointer<EventStreamNotifier> self(this);
    [](QPointer<EventStreamNotifier> self, QString serverId, bool logged) -> QCoro::Task<void> {
        try {
            // The channel ids are read from the core and not from the channel list, because the
            // server need not be the one in view.
            auto loading = api::getServerChannels(serverId.toStdString());
            const auto records = co_await loading;
            if (!self) co_return;
            QStringList ids;
            for (const auto& r : records) ids << q(r.channelId);
            if (logged) {
                console(logs::app(u"recomputeServerUnread: ") + QString::number(ids.size()) +
                        " channels for " + serverId);
            }
            auto recomputing = self->_app.unreadProvider().recomputeServerUnread(serverId, ids);
            co_await recomputing;
        } catch (const std::exception& e) {
            // An error ends here, since nobody waits for this coroutine; it is written to the
            // console only when `logged` is set.
            if (logged) console(logs::app(u"recomputeServerUnread failed: ") + QString::fromUtf8(e.what()));
        }
    }(self, serverId, logged);
}

bool EventStreamNotifier::routeSync(const wire::NetworkEvent& event) {
    if (const auto* e = event.as<wire::NetworkEvent_SyncCompleted>()) {
        const QString serverId = q(e->serverId);
        console(logs::app(u"Sync completed: ") + serverId + " (" + QString::number(e->opsApplied) + " ops)");
        // What the sync may have changed: the server's pictures, its members and, for the server
        // in view, its channels and their layout.
        startDetached(_app.serverListProvider().onServerUpdated(serverId));
        // The reloads run whatever the number of applied operations, also when it is 0.
        reloadServerMedia(e->serverId);
        _app.serverMembersProvider().invalidate(serverId);
        if (_app.selectedServerProvider().state() == serverId) {
            startDetached(_app.channelListProvider().loadForServer(serverId));
            startDetached(_app.channelLayoutProvider().loadForServer(serverId));
        }
        recomputeUnreadAfterSync(serverId, false);
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_MessageSyncStarted>()) {
        const QString serverId = q(e->serverId);
        console(logs::app(u"Message sync started for ") + serverId + " with " + q(e->peerId));
        _app.syncingPeersProvider().addPeer(serverId, q(e->peerId));
        // Read before the status is overwritten: a sync that starts after a failure shows as
        // retrying, one that starts from any other status as syncing.
        const bool failed = _app.syncStatusProvider().statusOf(serverId) == ServerSyncStatus::failed;
        _app.syncStatusProvider().setStatus(serverId,
                                            failed ? ServerSyncStatus::retrying : ServerSyncStatus::syncing);
        startSyncWatchdog(serverId);
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_MessageSyncProgress>()) {
        const QString serverId = q(e->serverId);
        console(logs::app(u"Sync progress: ") + QString::number(e->receivedCount) + "/" +
                QString::number(e->totalCount) + " for " + q(e->channelId) + " in " + serverId);
        // Progress renews the time limit, so a long sync is not set to idle as long as its steps
        // come less than ten seconds apart.
        startSyncWatchdog(serverId);
        _app.syncProgressProvider().updateProgress(serverId, e->receivedCount, e->totalCount);
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_MessageSyncCompleted>()) {
        const QString serverId = q(e->serverId);
        const auto n = e->newMessageCount;
        console(logs::app(u"Message sync: ") + QString::number(n) + " new messages for " + serverId);
        // From here on syncedOnce answers true for this server, even when the sync brought no new
        // messages.
        _syncedServers.insert(serverId);
        cancelSyncWatchdog(serverId);
        _app.syncingPeersProvider().clearServer(serverId);
        _app.syncProgressProvider().clearServer(serverId);
        _app.syncStatusProvider().setStatus(serverId, ServerSyncStatus::synced);
        const auto channel = _app.selectedChannelProvider().state();
        // `*channel` may be read below only where `views` holds, as it includes the test that a
        // channel is selected.
        const bool views = _app.selectedServerProvider().state() == serverId && channel.has_value();
        // Without new messages the cached ones stay and just the reactions of the open channel are
        // read again.
        if (n == 0) {
            if (views) startDetached(_app.channelChatProvider().reloadReactions(serverId, *channel));
        } else {
            // The cache goes first and for the whole server, in view or not, so that its other
            // channels are not shown later without the new messages; the open channel is then
            // merged from the database.
            _app.channelChatProvider().clearServerCache(serverId);
            if (views) startDetached(_app.channelChatProvider().mergeFromDb(serverId, *channel));
        }
        // Pins are read again in both cases, hence before the return for a sync without new
        // messages.
        if (views) startDetached(_app.pinnedProvider().loadPins(serverId, *channel));
        if (n == 0) return true;
        console(logs::app(u"Triggering recomputeServerUnread for ") + serverId +
                " (newMsgCount=" + QString::number(n) + ")");
        recomputeUnreadAfterSync(serverId, true);
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_MessageSyncFailed>()) {
        const QString serverId = q(e->serverId), error = q(e->error);
        console(logs::app(u"Message sync failed for ") + serverId + ": " + error);
        cancelSyncWatchdog(serverId);
        _app.syncingPeersProvider().clearServer(serverId);
        _app.syncProgressProvider().clearServer(serverId);
        // The error text decides: one containing "re-key" shows as retrying, any other as failed.
        // The match is case-sensitive, so "Re-key" would count as failed.
        const bool rekeying = error.contains(QLatin1String("re-key"));
        _app.syncStatusProvider().setStatus(serverId,
                                            rekeying ? ServerSyncStatus::retrying : ServerSyncStatus::failed);
        return true;
    }
    return false;
}

}  // namespace tarvex
