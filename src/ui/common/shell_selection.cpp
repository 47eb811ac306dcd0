/*
 * Reacts to changes of the selected channel, the visible channels and the selected server, and
 * carries out the sidebar's picks. The two channel handlers look at the state when called but put
 * their effect off to a later turn of the event loop, so they check it again when the timer fires.
 * selectChannel and selectPeer write the holders directly, and a channel written there comes back
 * through onSelectedChannelChanged. The permissions notifier is swapped when the selected server
 * differs from the one being watched.
 */
#include "ui/common/shell_selection.h"

#include <QPointer>
#include <QTimer>

#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "app/services/channel_topic_subscriber.h"
#include "tarvex/log_area.h"

namespace tarvex {

QStringList activeChannelTopics(const QString& serverId, const QString& channelId,
                                const std::map<QString, int>& channelUnreadCounts) {
    QStringList topics{channelId};
    // The colon is part of the prefix, so server "a" does not pick up the keys of server "ab":
    // "ab:7" does not start with "a:".
    const QString prefix = serverId + ':';
    for (const auto& [key, count] : channelUnreadCounts) {
        if (count <= 0 || !key.startsWith(prefix)) continue;
        const QString id = key.mid(prefix.size());
        // The active channel can have unread messages itself, and its id must not appear twice.
        // For server s, channel c1 and the counts s:c1 = 2, s:c2 = 1, s:c3 = 0, t:c4 = 5 the
        // result is c1, c2.
        if (!topics.contains(id)) topics << id;
    }
    return topics;
}

ShellSelection::ShellSelection(AppState& state, Subscribe subscribe, QObject* parent)
    : QObject(parent), _state(state), _subscribe(std::move(subscribe)) {
    if (!_subscribe) {
        _subscribe = [](const QStringList& channels, const QString& serverId) {
            ChannelTopicSubscriber::instance().subscribeChannelTopics(channels, serverId);
        };
    }
    // Taken before connecting, so an announcement that repeats the channel already selected at
    // construction does not count as a change.
    _lastChannel = _state.selectedChannelProvider().state();
    connect(&_state.selectedChannelProvider(), &StateHolder::changed, this,
            &ShellSelection::onSelectedChannelChanged);
    connect(&_state.visibleChannelsProvider(), &StateHolder::changed, this,
            &ShellSelection::onVisibleChannelsChanged);
    connect(&_state.selectedServerProvider(), &StateHolder::changed, this, &ShellSelection::watchPermissions);
    // The connection reports later changes only, so the server selected by now is picked up by
    // hand.
    watchPermissions();
}

void ShellSelection::onSelectedChannelChanged() {
    const std::optional<QString> next = _state.selectedChannelProvider().state();
    // Clearing the selection subscribes nothing but is still recorded, so going from c1 to none
    // and back to c1 counts as a change again.
    const bool changedTo = next && next != _lastChannel;
    _lastChannel = next;
    if (!changedTo) return;
    // After the change that set it has run its course: the server may be set right after.
    QPointer<ShellSelection> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        const auto server = self->_state.selectedServerProvider().state();
        const auto channel = self->_state.selectedChannelProvider().state();
        if (server && channel) self->subscribeActiveChannel(*server, *channel);
    });
}

void ShellSelection::onVisibleChannelsChanged() {
    const auto channel = _state.selectedChannelProvider().state();
    const auto server = _state.selectedServerProvider().state();
    // While the server settings are open, a change of the visible list leaves the selection alone.
    if (!channel || !server || _state.serverSettingsOpenProvider().state()) return;
    const ChannelMap& visible = _state.visibleChannelsProvider().state();
    if (visible.count(*channel)) return;
    // An empty list is one that is not loaded yet (a server switch clears it first).
    if (visible.empty()) return;
    // Worked out from the lists as they are now; it may be none, and then the selection is cleared
    // below.
    const std::optional<QString> fallback =
        firstTextChannelInLayout(visible, _state.channelLayoutProvider().state());
    QPointer<ShellSelection> self(this);
    // Not while the holders announce the change that led here.
    QTimer::singleShot(0, this, [self, fallback, server = *server, channel = *channel] {
        if (!self) return;
        AppState& s = self->_state;
        // The user may have moved on before the timer ran; the fallback belongs to the captured
        // server and channel and would override the newer choice.
        if (s.selectedServerProvider().state() != server || s.selectedChannelProvider().state() != channel)
            return;
        s.selectedChannelProvider().set(fallback);
        if (fallback) self->rememberChannel(server, *fallback);
    });
}

