#pragma once
// Guest mode: reading the public channels of servers the user has not joined. The saved guest
// servers with their fetch modes (at most 7 in real time), kept under "guest_saved_servers", and
// the guest state the event hub fills from the core's answers: each server's public channels,
// the messages read in each public channel, whether older ones exist, the senders' names, the
// servers' images, and the guest selection.

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <set>
#include <vector>

#include "app/models/channel_chat_message.h"
#include "app/providers/base/state_holder.h"

namespace tarvex {

enum class GuestFetchMode { realtime, onLaunch, manual, periodic5m, periodic15m, periodic30m, periodic1h };

QString guestFetchModeName(GuestFetchMode mode);
// The mode whose name is `name` exactly; any other text gives real time.
GuestFetchMode guestFetchModeFromName(const QString& name);
// "Real-time", "On launch", "Manual", "Every 5 min", ...
QString guestFetchModeLabel(GuestFetchMode mode);
const std::vector<GuestFetchMode>& allGuestFetchModes();

struct SavedGuestServer {
    QString serverId;
    QString serverName;
    GuestFetchMode fetchMode = GuestFetchMode::realtime;
    QDateTime savedAt;

    QJsonObject toJson() const;
    // None when "server_id" is missing or a value has the wrong type.
    static std::optional<SavedGuestServer> fromJson(const QJsonObject& object);
    bool operator==(const SavedGuestServer&) const = default;
};

// The stored list as text, and back; a text that does not read as a list of servers gives none.
QString savedGuestServersToJson(const QList<SavedGuestServer>& servers);
QList<SavedGuestServer> savedGuestServersFromJson(const QString& text);

class SavedGuestServersNotifier : public StateNotifier<QList<SavedGuestServer>> {
    Q_OBJECT
  public:
    static constexpr const char* kSettingKey = "guest_saved_servers";
    static constexpr int kMaxRealtime = 7;

    using StateNotifier::StateNotifier;

    // Reads the stored list once; later calls wait for the same read.
    QCoro::Task<void> load();
    bool isLoaded() const { return _loaded; }
    // False when the server is saved already, or when real time is asked for while 7 use it.
    QCoro::Task<bool> addServer(QString serverId, GuestFetchMode mode);
    QCoro::Task<void> removeServer(QString serverId);
    QCoro::Task<bool> updateFetchMode(QString serverId, GuestFetchMode mode);
    QCoro::Task<void> updateServerName(QString serverId, QString name);
    int realtimeCount() const;
    const SavedGuestServer* find(const QString& serverId) const;

    // Asked of the core for a server leaving or joining its guest room (tests replace them).
    std::function<void(const QString&)> requestChannels;
    std::function<void(const QString&)> leaveRoom;
    // Runs when a server is removed (the guest state forgets it).
    std::function<void(const QString&)> onRemoved;

  private:
    // Writes the list, then publishes it; a failed write throws and publishes nothing.
    QCoro::Task<void> persist(QList<SavedGuestServer> next);

    bool _loaded = false;
    bool _loading = false;
};

struct GuestChannelEntry {
    QString id;
    QString name;
    bool operator==(const GuestChannelEntry&) const = default;
};

struct GuestSenderProfile {
    QString name;
    bool operator==(const GuestSenderProfile&) const = default;
};

using GuestConversation = std::shared_ptr<const std::vector<ChannelChatMessage>>;

struct GuestModeState {
    std::map<QString, QList<GuestChannelEntry>> channels;
    // Key: server id ":" channel id; messages oldest first.
    std::map<QString, GuestConversation> conversations;
    std::map<QString, bool> hasMore;
    std::map<QString, GuestSenderProfile> senders;
    std::map<QString, QByteArray> avatars;
    std::map<QString, QByteArray> banners;
    std::set<QString> loading;
    std::optional<QString> selectedServer;
    std::optional<QString> selectedChannel;
    std::optional<QString> expandedServer;

    static QString key(const QString& serverId, const QString& channelId) {
        return serverId + ":" + channelId;
    }
    const std::vector<ChannelChatMessage>& messages(const QString& key) const;
    bool operator==(const GuestModeState&) const = default;
};

class GuestModeNotifier : public StateNotifier<GuestModeState> {
    Q_OBJECT
  public:
    using StateNotifier::StateNotifier;

    void setChannels(const QString& serverId, QList<GuestChannelEntry> channels);
    void addChannel(const QString& serverId, const GuestChannelEntry& entry);
    // Also drops the channel's messages and, when it is the one being read, the channel selection.
    void removeChannel(const QString& serverId, const QString& channelId);
    // Forgets everything of the server and clears a selection or expansion of it.
    void removeServer(const QString& serverId);
    // Merges a page by message id, in time order.
    void mergeMessages(const QString& serverId, const QString& channelId,
                       const std::vector<ChannelChatMessage>& page, bool hasMore);
    void setSenders(std::map<QString, GuestSenderProfile> senders);
    void setImages(const QString& serverId, const QByteArray& avatar, const QByteArray& banner);
    void setLoading(const QString& serverId, bool loading);
    void select(std::optional<QString> serverId, std::optional<QString> channelId);
    void setExpanded(std::optional<QString> serverId);
};

}  // namespace tarvex
