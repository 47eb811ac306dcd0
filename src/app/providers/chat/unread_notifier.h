#pragma once
// How many messages arrived in each direct conversation and channel since the user last read it,
// how many of a channel's mention the user, and the read positions ("seen:" settings).

#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>
#include <qcoro/qcorotask.h>

#include "app/providers/people/peer_directory.h"
#include "app/providers/base/state_holder.h"

namespace tarvex {

class IdentityNotifier;
class NotificationSettingsNotifier;

struct UnreadState {
    std::map<QString, QString> channelLastSeen{};
    std::map<QString, QString> dmLastSeen{};
    // No entry below 1 in any count map.
    std::map<QString, int> channelUnreadCounts{};
    std::map<QString, int> dmUnreadCounts{};
    std::map<QString, QString> dmLatestId{};
    std::map<QString, int> channelMentionCounts{};

    int dmUnreadCount(const QString& peerId) const;
    bool isDmUnread(const QString& peerId) const { return dmUnreadCount(peerId) > 0; }
    int channelUnreadCount(const QString& serverId, const QString& channelId) const;
    int channelMentions(const QString& serverId, const QString& channelId) const;
    int serverUnreadCount(const QString& serverId) const;
    int serverMentionCount(const QString& serverId) const;

    bool operator==(const UnreadState&) const = default;
};

class UnreadNotifier : public StateNotifier<UnreadState> {
    Q_OBJECT
  public:
    UnreadNotifier(NotificationSettingsNotifier& levels, IdentityNotifier& identity,
                   const PeerDirectory& people, QObject* parent = nullptr);

    QCoro::Task<void> loadAll(std::map<QString, QStringList> channelsByServer, QStringList dmPeerIds);
    void onDmMessage(const QString& peerId, const QString& messageId, bool viewing);
    void onChannelMessage(const QString& serverId, const QString& channelId, const QString& messageId,
                          bool viewing, bool mentionsMe);
    QCoro::Task<void> markDmSeen(QString peerId, std::optional<QString> messageId);
    QCoro::Task<void> markChannelSeen(QString serverId, QString channelId, std::optional<QString> messageId);
    QCoro::Task<bool> markDmSeenLatest(QString peerId);
    QCoro::Task<int> markAllDmsSeen();
    QCoro::Task<void> recomputeDmUnread(QString peerId);
    QCoro::Task<void> recomputeServerUnread(QString serverId, QStringList channelIds);
    int serverUnreadCount(const QString& serverId) const { return state().serverUnreadCount(serverId); }

    // Starts a mark-read nobody waits for; a failed save is logged.
    void markDmSeenDetached(const QString& peerId, const QString& messageId);

    // The texts whose presence makes a message mention the user in one server.
    QStringList mentionPatterns(const QString& serverId) const;

    // Told of every mark-read with its marker key and the read position before it (the unread
    // markers install it).
    std::function<void(const QString& markerKey, const std::optional<QString>& previous)> noteSeen =
        [](const QString&, const std::optional<QString>&) {};

  private:
    NotificationSettingsNotifier& _levels;
    IdentityNotifier& _identity;
    const PeerDirectory& _people;
};

}  // namespace tarvex
