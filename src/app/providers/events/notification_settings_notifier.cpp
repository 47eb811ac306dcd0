/*
 * Keeps notification choices in memory and in the settings store, and works out which level
 * applies to a channel. Loading reads the entries under the shared prefix once, then builds a
 * whole new state for the servers, channels and peers it was given. Each setter saves its text
 * first and touches the state only afterwards, so the key and the words written there must match
 * what loading looks for. Lookups never fail: an id without an entry gives the default, which is
 * all messages for a server, inherit for a channel and enabled for a direct conversation.
 */
#include "app/providers/events/notification_settings_notifier.h"

#include <QPointer>
#include <exception>

#include "bridge/api/storage.h"
#include "app/providers/base/setting_writes.h"

namespace tarvex {

namespace {

// Shared by loading and saving. After it come the server id, the server id with ":" and the
// channel id, or "dm:" and the peer id; changing any of these forms would orphan the choices
// already stored.
const QString kPrefix = QStringLiteral("notif:");

// Both texts are turned into std::string before the first suspension, and a QCoro task starts
// running at the call, so the references need to last only for the call itself. Moving a use of
// them behind the co_await would break callers that pass a temporary key. A failed save throws
// through to the setter.
QCoro::Task<void> saveLevel(const QString& key, const QString& value) {
    auto call = saveSettingInOrder(key.toStdString(), value.toStdString());
    co_await call;
}

}  // namespace

// These words are the stored form that loadAll compares with, so a renamed word would make saved
// choices load as the default. The return after the switch serves a value outside the enum.
QString notificationLevelName(NotificationLevel level) {
    switch (level) {
        case NotificationLevel::all:
            return QStringLiteral("all");
        case NotificationLevel::mentions:
            return QStringLiteral("mentions");
        case NotificationLevel::nothing:
            return QStringLiteral("nothing");
    }
    return QStringLiteral("all");
}

QString channelNotificationLevelName(ChannelNotificationLevel level) {
    switch (level) {
        case ChannelNotificationLevel::inherit:
            return QStringLiteral("inherit");
        case ChannelNotificationLevel::all:
            return QStringLiteral("all");
        case ChannelNotificationLevel::mentions:
            return QStringLiteral("mentions");
        case ChannelNotificationLevel::nothing:
            return QStringLiteral("nothing");
    }
    return QStringLiteral("inherit");
}

NotificationLevel NotificationSettingsState::serverLevel(const QString& serverId) const {
    const auto it = serverLevels.find(serverId);
    return it == serverLevels.end() ? NotificationLevel::all : it->second;
}

// The key is built exactly as in loadAll and setChannelOverride: server "s1" and channel "c2" give
// "s1:c2". A missing entry is the only way the map expresses inherit.
ChannelNotificationLevel NotificationSettingsState::channelOverride(const QString& serverId,
                                                                    const QString& channelId) const {
    const auto it = channelOverrides.find(serverId + ":" + channelId);
    return it == channelOverrides.end() ? ChannelNotificationLevel::inherit : it->second;
}

// The channel's own choice wins in both directions. With the server on nothing and the channel on
// mentions the result is mentions; only a channel that inherits takes the server's level.
NotificationLevel NotificationSettingsState::effectiveChannelLevel(const QString& serverId,
                                                                   const QString& channelId) const {
    switch (channelOverride(serverId, channelId)) {
        case ChannelNotificationLevel::all:
            return NotificationLevel::all;
        case ChannelNotificationLevel::mentions:
            return NotificationLevel::mentions;
        case ChannelNotificationLevel::nothing:
            return NotificationLevel::nothing;
        case ChannelNotificationLevel::inherit:
            break;
    }
    return serverLevel(serverId);
}

// A peer without an entry counts as enabled; only a stored false turns the conversation off.
bool NotificationSettingsState::isDmEnabled(const QString& peerId) const {
    const auto it = dmEnabled.find(peerId);
    return it == dmEnabled.end() || it->second;
}

// Only the level nothing counts as muted. A channel set to mentions is not muted, even when its
// server is.
bool NotificationSettingsState::isChannelMuted(const QString& serverId, const QString& channelId) const {
    switch (channelOverride(serverId, channelId)) {
        case ChannelNotificationLevel::nothing:
            return true;
        case ChannelNotificationLevel::all:
        case ChannelNotificationLevel::mentions:
            return false;
        case ChannelNotificationLevel::inherit:
            break;
    }
    return isServerMuted(serverId);
}

QCoro::Task<void> NotificationSettingsNotifier::loadAll(QStringList serverIds,
                                                        std::map<QString, QStringList> channelsByServer,
                                                        QStringList peerIds) {
    QPointer<NotificationSettingsNotifier> self(this);
    std::map<QString, QString> stored;
    try {
        auto reading = api::loadSettingsWithPrefix(kPrefix.toStdString());
        const auto entries = co_await reading;
        for (const auto& entry : entries) {
            stored[QString::fromStdString(entry.key)] = QString::fromStdString(entry.value);
        }
    } catch (const std::exception&) {
        // Defaults everywhere.
    }
    // The notifier may have been destroyed while the read was suspended; setState on it would then
    // touch freed memory. The setters check for the same reason.
    if (!self) co_return;
    auto valueOf = [&](const QString& key) {
        const auto it = stored.find(key);
        return it == stored.end() ? QString() : it->second;
    };
    // The new state starts empty and replaces the old one as a whole, so entries for ids not in
    // the three lists are gone from memory after a load, though not from the store.
    NotificationSettingsState next;
    for (const QString& serverId : serverIds) {
        const QString value = valueOf(kPrefix + serverId);
        next.serverLevels[serverId] = value == "mentions"  ? NotificationLevel::mentions
                                      : value == "nothing" ? NotificationLevel::nothing
                                                           : NotificationLevel::all;
    }
    for (const auto& [serverId, channels] : channelsByServer) {
        for (const QString& channelId : channels) {
            const QString key = serverId + ":" + channelId;
            const QString value = valueOf(kPrefix + key);
            // No branch for other texts: a missing value and a stored "inherit" both leave the
            // channel out of the map, which keeps inherit from ever being held there.
            if (value == "all")
                next.channelOverrides[key] = ChannelNotificationLevel::all;
            else if (value == "mentions")
                next.channelOverrides[key] = ChannelNotificationLevel::mentions;
            else if (value == "nothing")
                next.channelOverrides[key] = ChannelNotificationLevel::nothing;
        }
    }
    for (const QString& peerId : peerIds)
        next.dmEnabled[peerId] = valueOf(kPrefix + "dm:" + peerId) != "false";
    setState(std::move(next));
}

QCoro::Task<void> NotificationSettingsNotifier::setServerLevel(QString serverId, NotificationLevel level) {
    QPointer<NotificationSettingsNotifier> self(this);
    // The strings are taken by value because the coroutine uses them again after it resumes, when
    // the caller's own may be gone.
    auto saving = saveLevel(kPrefix + serverId, notificationLevelName(level));
    co_await saving;
    if (!self) co_return;
    update([&](NotificationSettingsState s) {
        s.serverLevels[serverId] = level;
        return s;
    });
}

QCoro::Task<void> NotificationSettingsNotifier::setChannelOverride(QString serverId, QString channelId,
                                                                   ChannelNotificationLevel level) {
    QPointer<NotificationSettingsNotifier> self(this);
    const QString key = serverId + ":" + channelId;
    auto saving = saveLevel(kPrefix + key, channelNotificationLevelName(level));
    co_await saving;
    if (!self) co_return;
    update([&](NotificationSettingsState s) {
        // Inherit is written to the store as a word but removed from the map. Storing it in the
        // map as well would make two states that mean the same compare as different.
        if (level == ChannelNotificationLevel::inherit)
            s.channelOverrides.erase(key);
        else
            s.channelOverrides[key] = level;
        return s;
    });
}

QCoro::Task<void> NotificationSettingsNotifier::setDmEnabled(QString peerId, bool enabled) {
    QPointer<NotificationSettingsNotifier> self(this);
    auto saving =
        saveLevel(kPrefix + "dm:" + peerId, enabled ? QStringLiteral("true") : QStringLiteral("false"));
    co_await saving;
    if (!self) co_return;
    update([&](NotificationSettingsState s) {
        s.dmEnabled[peerId] = enabled;
        return s;
    });
}

}  // namespace tarvex

#include "moc_notification_settings_notifier.cpp"
