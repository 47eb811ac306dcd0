/*
 * Carries notifications between the application state and the desktop, in both directions.
 * Outward, the holder calls the toast sink filled in by the constructor, and each toast runs as a
 * detached coroutine that first looks up a picture and then hands over to the desktop service.
 * Inward, the service's handlers turn a payload into a target and open a conversation, send a
 * reply or act on a call. Changes in unread counts and friends withdraw toasts that have served
 * their purpose. Since the coroutines can outlive this object, they hold a guarded pointer and
 * check it after waiting, before using members.
 */
#include "shell/notification_routing.h"

#include <QApplication>
#include <QDebug>
#include <QWidget>
#include <exception>

#include "bridge/api/network.h"
#include "app/app_lifecycle.h"
#include "app/providers/app_state.h"
#include "app/providers/calls/call_notifier.h"
#include "app/providers/chat/unread_notifier.h"
#include "app/providers/people/friends_notifier.h"
#include "app/detached_task.h"
#include "app/services/desktop_notification_service.h"
#include "shell/shell_binding.h"
#include "shell/strip/bottom_bar.h"
#include "shell/tarvex_shell.h"
#include "ui/components/notification_overlay.h"
#include "tarvex/log_area.h"

namespace tarvex {

// The prefixes are tested first, so a peer id is whatever remains. An empty target is a valid
// result and means that there is nothing to open. For example "channel:s1:c:2" splits at the first
// colon after the prefix into server "s1" and channel "c:2".
ToastTarget toastTarget(const QString& payload) {
    if (payload.startsWith(QStringLiteral("call:"))) {
        if (payload.size() == 5) return {};
        return {std::nullopt, std::nullopt, payload.mid(5)};
    }
    if (payload.startsWith(QStringLiteral("friends:")))
        return {std::nullopt, std::nullopt, std::nullopt, true};
    if (payload.startsWith(QStringLiteral("channel:"))) {
        const QString rest = payload.mid(8);
        const qsizetype colon = rest.indexOf(':');
        // Covers a missing colon (-1), an empty server id (0) and an empty channel id (colon in
        // last place).
        if (colon <= 0 || colon == rest.size() - 1) return {};
        return {std::nullopt, std::pair(rest.left(colon), rest.mid(colon + 1))};
    }
    if (payload.isEmpty()) return {};
    return {payload, std::nullopt};
}

NotificationRouting::NotificationRouting(AppState& state, ShellBinding& binding, QWidget* content,
                                         DesktopNotificationService& service, QObject* parent)
    : QObject(parent), _state(state), _binding(binding), _content(content), _service(service) {
    SystemNotificationNotifier& holder = _state.systemNotificationProvider();
    ToastSink& toasts = holder.toasts();
    // These lambdas hold a bare this inside an object that lives longer, which is why the
    // destructor replaces the whole sink. Arguments are moved into the coroutine's own parameters,
    // as references would dangle once the caller returns.
    toasts.showDm = [this](QString text, QString peerId, QString title) {
        startDetached(showDm(std::move(text), std::move(peerId), std::move(title)),
                      logs::notif(u"DM toast failed: "));
    };
    toasts.showChannel = [this](QString body, QString channelId, QString serverId, QString title,
                                QString senderId) {
        startDetached(showChannel(std::move(body), std::move(channelId), std::move(serverId),
                                  std::move(title), std::move(senderId)),
                      logs::notif(u"channel toast failed: "));
    };
    toasts.showFriendRequest = [this](QString peerId, QString name) {
        startDetached(showFriendRequest(std::move(peerId), std::move(name)),
                      logs::notif(u"friend request toast failed: "));
    };
    toasts.log = &DesktopNotificationService::notifLog;
    connect(&_state.unreadProvider(), &StateHolder::changed, this, &NotificationRouting::onUnreadChanged);
    connect(&_state.friendsProvider(), &StateHolder::changed, this, &NotificationRouting::onFriendsChanged);
    // Takes the requests already present as the baseline when the friends were loaded before this
    // object existed. No signal would report them, and the next change would otherwise become the
    // baseline and raise no toast.
    onFriendsChanged();
    // Both probes answer with no value, rather than false, when the content is gone, so the holder
    // can tell "no window" from "hidden" or "not active".
    holder.setWindowProbe(WindowProbe{[this]() -> std::optional<bool> {
                                          QWidget* w = window();
                                          if (!w) return std::nullopt;
                                          return w->isVisible() && !w->isMinimized();
                                      },
                                      [this]() -> std::optional<bool> {
                                          QWidget* w = window();
                                          if (!w) return std::nullopt;
                                          return w->isActiveWindow();
                                      }});

    _overlay = new NotificationOverlay(content);
    // In the dock layout the bar along the bottom holds buttons the cards must not cover.
    if (auto* shell = qobject_cast<TarvexShell*>(content)) _overlay->setKeepAbove(shell->bottomBar());
    _overlay->setOpener([this](NotificationCard card) { return openCard(std::move(card)); });
    connect(_overlay, &NotificationOverlay::dismissCardRequested, &holder,
            &SystemNotificationNotifier::dismissCard);
    holder.observe(_overlay, [this](const std::vector<NotificationCard>& cards) {
        _overlay->setCards(cards);
        // Brings the overlay above sibling widgets that were created or raised over the content
        // since the last update.
        _overlay->raise();
    });
    // A conversation opened by any path takes its card away.
    connect(&_state.selectedPeerProvider(), &StateHolder::changed, _overlay,
            [this] { _overlay->selectedPeerChanged(_state.selectedPeerProvider().state()); });
    connect(&_state.selectedChannelProvider(), &StateHolder::changed, _overlay, [this] {
        _overlay->selectedChannelChanged(_state.selectedServerProvider().state(),
                                         _state.selectedChannelProvider().state());
    });
}

NotificationRouting::~NotificationRouting() {
    // The state container outlives the shell; its holder must not call into a routing that is gone.
    SystemNotificationNotifier& holder = _state.systemNotificationProvider();
    holder.toasts() = ToastSink{};
    holder.setWindowProbe({});
}

QWidget* NotificationRouting::window() const {
    // The top-level window is looked up on each call and is null once the content has been
    // destroyed, so callers that use it directly have to check.
    return _content ? _content->window() : nullptr;
}

void NotificationRouting::registerDesktopHandlers() {
    // The handlers are static members of the service and are not cleared by the destructor. The
    // guarded pointer turns a late click or reply into a no-op.
    QPointer<NotificationRouting> self(this);
    DesktopNotificationService::onNotificationTap = [self](const QString& payload) {
        if (self)
            startDetached(self->openFromToast(payload), logs::notif(u"Opening from a notification failed: "));
    };
    DesktopNotificationService::onNotificationReply = [self](const QString& peerId, const QString& text) {
        if (self) self->replyFromToast(peerId, text);
    };
    DesktopNotificationService::onNotificationAction = [self](const QString& payload, const QString& action) {
        if (self) self->actOnToast(payload, action);
    };
    startDetached(_service.init());
}

QCoro::Task<void> NotificationRouting::openFromToast(QString payload) {
    QPointer<NotificationRouting> self(this);
    // Done first and for every payload, so a tap whose target is empty still brings up the window.
    bringWindowToFront(window(), &_state);
    const ToastTarget target = toastTarget(payload);
    if (target.callId) {
        // The ringing card is over the window; a call that ended leaves its conversation.
        const CallState& call = _state.callProvider().state();
        // A tap on the current call needs no more than the raised window. For another id a
        // conversation opens only if the call state still names a peer.
        if (call.callId != target.callId && call.peerId) openDm(*call.peerId);
        co_return;
    }
    if (target.friendRequests) {
        if (openFriendRequests) openFriendRequests();
        co_return;
    }
    if (target.channel) {
        auto opening = openChannel(target.channel->first, target.channel->second);
        co_await opening;
    } else if (target.peerId) {
        openDm(*target.peerId);
    }
}

void NotificationRouting::actOnToast(const QString& payload, const QString& action) {
    const ToastTarget target = toastTarget(payload);
    CallNotifier& calls = _state.callProvider();
    // A toast can outlast its call, so the id must match and the call must still be ringing. With
    // "call:a1" and call "a2" ringing, pressing "answer" does nothing. Without the id check it
    // would accept the wrong call.
    if (!target.callId || !calls.state().isIncomingRing() || calls.state().callId != target.callId) return;
    if (action == QStringLiteral("answer")) {
        bringWindowToFront(window(), &_state);
        startDetached(calls.acceptCall(), logs::call(u"Answering from a notification failed: "));
    } else if (action == QStringLiteral("decline")) {
        startDetached(calls.rejectCall(), logs::call(u"Declining from a notification failed: "));
    }
}

void NotificationRouting::askForAttention() {
    QWidget* w = window();
    if (w && !w->isActiveWindow()) QApplication::alert(w);
}

void NotificationRouting::onUnreadChanged() {
    const UnreadState& unread = _state.unreadProvider().state();
    for (const QString& key : _service.shownConversations()) {
        // A toast may be up before its unread count has risen, so a count of 0 alone withdraws
        // nothing. With counts 0, 2, 0 the first leaves the toast, the 2 records the key, and the
        // last 0 finds the recorded key, removes it and withdraws the toast.
        int count = 0;
        if (key.startsWith(QStringLiteral("dm:"))) {
            // The service's keys carry a prefix that the count maps lack: 3 characters for "dm:",
            // 8 for "channel:".
            const auto it = unread.dmUnreadCounts.find(key.mid(3));
            if (it != unread.dmUnreadCounts.end()) count = it->second;
        } else if (key.startsWith(QStringLiteral("channel:"))) {
            const auto it = unread.channelUnreadCounts.find(key.mid(8));
            if (it != unread.channelUnreadCounts.end()) count = it->second;
        }
        if (count > 0) {
            _unreadSeen.insert(key);
        } else if (_unreadSeen.remove(key)) {
            _service.withdrawConversation(key);
        }
    }
}

void NotificationRouting::onFriendsChanged() {
    const FriendsState& friends = _state.friendsProvider().state();
    // Before loading has finished the list would look empty, and taking that as the baseline would
    // make every existing request seem new.
    if (!friends.loaded) return;
    QSet<QString> incoming;
    for (const FriendInfo& f : friends.friends) {
        if (f.status == QStringLiteral("pending") && f.direction == QStringLiteral("incoming"))
            incoming.insert(f.peerId);
    }
    // Compares the old and new sets, and is skipped for the first one so that start-up raises no
    // toasts. Going from {A, B} to {B, C} announces C, withdraws A and leaves B alone.
    if (_incomingRequests) {
        for (const QString& peer : incoming) {
            if (!_incomingRequests->contains(peer))
                _state.systemNotificationProvider().notifyFriendRequest(peer);
        }
        for (const QString& peer : *_incomingRequests) {
            if (!incoming.contains(peer)) _service.withdrawFriendRequest(peer);
        }
    }
    _incomingRequests = std::move(incoming);
}

void NotificationRouting::replyFromToast(const QString& peerId, const QString& text) {
    // Runs detached: a failed send is only logged, and the window stays where it is.
    startDetached(_state.chatProvider().sendMessage(peerId, text), logs::notif(u"Reply failed: "));
}

QCoro::Task<bool> NotificationRouting::openCard(NotificationCard card) {
    if (card.isDm && card.peerId) {
        openDm(*card.peerId);
        co_return true;
    }
    // A card that is not a direct message needs both ids. Returning false tells the overlay that
    // nothing was opened.
    if (!card.serverId || !card.channelId) co_return false;
    auto opening = openChannel(*card.serverId, *card.channelId);
    co_return co_await opening;
}

void NotificationRouting::openDm(const QString& peerId) {
    _binding.openDmConversation(peerId);
}

QCoro::Task<bool> NotificationRouting::openChannel(QString serverId, QString channelId) {
    QPointer<NotificationRouting> self(this);
    try {
        auto selecting = _binding.selectServer(serverId);
        co_await selecting;
    } catch (const std::exception& e) {
        // The selection stays as it was.
        logs::notif.warning() << "Opening channel failed: " + QString::fromUtf8(e.what());
        // No member is touched on this path, since the object may be gone by the time the
        // selection fails.
        co_return false;
    }
    // The guard has to come first, because reading the state goes through this object. If the user
    // picked another server during the wait, that choice stands and the channel is not forced onto
    // it.
    if (!self || _state.selectedServerProvider().state() != serverId) co_return false;
    _state.selectedChannelProvider().set(channelId);
    // Works on a copy and stores it through set, so the notifier receives a whole new map instead
    // of being changed behind its back.
    auto last = _state.lastChannelPerServerProvider().state();
    last[serverId] = channelId;
    _state.lastChannelPerServerProvider().set(std::move(last));
    co_return true;
}

QCoro::Task<QByteArray> NotificationRouting::avatarFor(QString peerId) {
    // A cached entry returns without any request, even when it is empty, so a peer known to have
    // no picture is not asked for again.
    if (const auto it = _avatars.constFind(peerId); it != _avatars.constEnd()) co_return *it;
    QPointer<NotificationRouting> self(this);
    QByteArray bytes;
    try {
        auto asking = api::getPushProfile(peerId.toStdString());
        const auto profile = co_await asking;
        if (profile && profile->avatar) {
            const std::vector<std::uint8_t>& data = profile->avatar->items();
            bytes = QByteArray(reinterpret_cast<const char*>(data.data()), qsizetype(data.size()));
        }
    } catch (const std::exception&) {
        // A toast without a picture.
    }
    // The bytes are local to the coroutine, so they can still be returned when the object, and the
    // cache with it, is gone.
    if (self) _avatars.insert(peerId, bytes);
    co_return bytes;
}

QCoro::Task<void> NotificationRouting::showDm(QString text, QString peerId, QString title) {
    QPointer<NotificationRouting> self(this);
    auto looking = avatarFor(peerId);
    const QByteArray avatar = co_await looking;
    // Both the attention request and the service are reached through this object, so the check
    // must stand between the wait and their first use.
    if (!self) co_return;
    askForAttention();
    auto showing = _service.showDm(avatar, text, peerId, title);
    co_await showing;
}

QCoro::Task<void> NotificationRouting::showChannel(QString body, QString channelId, QString serverId,
                                                   QString title, QString senderId) {
    QPointer<NotificationRouting> self(this);
    // The picture is that of the message's sender, while the toast itself is addressed by channel
    // and server.
    auto looking = avatarFor(senderId);
    const QByteArray avatar = co_await looking;
    if (!self) co_return;
    askForAttention();
    auto showing = _service.showChannel(avatar, body, channelId, serverId, title);
    co_await showing;
}

QCoro::Task<void> NotificationRouting::showFriendRequest(QString peerId, QString name) {
    QPointer<NotificationRouting> self(this);
    auto looking = avatarFor(peerId);
    const QByteArray avatar = co_await looking;
    if (!self) co_return;
    // Friend requests do not flag the window for attention, unlike messages and ringing calls.
    auto showing = _service.showFriendRequest(avatar, peerId, QStringLiteral("Friend request"),
                                              name + QStringLiteral(" wants to be your friend"));
    co_await showing;
}

QCoro::Task<void> NotificationRouting::showIncomingCall(QString peerId, QString callId, QString callerName,
                                                        QString text) {
    QPointer<NotificationRouting> self(this);
    // Asked for before the picture lookup, so that a slow answer does not delay the signal while
    // the phone is ringing.
    askForAttention();
    auto looking = avatarFor(peerId);
    const QByteArray avatar = co_await looking;
    if (!self) co_return;
    // A call that stopped ringing while the picture was looked up raises nothing.
    const CallState& call = _state.callProvider().state();
    // The id is compared as well, because a different call may have started ringing during the
    // lookup, and this toast would then offer buttons for the earlier one.
    if (!call.isIncomingRing() || call.callId != callId) co_return;
    auto showing = _service.showIncomingCall(avatar, callId, peerId, callerName, text);
    co_await showing;
}

void NotificationRouting::withdrawCall(const QString& callId) {
    _service.withdrawCall(callId);
}

// Unlike the ringing toast it checks no call state after the lookup, as the call it reports is
// already over. It does not ask for attention either.
QCoro::Task<void> NotificationRouting::showMissedCall(QString peerId, QString callerName, QString text) {
    QPointer<NotificationRouting> self(this);
    auto looking = avatarFor(peerId);
    const QByteArray avatar = co_await looking;
    if (!self) co_return;
    auto showing = _service.showMissedCall(avatar, peerId, callerName, text);
    co_await showing;
}

}  // namespace tarvex

#include "moc_notification_routing.cpp"
