/*
 * Listens to the core's event stream and hands each event to the state holders it concerns.
 * dispatch catches what routing throws, so one failing event doesn't stop the later ones. route
 * first shows the event to the holders that follow several families, then tries the routeX methods
 * in turn until one returns true. Received messages also pass a gate that weighs the window, the
 * selected conversation, the user's settings and mentions before anything is counted as unread or
 * notified. Slow work is started detached, and `_subscription` being set means that the hub is
 * listening.
 */
#include "app/providers/events/event_stream_notifier.h"

#include <qcoro/qcorotimer.h>
#include <QDateTime>
#include <QDebug>
#include <QPointer>
#include <algorithm>
#include <exception>
#include <limits>

#include "app/providers/app_state.h"
#include "app/providers/network/relay_bandwidth_notifier.h"
#include "app/providers/network/room_budget_notifier.h"
#include "bridge/api/crdt.h"
#include "bridge/api/network.h"
#include "bridge/api/storage.h"
#include "bridge/core_stream_sink.h"
#include "app/app_lifecycle.h"
#include "app/detached_task.h"
#include "app/providers/people/people_holders.h"
#include "app/models/qt_text.h"
#include "app/models/console_line.h"

namespace tarvex {

namespace {

// Decided at compile time: the requires test asks whether this event type has a messageId member.
// Types without one compile to nullopt, so no list of message events has to be kept by hand.
template <typename Variant>
std::optional<std::string> messageIdOf(const Variant& event) {
    if constexpr (requires { event.messageId; }) {
        return std::string(event.messageId);
    } else {
        return std::nullopt;
    }
}

// What a failed arm is logged with: the event's kind and, when it has one, the id of the message
// it is about. Never its fields as a whole, which carry message texts and other content.
QString kindAndId(const wire::NetworkEvent& event) {
    // A label reads like "NetworkEvent.kind id=m1"; the id part is left out when the event has no
    // id or an empty one.
    const std::string_view kind = event.factoryName();
    QString label =
        QStringLiteral("NetworkEvent.") + QString::fromLatin1(kind.data(), qsizetype(kind.size()));
    // Including events.def expands TARVEX_EVENT for each event listed there, which gives one type
    // test per event; the one that matches sets `id`. An event added to that list is covered here
    // without further work.
    std::optional<std::string> id;
    // clang-format off
#define TARVEX_EVENT(tag, Name, factory) \
    if (const auto* e = event.as<wire::NetworkEvent_##Name>()) id = messageIdOf(*e);
#include "tarvex/wire/definition_macros.h"
#include "events.def"
#include "tarvex/wire/definition_macros_end.h"
#include "tarvex/log_area.h"
    // clang-format on
    if (id && !id->empty()) label += QStringLiteral(" id=") + q(*id);
    return label;
}

// Runs `work` after `ms` on the hub's thread; untracked, so a stop of the hub does not cancel it.
template <typename F>
void after(QObject* context, int ms, F&& work) {
    // `context` ties the timer to the hub's life: if the hub is destroyed first, Qt drops the
    // call, so a `this` captured in `work` is still valid whenever the work runs.
    QTimer::singleShot(ms, context, std::forward<F>(work));
}

}  // namespace

// Besides keeping the sink alive, this tells streams apart: the closing callback compares its own
// sink with the one stored here.
struct EventStreamNotifier::Subscription {
    std::shared_ptr<CoreStreamSink<wire::NetworkEventRef>> sink;
};

EventStreamNotifier::EventStreamNotifier(AppState& app, QObject* parent)
    : StateNotifier(false, parent), _app(app) {}

// Disposal: as stop, without announcing a value.
EventStreamNotifier::~EventStreamNotifier() {
    if (_subscription) _subscription->sink->cancel();
}

// Does nothing while a subscription exists. The subscription is stored before listen is called,
// because listen may deliver held events, and even the end of the stream, before it returns; the
// closing callback can recognise its stream only if it is stored by then.
void EventStreamNotifier::start() {
    if (_subscription) return;
    auto sink = api::watchNetworkEvents();
    _subscription = std::make_unique<Subscription>(Subscription{sink});
    QPointer<EventStreamNotifier> self(this);
    // The closing callback holds the sink weakly. A strong reference inside the sink's own
    // callback could make the sink keep itself alive.
    std::weak_ptr<CoreStreamSink<wire::NetworkEventRef>> weak = sink;
    sink->listen(
        [self](const wire::NetworkEventRef& event) {
            if (self) self->dispatch(event);
        },
        [](const std::exception& error) {
            logs::app.warning() << "Event stream error: " + QString::fromUtf8(error.what());
        },
        [self, weak] {
            logs::app.info() << "Event stream closed";
            // A late close of an earlier stream must not end a newer one. After a stop and a new
            // start the stored sink is a different one, so the old callback returns here without
            // touching the state.
            if (!self || !self->_subscription || self->_subscription->sink != weak.lock()) return;
            self->_subscription.reset();
            self->setState(false);
        });
    if (!_subscription) return;  // the stream ended while it delivered what it held
    setState(true);
    warmDeviceMaps();
    // The warm-up is repeated 400, 1200 and 3000 ms after the start. Each run checks the
    // subscription first, because stop leaves the timers running. After a quick stop and start,
    // the timers of the first start find the new subscription and simply warm the maps once more.
    for (int ms : {400, 1200, 3000}) {
        after(this, ms, [this] {
            if (_subscription) warmDeviceMaps();
        });
    }
}

void EventStreamNotifier::stop() {
    // stop may be called without a start: only the cancel needs a subscription, the other steps
    // just clear what is there.
    if (_subscription) _subscription->sink->cancel();
    _subscription.reset();
    _syncWatchdogs.clear();
    setState(false);
}

// Skips a null event and turns whatever routing throws into a log line. A throw also ends the
// routing of that event, so holders further down in route don't see it; the next event starts
// afresh. Failures inside detached tasks come later and don't pass through these handlers.
void EventStreamNotifier::dispatch(const wire::NetworkEventRef& event) {
    if (!event) return;
    try {
        route(*event);
    } catch (const std::exception& e) {
        // The stack of a C++ exception is gone by the time it is caught; the event names the arm.
        logs::app.warning() << "Unhandled dispatch error: " + QString::fromUtf8(e.what()) + "\n" +
                                   kindAndId(*event);
    } catch (...) {
        logs::app.warning() << "Unhandled dispatch error: unknown error\n" + kindAndId(*event);
    }
}

void EventStreamNotifier::route(const wire::NetworkEvent& event) {
    // The link flow's phase; other holders hear of some of the same events (a completed link
    // brings friends).
    _app.deviceLinkSyncProvider().route(event);
    // Session, gossip, share and data-channel events also drive the data-channel transport.
    _app.webRtcProvider().route(event);
    // Call signals and lost peers also reach the one-to-one call.
    _app.callProvider().route(event);
    // Voice-channel membership, signals, modes, frame keys and lost peers.
    _app.voiceChannelProvider().route(event);
    // Conference lobbies, endings and the meeting chat.
    _app.conferenceProvider().route(event);
    // Evaluation stops at the first method that returns true, so an event claimed by one never
    // reaches the next. Work that must happen beside an existing arm belongs in that arm or above
    // this chain.
    if (routeMessage(event) || routeServer(event) || routeSync(event) || routePeers(event) ||
        routeFriends(event) || routeProfiles(event) || routeFiles(event) || routeShares(event) ||
        routeVault(event) || routeGuest(event)) {
        return;
    }
    // Only events that no method of the chain claimed get this far. If one of those methods began
    // to return true for a type tested below, the test here would no longer see it.
    if (const auto* e = event.as<wire::NetworkEvent_Error>()) _app.nodeProvider().reportError(q(e->message));
    if (const auto* e = event.as<wire::NetworkEvent_TurnCredentials>()) {
        QStringList uris;
        for (const auto& uri : e->uris.items()) uris << q(uri);
        _app.iceConfigProvider().setTurnCredentials(q(e->password), uris, q(e->username));
    }
    if (const auto* e = event.as<wire::NetworkEvent_MediaForwarderInfo>())
        _app.forwarderInfoProvider().setInfo(e->online, q(e->peerId));
    // A contact's new or re-keyed device: the alert lines and the banner read the core's list.
    if (event.as<wire::NetworkEvent_SecurityAlert>())
        startDetached(_app.verifiedPeersProvider().load(), logs::app(u"Reloading security alerts failed: "));
    // Other families are routed by the holders that own their state.
}

// ---- peers, presence, the relay link and the temporary nickname ----

bool EventStreamNotifier::routePeers(const wire::NetworkEvent& event) {
    // Each arm tests for one event type and returns true when it has handled it; the false at the
    // end passes the event on to the next method of the chain. One event may concern several of
    // these holders: the peer list, the invisible marks and the state of the links.
    PeersNotifier& peers = _app.peersProvider();
    InvisiblePeersNotifier& invisible = _app.invisiblePeersProvider();
    ConnectionStatusNotifier& links = _app.connectionStatusProvider();
    if (const auto* e = event.as<wire::NetworkEvent_PeerDiscovered>()) {
        const QString id = q(e->peer.peerId);
        QStringList addresses;
        for (const auto& address : e->peer.addresses.items()) addresses << q(address);
        logs::app.info() << "Peer discovered: " + id + " at [" + addresses.join(", ") + "]";
        peers.addPeer(id, addresses);
        links.onPeerConnected(id);
        return true;
    }
    // An expired peer leaves the peer list, but `links` isn't told; only a disconnect reports the
    // link as lost as well.
    if (const auto* e = event.as<wire::NetworkEvent_PeerExpired>()) {
        peers.removePeer(q(e->peerId));
        invisible.setOnline(q(e->peerId));
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_PeerDisconnected>()) {
        logs::app.info() << "Peer disconnected: " + q(e->peerId);
        peers.removePeer(q(e->peerId));
        invisible.setOnline(q(e->peerId));
        links.onPeerDisconnected(q(e->peerId));
        return true;
    }
    // The first session with a device came up (its link or its presence) after none. A channel
    // sync that had found nobody online is started again by the core itself at this moment, so
    // the hub asks for none: its start moves a failed server to "retrying".
    if (const auto* e = event.as<wire::NetworkEvent_PeerConnected>()) {
        links.onPeerConnected(q(e->peerId));
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_SessionEstablished>()) {
        peers.markEncrypted(q(e->peerId));
        links.onSessionEstablished(q(e->peerId));
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_PeerStatusChanged>()) {
        // Only the exact text "invisible" hides a peer. Any other status, including one this code
        // doesn't know, goes to setOnline.
        if (e->status == "invisible") {
            invisible.setInvisible(q(e->peerId));
        } else {
            invisible.setOnline(q(e->peerId));
        }
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_KeyExchangeStarted>()) {
        links.onKeyExchangeStarted(q(e->peerId));
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_KeyExchangeProgress>()) {
        links.onKeyExchangeProgress(q(e->peerId), q(e->stage));
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_RelayConnecting>()) {
        links.onRelayStatusChanged(e->reconnecting ? QStringLiteral("reconnecting")
                                                   : QStringLiteral("connecting"));
        return true;
    }
    if (event.as<wire::NetworkEvent_RelayConnected>()) {
        links.onRelayStatusChanged(QStringLiteral("connected"));
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_BandwidthStatus>()) {
        // qint64 holds only half of the unsigned range, so larger values are held at its maximum:
        // 2^63 becomes 2^63 - 1, where a plain cast would give a negative number.
        const auto count = [](std::uint64_t v) {
            return qint64(std::min<std::uint64_t>(v, std::numeric_limits<qint64>::max()));
        };
        relayBandwidthProvider(_app).onStatus(count(e->budgetBytes), count(e->resetInSecs),
                                              count(e->usedBytes));
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_RoomBudgetUpdate>()) {
        // The same limit for int: 4294967295 becomes 2147483647 instead of -1.
        const auto count = [](std::uint32_t v) {
            return int(std::min<std::uint32_t>(v, std::numeric_limits<int>::max()));
        };
        roomBudgetProvider(_app).onBudget(count(e->joined), count(e->limit));
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_RoomCapHit>()) {
        logs::app.warning() << "Room cap hit: " + q(e->room);
        toast(roomCapHitText(q(e->room)), true);
        return true;
    }
    if (event.as<wire::NetworkEvent_BandwidthLimited>()) {
        relayBandwidthProvider(_app).onLimited();
        toast(QStringLiteral("Daily relay data limit reached. Resets at midnight UTC."), true);
        return true;
    }
    if (event.as<wire::NetworkEvent_RelayDisconnected>()) {
        // The handle is gone with the relay; released before the indicator changes.
        _app.temporaryNicknameProvider().onReleased();
        links.onRelayStatusChanged(QStringLiteral("disconnected"));
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_NicknameClaimed>()) {
        _app.temporaryNicknameProvider().onClaimed(q(e->nickname));
        return true;
    }
    if (event.as<wire::NetworkEvent_NicknameReleased>()) {
        _app.temporaryNicknameProvider().onReleased();
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_NicknameClaimFailed>()) {
        _app.temporaryNicknameProvider().onClaimFailed(q(e->error));
        return true;
    }
    return false;
}

// ---- friends, and the friend lists that device changes bring ----

bool EventStreamNotifier::routeFriends(const wire::NetworkEvent& event) {
    FriendsNotifier& friends = _app.friendsProvider();
    // Logs the line, starts loading the friend list and returns true, so that an arm can claim its
    // event with a single return. The load runs detached: the arm is done before the list has
    // changed.
    auto reload = [&](const QString& line) {
        console(line);
        startDetached(friends.loadAll());
        return true;
    };
    if (const auto* e = event.as<wire::NetworkEvent_FriendRequestReceived>()) {
        return reload(logs::app(u"Friend request received from ") + q(e->peerId));
    }
    if (const auto* e = event.as<wire::NetworkEvent_FriendRequestAccepted>()) {
        return reload(logs::app(u"Friend accepted by ") + q(e->peerId));
    }
    if (const auto* e = event.as<wire::NetworkEvent_FriendRequestRejected>()) {
        return reload(logs::app(u"Friend rejected by ") + q(e->peerId));
    }
    if (const auto* e = event.as<wire::NetworkEvent_FriendRemoved>()) {
        // The result of reload is dropped because a step follows: the conversation with the former
        // friend is closed, without waiting for the new list.
        reload(logs::app(u"Friend removed: ") + q(e->peerId));
        closeConversationWith(_app, q(e->peerId));
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_FriendRequestsDropped>()) {
        console(logs::app(u"Friend requests dropped so far: ") + QString::number(e->count));
        // The event carries a running total, so the count is handed on as it is; adding it to an
        // earlier one would count requests twice. The friend list itself isn't reloaded.
        friends.onRequestsDropped(e->count);
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_FriendsBackfilled>()) {
        return reload(logs::app(u"Friends backfilled from sibling device: ") + QString::number(e->count));
    }
    // A device list changed: the device-to-identity map, and the friends that follow it.
    if (const auto* e = event.as<wire::NetworkEvent_DeviceListUpdated>()) {
        startDetached(refreshDevices(_app));
        return reload(logs::app(u"Device list updated: ") + q(e->masterPeerId));
    }
    if (event.as<wire::NetworkEvent_LinkComplete>()) {
        // The link flow has already seen this event at the top of route; this arm only brings in
        // the friends.
        startDetached(friends.loadAll());
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_NicknameResolveFailed>()) {
        const QString nickname = q(e->nickname), error = q(e->error);
        console(logs::app(u"Nickname resolve failed: ") + nickname + " — " + error);
        // "not_found" has its own wording, which says that the nickname may have expired; any
        // other error is shown with its text.
        toast(error == QLatin1String("not_found")
                  ? "Nickname '" + nickname + "' not found. It may have expired"
                  : "Couldn't look up '" + nickname + "': " + error,
              true);
        return true;
    }
    return false;
}

// ---- profiles, arrived media and the revocation of this device ----

void EventStreamNotifier::refreshProfileMedia(const std::string& peer) {
    // A picture already shown, or asked for and not there then (its avatars show initials and
    // ask no more), is read again at once; others load when first shown.
    const bool shown =
        _app.avatarProvider().state().count(peer) != 0 || _app.avatarProvider().isMissing(peer);
    // The order counts: `shown` is taken before invalidate, since it asks what was on display
    // until now, and the load comes after it, so that the picture is read anew. Banner, frame and
    // animation are only told of the change.
    _app.avatarProvider().invalidate(peer);
    if (shown) startDetached(_app.avatarProvider().loadAvatar(peer));
    _app.bannerProvider().invalidate(peer);
    avatarFrameProvider(_app).onProfileUpdated(q(peer));
    profileAnimProvider(_app).onProfileUpdated(q(peer));
}

bool EventStreamNotifier::routeProfiles(const wire::NetworkEvent& event) {
    if (const auto* e = event.as<wire::NetworkEvent_ProfileUpdated>()) {
        const std::string& peer = e->peerId;
        console(logs::app(u"Profile updated: ") + q(peer));
        startDetached(_app.profileProvider().reloadProfile(peer));
        refreshProfileMedia(peer);
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_EmoteAssetsReceived>()) {
        // The hashes aren't sorted by kind here: every holder gets the whole list. It is built
        // twice because the first two holders take std::string and the other three take QString.
        const std::vector<std::string> hashes(e->hashes.items().begin(), e->hashes.items().end());
        console(logs::app(u"Emote assets received: ") + QString::number(hashes.size()));
        // The holders drop their request marks for these hashes and reload what waited for them.
        _app.serverBannerProvider().onAssetsReceived(hashes);
        _app.serverAvatarAnimProvider().onAssetsReceived(hashes);
        QStringList arrived;
        for (const std::string& hash : hashes) arrived.append(QString::fromStdString(hash));
        _app.emoteLibrary().onAssetsReceived(arrived);
        avatarFrameProvider(_app).onAssetsReceived(arrived);
        profileAnimProvider(_app).onAssetsReceived(arrived);
        return true;
    }
    if (event.as<wire::NetworkEvent_SelfRevoked>()) {
        console(logs::app(u"This device was REVOKED — self-nuking"));
        selfNuke();
        return true;
    }
    return false;
}

// Asks the core to mark the device for wiping, tells the user, waits kSelfWipeDelayMs and
// relaunches the application. The flag lets only the first call through, so a repeated revocation
// event doesn't start a second countdown and relaunch.
void EventStreamNotifier::selfNuke() {
    if (_selfNuking) return;
    _selfNuking = true;
    QPointer<EventStreamNotifier> self(this);
    // The guard is a parameter and not a capture. Parameters are copied into the coroutine's
    // frame, while captures live in the lambda object, which is gone after this statement although
    // the coroutine is still waiting.
    [](QPointer<EventStreamNotifier> self) -> QCoro::Task<void> {
        try {
            auto stashing = api::stashPendingWipe();
            co_await stashing;
        } catch (const std::exception& e) {
            console(logs::app(u"self-nuke stash failed: ") + QString::fromUtf8(e.what()));
        }
        if (!self) co_return;
        // The toast is only a courtesy: if showing it throws, the sequence must still reach the
        // relaunch.
        try {
            self->toast(QStringLiteral("This device was removed from your identity. Resetting…"), true);
        } catch (const std::exception& e) {
            console(logs::app(u"self-nuke toast failed (non-fatal): ") + QString::fromUtf8(e.what()));
        }
        // Gives the user time to read the toast. Awaiting the timer leaves the event loop running,
        // so the window can still draw it; a blocking sleep would freeze it. The timer lives in
        // the coroutine's frame and so survives the wait.
        QTimer pause;
        pause.setSingleShot(true);
        pause.start(kSelfWipeDelayMs);
        co_await pause;
        // Checked again because the hub may have been destroyed during the pause. From here on, a
        // `relaunch` function that is set takes the place of the application's own restart.
        if (!self) co_return;
        // The wipe marked above runs at the next start, which then shows the welcome flow.
        auto relaunching = self->relaunch ? self->relaunch() : AppLifecycle::instance().relaunchApp();
        co_await relaunching;
    }(self);
}

// ---- messages ----

bool EventStreamNotifier::routeMessage(const wire::NetworkEvent& event) {
    // Received messages go into the conversation first and are weighed for a notification
    // afterwards. The remaining arms pass sent, edited, deleted, reaction, preview and pin events
    // to the holder that keeps them. Direct events name their conversation by a peer, channel
    // events by server and channel.
    const PeerDirectory& people = _app.peerDirectory();
    if (const auto* e = event.as<wire::NetworkEvent_MessageReceived>()) {
        const QString from = q(e->fromPeer);
        const QString identity = people.identityOf(from);
        _app.chatProvider().receiveMessage(from, q(e->text), e->timestamp, q(e->messageId), q(e->replyToMid),
                                           e->isOwn, e->linkPreview, q(e->publicKey), q(e->signature));
        // For an own message, the identity derived from fromPeer is the conversation that gets
        // marked as read, up to this message. The return below keeps the user's own words away
        // from the notification gate.
        if (e->isOwn) {
            _app.typingProvider().clearTyping(identity, identity);
            // An empty id becomes nullopt, so that "no message named" can't be mistaken for an id.
            const auto id = e->messageId.empty() ? std::nullopt : std::optional<QString>(q(e->messageId));
            startDetached(_app.unreadProvider().markDmSeen(identity, id),
                          logs::unread(u"mark read failed: "));
            return true;
        }
        _app.typingProvider().clearTyping(from, from);
        // A duplicate has still been handed to the conversation above, but it must not be counted
        // or notified a second time.
        if (e->duplicate) return true;
        gateDirectMessage(identity, q(e->messageId), q(e->text));
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_ChannelMessageReceived>()) {
        const QString server = q(e->serverId), channel = q(e->channelId), from = q(e->fromPeer);
        _app.channelChatProvider().receiveMessage(server, channel, from, q(e->text), e->timestamp,
                                                  q(e->messageId), q(e->replyToMid), e->linkPreview,
                                                  q(e->signature), q(e->publicKey));
        _app.typingProvider().clearTyping(server + ":" + channel, from);
        if (e->duplicate) return true;
        gateChannelMessage(server, channel, from, q(e->messageId), q(e->text), e->replyToOwn);
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_ChannelNotificationHint>()) {
        onChannelHint(*e);
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_TypingStarted>()) {
        // Typing is kept per conversation. An empty server id means a direct chat, whose key is
        // the typing person's identity; otherwise the key is server and channel, so "s1" and "c1"
        // give "s1:c1". The channel arm above builds its key the same way, and the two must stay
        // alike.
        const QString who = people.identityOf(q(e->peerId));
        _app.typingProvider().setTyping(e->serverId.empty() ? who : q(e->serverId) + ":" + q(e->channelId),
                                        who);
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_DmSyncCompleted>()) {
        const QString peer = q(e->peerId);
        console(logs::app(u"DM sync completed for ") + peer + ": " + QString::number(e->newMessageCount) +
                " new messages");
        // Without new messages there is nothing to refresh. Otherwise the history, the unread
        // count and the missing files are handled by three detached tasks, and none waits for
        // another.
        if (e->newMessageCount == 0) return true;
        // loadHistory reports its own failures and never throws.
        startDetached(_app.chatProvider().loadHistory(peer));
        startDetached(_app.unreadProvider().recomputeDmUnread(peer));
        startDetached(requestMissingFilesForDm(peer));
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_MessageSent>()) {
        _app.chatProvider().hydrateSignature(q(e->toPeer), q(e->messageId), e->timestamp, q(e->signature),
                                             q(e->publicKey));
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_ChannelMessageSent>()) {
        _app.channelChatProvider().hydrateSignature(q(e->serverId), q(e->channelId), q(e->messageId),
                                                    e->timestamp, q(e->signature), q(e->publicKey));
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_MessageSendFailed>()) {
        // Only the peer and the error text are passed on, so the failure is shown for the
        // conversation and not for one particular message.
        _app.chatProvider().addSendFailure(q(e->toPeer), q(e->error));
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_DmMessageEdited>()) {
        console(logs::app(u"DM message edited: ") + q(e->messageId) + " from " + q(e->peerId));
        _app.chatProvider().applyEdit(q(e->peerId), q(e->messageId), q(e->newText), e->editedAt,
                                      q(e->publicKey), q(e->signature));
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_ChannelMessageEdited>()) {
        console(logs::app(u"Channel message edited: ") + q(e->messageId) + " in " + q(e->serverId) + "/" +
                q(e->channelId));
        _app.channelChatProvider().applyEdit(q(e->serverId), q(e->channelId), q(e->messageId), q(e->newText),
                                             e->editedAt, q(e->publicKey), q(e->signature));
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_DmMessageDeleted>()) {
        console(logs::app(u"DM message deleted: ") + q(e->messageId) + " from " + q(e->peerId));
        _app.chatProvider().applyDelete(q(e->peerId), q(e->messageId));
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_ChannelMessageDeleted>()) {
        console(logs::app(u"Channel message deleted: ") + q(e->messageId) + " in " + q(e->serverId) + "/" +
                q(e->channelId));
        _app.channelChatProvider().applyDelete(q(e->serverId), q(e->channelId), q(e->messageId));
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_DmReactionAdded>()) {
        console(logs::app(u"DM reaction ") + q(e->emoji) + " on " + q(e->messageId) + " by " + q(e->reactor) +
                " for " + q(e->peerId));
        // `peerId` names the conversation and `reactor` the one who reacted; they need not be the
        // same, so both are passed.
        _app.chatProvider().applyAddReaction(q(e->peerId), q(e->messageId), q(e->emoji), q(e->reactor));
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_ChannelReactionAdded>()) {
        console(logs::app(u"Reaction ") + q(e->emoji) + " on " + q(e->messageId) + " by " + q(e->reactor) +
                " in " + q(e->serverId) + "/" + q(e->channelId));
        _app.channelChatProvider().applyAddReaction(q(e->serverId), q(e->channelId), q(e->messageId),
                                                    q(e->emoji), q(e->reactor));
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_DmReactionRemoved>()) {
        console(logs::app(u"DM reaction ") + q(e->emoji) + " removed on " + q(e->messageId) + " by " +
                q(e->reactor) + " for " + q(e->peerId));
        _app.chatProvider().applyRemoveReaction(q(e->peerId), q(e->messageId), q(e->emoji), q(e->reactor));
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_ChannelReactionRemoved>()) {
        console(logs::app(u"Reaction ") + q(e->emoji) + " removed on " + q(e->messageId) + " by " +
                q(e->reactor) + " in " + q(e->serverId) + "/" + q(e->channelId));
        _app.channelChatProvider().applyRemoveReaction(q(e->serverId), q(e->channelId), q(e->messageId),
                                                       q(e->emoji), q(e->reactor));
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_DmLinkPreviewUpdated>()) {
        console(logs::app(u"Link preview for DM ") + q(e->messageId) + " from " + q(e->peerId));
        _app.chatProvider().applyLinkPreview(q(e->peerId), q(e->messageId), e->preview);
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_ChannelLinkPreviewUpdated>()) {
        console(logs::app(u"Link preview for ") + q(e->messageId) + " in " + q(e->serverId) + "/" +
                q(e->channelId));
        _app.channelChatProvider().applyLinkPreview(q(e->serverId), q(e->channelId), q(e->messageId),
                                                    e->preview);
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_MessagePinned>()) {
        console(logs::app(u"Message pinned: ") + q(e->messageId) + " in " + q(e->serverId) + "/" +
                q(e->channelId));
        // Pins have a holder of their own; the channel's message list isn't told of them here.
        _app.pinnedProvider().applyPin(q(e->serverId), q(e->channelId), q(e->messageId));
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_MessageUnpinned>()) {
        console(logs::app(u"Message unpinned: ") + q(e->messageId) + " in " + q(e->serverId) + "/" +
                q(e->channelId));
        _app.pinnedProvider().applyUnpin(q(e->serverId), q(e->channelId), q(e->messageId));
        return true;
    }
    return false;
}

// ---- the notification gate ----

void EventStreamNotifier::gateDirectMessage(const QString& identity, const QString& messageId,
                                            const QString& text) {
    const bool visible = _app.windowVisibleProvider().state();
    const bool focused = _app.windowFocusedProvider().state();
    // Viewing needs all of it at once: a visible and focused window, this identity selected, no
    // server selected, and the chat at its bottom. If the user has scrolled up, a new message is
    // treated as not seen, even in the open conversation.
    const bool viewing = visible && focused && _app.selectedPeerProvider().state() == identity &&
                         !_app.selectedServerProvider().state() && _app.chatAtBottomProvider().state();
    const bool enabled = _app.notificationSettingsProvider().isDmEnabled(identity);
    // With notifications off for this identity the message is neither counted nor announced. With
    // them on, the unread holder hears of it even while the user is viewing, with the flag set,
    // and only the system notification is held back.
    if (enabled) _app.unreadProvider().onDmMessage(identity, messageId, viewing);
    if (viewing) {
        notifLog("DM suppressed by the viewing gate — visible=" + flag(visible) +
                 " focused=" + flag(focused));
    } else if (enabled) {
        _app.systemNotificationProvider().notifyDm(identity, text);
    }
}

// Tries the user's display name and then, if there is one, their nickname on this server. The
// caller supplies the test: gateChannelMessage searches the message text, while onChannelHint
// looks in the hint's list of names.
bool EventStreamNotifier::mentions(const QString& serverId,
                                   const std::function<bool(const QString&)>& holds) const {
    const PeerDirectory& people = _app.peerDirectory();
    const QString ownId = _app.identityProvider().state().ownId();
    if (holds(people.displayNameFor(ownId))) return true;
    const auto nickname = people.serverNickname(serverId, ownId);
    return nickname && holds(*nickname);
}

// The set answers whether an id is known and the queue remembers the order of arrival, so both
// must always hold the same ids. A repeated id changes nothing and keeps its old place in the
// queue.
void EventStreamNotifier::markSeen(const QString& id) {
    if (!_seenChannelMessageIdSet.insert(id).second) return;
    _seenChannelMessageIds.push_back(id);
    if (_seenChannelMessageIds.size() <= kSeenIdsLimit) return;
    // Trimming removes a batch of the oldest ids, so it isn't needed again for each new message.
    // With a limit of 5 and a trim of 2, for example, the sixth id leaves the four newest. The
    // trim must not exceed the limit plus one, or front would be called on an empty queue.
    for (std::size_t i = 0; i < kSeenIdsTrim; ++i) {
        _seenChannelMessageIdSet.erase(_seenChannelMessageIds.front());
        _seenChannelMessageIds.pop_front();
    }
}

void EventStreamNotifier::gateChannelMessage(const QString& serverId, const QString& channelId,
                                             const QString& fromPeer, const QString& messageId,
                                             const QString& text, bool replyToOwn) {
    // The user's own message, sent from another of their devices, is neither unread nor news.
    const QString ownId = _app.identityProvider().state().ownId();
    // Compared by identity, so a message from any device of the user counts as their own. While
    // the own id is still empty the test is skipped, so a sender that resolves to an empty
    // identity isn't taken for the user.
    if (!ownId.isEmpty() && _app.peerDirectory().identityOf(fromPeer) == ownId) {
        markSeen(messageId);
        return;
    }
    const bool blocked = _app.blockedUsersProvider().contains(_app.peerDirectory().identityOf(fromPeer));
    const bool visible = _app.windowVisibleProvider().state();
    const bool focused = _app.windowFocusedProvider().state();
    const bool viewing = visible && focused && _app.selectedServerProvider().state() == serverId &&
                         _app.selectedChannelProvider().state() == channelId &&
                         _app.chatAtBottomProvider().state();
    const NotificationLevel level =
        _app.notificationSettingsProvider().effectiveChannelLevel(serverId, channelId);
    // Three things make a mention: "@everyone" in the text, a reply to the user's own message, or
    // "@" followed by one of the user's names. For the display name Ann, "hi @Ann" is a mention
    // and "hi Ann" isn't. The name lookup comes last and is skipped when an earlier test holds.
    const bool mention = text.contains(QLatin1String("@everyone")) || replyToOwn ||
                         mentions(serverId, [&](const QString& name) { return text.contains("@" + name); });
    // At the level `mentions`, a plain "hello" is quiet and is neither counted nor announced,
    // while "@everyone hello" is both. At other levels nothing is quiet.
    const bool quiet = level == NotificationLevel::mentions && !mention;
    if (level != NotificationLevel::nothing && !quiet && !blocked) {
        _app.unreadProvider().onChannelMessage(serverId, channelId, messageId, viewing, mention);
    }
    // Marked before the exits below, and whether or not the message was counted, so that a later
    // hint with the same id is dropped by onChannelHint.
    markSeen(messageId);
    if (viewing) {
        notifLog("channel suppressed by the viewing gate — focused=" + flag(focused));
        return;
    }
    if (level == NotificationLevel::nothing || quiet || blocked) return;
    notifyChannelWithName(serverId, channelId, fromPeer, text, mention);
}

// Finds the channel's name before notifying. The loaded channel list answers at once; a channel
// that isn't in it is looked up through the core, and the notification then goes out when the
// answer arrives.
void EventStreamNotifier::notifyChannelWithName(QString serverId, QString channelId, QString fromPeer,
                                                QString text, bool mention) {
    const ChannelMap& channels = _app.channelListProvider().state();
    if (const auto it = channels.find(channelId); it != channels.end()) {
        _app.systemNotificationProvider().notifyChannel(channelId, it->second.name, fromPeer, mention,
                                                        serverId, text);
        return;
    }
    QPointer<EventStreamNotifier> self(this);
    // Everything the coroutine needs is passed by value as a parameter and so lives in its frame.
    // Captures, or references to the caller's strings, would be gone by the time the core answers.
    [](QPointer<EventStreamNotifier> self, QString serverId, QString channelId, QString fromPeer,
       QString text, bool mention) -> QCoro::Task<void> {
        // Stays empty when the core's call fails or lists no channel with this id; the
        // notification is sent in either case.
        std::optional<QString> name;
        try {
            auto loading = api::getServerChannels(serverId.toStdString());
            const auto records = co_await loading;
            for (const auto& r : records) {
                if (q(r.channelId) == channelId) {
                    name = q(r.name);
                    break;
                }
            }
        } catch (const std::exception&) {
            // The notification goes out without a channel name.
        }
        // The hub may have been destroyed while the core was answering; then there is nobody left
        // to notify through.
        if (self)
            self->_app.systemNotificationProvider().notifyChannel(channelId, name, fromPeer, mention,
                                                                  serverId, text);
    }(self, serverId, channelId, fromPeer, text, mention);
}

// A hint tells of a channel message without going through the message arm. It is dropped for the
// user's own id, for blocked senders, for the selected channel, for messages already handled and
// for levels that don't want it. What remains is counted as unread; no system notification is
// raised here.
void EventStreamNotifier::onChannelHint(const wire::NetworkEvent_ChannelNotificationHint& e) {
    const QString serverId = q(e.serverId), channelId = q(e.channelId), from = q(e.fromPeer);
    if (from == _app.identityProvider().state().ownId()) return;
    if (_app.blockedUsersProvider().contains(_app.peerDirectory().identityOf(from))) return;
    if (_app.selectedServerProvider().state() == serverId &&
        _app.selectedChannelProvider().state() == channelId)
        return;
    // The message itself, or an earlier hint about it, may have come first; counting it again
    // would make the unread number too high. A hint without an id can't be checked and goes on.
    if (!e.messageId.empty() && hasSeenChannelMessage(q(e.messageId))) return;
    const NotificationLevel level =
        _app.notificationSettingsProvider().effectiveChannelLevel(serverId, channelId);
    if (level == NotificationLevel::nothing) return;
    const auto& names = e.mentionedNames.items();
    // The hint carries the mentioned names as a list, so each name is compared whole, with no "@"
    // in front, unlike the text search in gateChannelMessage.
    const bool mention = e.hasEveryone || e.isReplyToOwn || mentions(serverId, [&](const QString& name) {
                             return std::find(names.begin(), names.end(), name.toStdString()) != names.end();
                         });
    if (level == NotificationLevel::mentions && !mention) return;
    // A hint without a message id gets one made from the clock, such as "hint-5000" at 5000 ms, so
    // that it can be counted like the others. Such an id doesn't match the real message if that
    // arrives later.
    const QString id =
        e.messageId.empty() ? "hint-" + QString::number(QDateTime::currentMSecsSinceEpoch()) : q(e.messageId);
    markSeen(id);
    // `viewing` is fixed to false because hints for the selected channel have already returned
    // above. The id was marked as seen just before, so a second hint with the same id isn't
    // counted again.
    _app.unreadProvider().onChannelMessage(serverId, channelId, id, false, mention);
}

}  // namespace tarvex

#include "moc_event_stream_notifier.cpp"