void ShellSelection::subscribeActiveChannel(const QString& serverId, const QString& channelId) {
    _subscribe(activeChannelTopics(serverId, channelId, _state.unreadProvider().state().channelUnreadCounts),
               serverId);
}

void ShellSelection::rememberChannel(const QString& serverId, const QString& channelId) {
    auto last = _state.lastChannelPerServerProvider().state();
    // The lookup may add an empty entry for a server not seen before, but only to the local copy,
    // which is dropped when nothing changed.
    if (last[serverId] == channelId) return;
    last[serverId] = channelId;
    _state.lastChannelPerServerProvider().set(std::move(last));
}

void ShellSelection::selectChannel(const QString& channelId) {
    // A tile clicked while a tab still shows (the sidebar slides out) brings its channel back.
    _state.setShellTab(std::nullopt);
    _state.serverSettingsOpenProvider().set(false);
    _state.selectedChannelProvider().set(channelId);
    const auto server = _state.selectedServerProvider().state();
    if (!server) return;
    rememberChannel(*server, channelId);
    // Stays none when the chat is not loaded, is empty or ends in a message without an id.
    std::optional<QString> newest;
    if (const auto list =
            _state.channelChatProvider().state().shared(ChannelChatNotifier::key(*server, channelId));
        list && !list->empty() && !list->back().messageId.isEmpty()) {
        newest = list->back().messageId;
    }
    startDetached(_state.unreadProvider().markChannelSeen(*server, channelId, newest),
                  logs::app(u"Failed to mark the channel seen: "));
    // Called directly because picking the channel that is already selected makes
    // onSelectedChannelChanged return early.
    subscribeActiveChannel(*server, channelId);
}

void ShellSelection::selectPeer(const QString& peerId) {
    _state.setShellTab(std::nullopt);
    _state.selectedPeerProvider().set(peerId);
    const auto& last = _state.lastDmMessageProvider().state();
    const auto it = last.find(peerId);
    startDetached(
        _state.unreadProvider().markDmSeen(peerId, it == last.end() ? std::nullopt : it->second.messageId),
        logs::app(u"Failed to mark the conversation seen: "));
}

void ShellSelection::watchPermissions() {
    const auto server = _state.selectedServerProvider().state();
    // Announcing the same server again keeps the notifier. With no server at construction both
    // sides are none, so nothing is watched or emitted.
    if (server == _permissionsServer) return;
    _permissionsServer = server;
    // Cuts only this object's connections; the notifier is shared and may have other listeners.
    if (_permissions) disconnect(_permissions.get(), nullptr, this, nullptr);
    _permissions = server ? _state.myPermissionsProvider().watch(*server) : nullptr;
    if (_permissions) connect(_permissions.get(), &StateHolder::changed, this, &ShellSelection::changed);
    // The answer of canManageChannels can change with the server alone, before the new notifier
    // reports anything.
    emit changed();
}

bool ShellSelection::canManageChannels() const {
    // A reload after a server change keeps the last mask, so the management entries do not drop
    // out of a menu opened meanwhile; nothing before the first answer or after a failure.
    if (!_permissions || _permissions->state().hasError()) return false;
    // A mask of 6 contains the bit (6 & 2 = 2), a mask of 5 does not (5 & 2 = 0), and a missing
    // value counts as 0.
    return (_permissions->state().value.value_or(0) & kManageChannelsBit) != 0;
}

}  // namespace tarvex

#include "moc_shell_selection.cpp"
