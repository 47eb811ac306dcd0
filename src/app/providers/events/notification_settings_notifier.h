#pragma once
// The user's notification choices: a level per server, an optional override per channel and an
// on/off switch per direct conversation, stored under "notif:" keys in the core's settings store.

#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <qcoro/qcorotask.h>

#include "app/providers/base/state_holder.h"

namespace tarvex {

enum class NotificationLevel { all, mentions, nothing };
enum class ChannelNotificationLevel { inherit, all, mentions, nothing };

QString notificationLevelName(NotificationLevel level);
QString channelNotificationLevelName(ChannelNotificationLevel level);

struct NotificationSettingsState {
    std::map<QString, NotificationLevel> serverLevels{};
    // Channel key (server id ":" channel id); never holds `inherit`.
    std::map<QString, ChannelNotificationLevel> channelOverrides{};
    std::map<QString, bool> dmEnabled{};

    NotificationLevel serverLevel(const QString& serverId) const;
    ChannelNotificationLevel channelOverride(const QString& serverId, const QString& channelId) const;
    NotificationLevel effectiveChannelLevel(const QString& serverId, const QString& channelId) const;
    bool isDmEnabled(const QString& peerId) const;
    bool isServerMuted(const QString& serverId) const {
        return serverLevel(serverId) == NotificationLevel::nothing;
    }
    bool isChannelMuted(const QString& serverId, const QString& channelId) const;

    bool operator==(const NotificationSettingsState&) const = default;
};

class NotificationSettingsNotifier : public StateNotifier<NotificationSettingsState> {
    Q_OBJECT
  public:
    using StateNotifier::StateNotifier;

    // Never fails: an unreadable store leaves every default in place.
    QCoro::Task<void> loadAll(QStringList serverIds, std::map<QString, QStringList> channelsByServer,
                              QStringList peerIds);

    NotificationLevel serverLevel(const QString& serverId) const { return state().serverLevel(serverId); }
    NotificationLevel effectiveChannelLevel(const QString& serverId, const QString& channelId) const {
        return state().effectiveChannelLevel(serverId, channelId);
    }
    ChannelNotificationLevel channelOverride(const QString& serverId, const QString& channelId) const {
        return state().channelOverride(serverId, channelId);
    }
    bool isDmEnabled(const QString& peerId) const { return state().isDmEnabled(peerId); }

    // Save first, then change; a failed save fails with the core's text and changes nothing.
    QCoro::Task<void> setServerLevel(QString serverId, NotificationLevel level);
    QCoro::Task<void> setChannelOverride(QString serverId, QString channelId, ChannelNotificationLevel level);
    QCoro::Task<void> setDmEnabled(QString peerId, bool enabled);
};

}  // namespace tarvex
