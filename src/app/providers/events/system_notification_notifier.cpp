/*
 * Decides for each notification whether it is dropped, shown as a desktop toast or added to an
 * in-app card. The saved levels are consulted first, then the names are looked up, and last the
 * window flags and the window system's answers choose between toast and card. Cards are the
 * notifier's state: a line joins the card with the same id or opens a new one, and each change
 * publishes a fresh list. Toasts leave through the replaceable sink and are not recorded in that
 * state.
 */
#include "app/providers/events/system_notification_notifier.h"

#include "app/services/sound_service.h"

#include "app/providers/servers/channel_list_notifier.h"
#include "app/providers/events/notification_settings_notifier.h"
#include "app/providers/servers/server_list_notifier.h"

namespace tarvex {

// Works on a copy and leaves this card as it was. Lines beyond the limit are dropped from the
// front, so the oldest go first: a card with 5 lines that gets a sixth loses its first and keeps
// the newest 5.
NotificationCard NotificationCard::withMessage(NotificationMessage message) const {
    NotificationCard copy = *this;
    copy.messages.push_back(std::move(message));
    if (copy.messages.size() > kMaxMessages) {
        copy.messages.erase(copy.messages.begin(), copy.messages.end() - kMaxMessages);
    }
    return copy;
}

SystemNotificationNotifier::SystemNotificationNotifier(NotificationSettingsNotifier& levels,
                                                       ServerListNotifier& servers,
                                                       ChannelListNotifier& channels,
                                                       SettableValue<bool>& windowVisible,
                                                       SettableValue<bool>& windowFocused,
                                                       const PeerDirectory& people, QObject* parent)
    : StateNotifier({}, parent),
      _levels(levels),
      _servers(servers),
      _channels(channels),
      _windowVisible(windowVisible),
      _windowFocused(windowFocused),
      _people(people) {}

// The flags are kept by the window listener and the tray; the window system is asked as well, as
// an event can be missed.
bool SystemNotificationNotifier::useNativeToast() {
    // Either source can declare the window hidden, but a missing answer does not: then the flag
    // alone decides. With the flag true and the answer false the toast is used, and focus is not
    // asked at all.
    const std::optional<bool> shown = _probe.visible ? _probe.visible() : std::nullopt;
    const bool hidden = !_windowVisible.state() || (shown && !*shown);
    if (!hidden && isWindowFocused()) {
        _toasts.log("window visible + focused — routing to the in-app card");
        return false;
    }
    return true;
}

// Focus counts only when the kept flag and the window system agree on it. With no probe connected
// the flag decides alone; a probe that gives no answer counts as unfocused, which leads to a toast
// rather than a card nobody may be looking at. The call can also change the shared flag, so it is
// more than a query.
bool SystemNotificationNotifier::isWindowFocused() {
    const bool event = _windowFocused.state();
    if (!_probe.focused) return event;
    const std::optional<bool> answer = _probe.focused();
    if (!answer) _toasts.log("isFocused() threw (no answer from the window system) — treating as unfocused");
    const bool native = answer.value_or(false);
    if (native != event) {
        _toasts.log(QStringLiteral("focus sources disagree: native=%1 event=%2")
                        .arg(native ? "true" : "false", event ? "true" : "false"));
        // Corrects the flag in one direction only. A flag of true against an answer of false is
        // cleared for everyone who watches it; a flag of false against an answer of true stays,
        // and the result is still false.
        if (!native) _windowFocused.set(false);
    }
    return native && event;
}

void SystemNotificationNotifier::notifyDm(const QString& peerId, const QString& text) {
    if (!_levels.isDmEnabled(peerId)) {
        _toasts.log("DM suppressed — notifications muted for this conversation");
        return;
    }
    const QString name = _people.displayNameFor(peerId);
    if (useNativeToast()) {
        _toasts.showDm(text, peerId, name);
        return;
    }
    NotificationCard card;
    card.id = peerId;
    card.title = name;
    card.avatarId = peerId;
    card.avatarName = name;
    card.isDm = true;
    card.peerId = peerId;
    // The peer id serves as card id, so later messages from the same peer land on this card.
    addMessage(std::move(card), {name, text, QDateTime::currentDateTime()});
}

void SystemNotificationNotifier::notifyChannel(const QString& channelId,
                                               const std::optional<QString>& channelName,
                                               const QString& senderPeerId, bool mentionsMe,
                                               const QString& serverId, const QString& text) {
    const NotificationLevel level = _levels.effectiveChannelLevel(serverId, channelId);
    if (level == NotificationLevel::nothing) {
        _toasts.log("channel suppressed — notifications off for " + serverId + "/" + channelId);
        return;
    }
    // The level mentions lets a message through only if it mentions the user; unlike a muted
    // channel, this drop leaves no log line.
    if (level == NotificationLevel::mentions && !mentionsMe) return;
    const QString sender = _people.displayNameFor(senderPeerId);
    // The server may not be in the list, in which case the pointer is null and a general word
    // takes the place of its name. The channel name falls back in two steps: the caller's, then
    // the channel list's, then a general word.
    const ServerInfo* server = _servers.state().find(serverId);
    const QString serverName = server ? server->name : QStringLiteral("Server");
    QString name = QStringLiteral("channel");
    if (channelName) {
        name = *channelName;
    } else if (const auto it = _channels.state().find(channelId); it != _channels.state().end()) {
        name = it->second.name;
    }
    if (useNativeToast()) {
        _toasts.showChannel(sender + ": " + text, channelId, serverId, serverName + " • #" + name,
                            senderPeerId);
        return;
    }
    NotificationCard card;
    // Must stay the same form that dismissChannel builds, or opening a channel could no longer
    // remove its card.
    card.id = serverId + ":" + channelId;
    card.title = serverName + " > #" + name;
    card.avatarId = serverId;
    card.avatarName = serverName;
    card.serverId = serverId;
    card.channelId = channelId;
    addMessage(std::move(card), {sender, text, QDateTime::currentDateTime()});
}

void SystemNotificationNotifier::notifyFriendRequest(const QString& peerId) {
    // There is no card for a friend request: with the window in view, nothing is shown or played
    // here.
    if (useNativeToast()) _toasts.showFriendRequest(peerId, _people.displayNameFor(peerId));
}

void SystemNotificationNotifier::addMessage(NotificationCard card, NotificationMessage line) {
    // Cards ring; toasts bring the desktop's own sound.
    SoundService::instance().play(TarvexSound::notification);
    std::vector<NotificationCard> next = state();
    for (auto& present : next) {
        if (present.id == card.id) {
            // The present card keeps its place, title and creation time; of the new card only the
            // id was used.
            present = present.withMessage(std::move(line));
            setState(std::move(next));
            return;
        }
    }
    // Room is made before adding, so the limit holds. With 3 cards A, B, C a new D gives B, C, D:
    // the front card goes even if it got a line just now, as new lines do not move a card.
    if (next.size() >= kMaxCards) next.erase(next.begin());
    card.messages = {std::move(line)};
    next.push_back(std::move(card));
    setState(std::move(next));
}

void SystemNotificationNotifier::dismissCard(const QString& id) {
    std::vector<NotificationCard> next;
    for (const auto& c : state()) {
        if (c.id != id) next.push_back(c);
    }
    setState(std::move(next));
}

}  // namespace tarvex

#include "moc_system_notification_notifier.cpp"
