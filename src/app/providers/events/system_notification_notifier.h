#pragma once
// Turns a message the event hub decided to notify about into a desktop toast (window hidden or
// unfocused) or an in-app card (window visible and focused). Cards group lines per conversation:
// at most 3 cards, 5 lines each.

#include <QDateTime>
#include <QDebug>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "app/providers/people/peer_directory.h"
#include "app/providers/base/preference_notifier.h"
#include "app/providers/base/state_holder.h"
#include "tarvex/log_area.h"

namespace tarvex {

class NotificationSettingsNotifier;
class ServerListNotifier;
class ChannelListNotifier;

struct NotificationMessage {
    QString senderName{};
    QString text{};
    QDateTime timestamp{};
    bool operator==(const NotificationMessage&) const = default;
};

struct NotificationCard {
    static constexpr std::size_t kMaxMessages = 5;

    QString id{};
    QString title{};
    QString avatarId{};
    QString avatarName{};  // whose initials stand in while the picture is missing
    bool isDm = false;
    std::optional<QString> serverId{};
    std::optional<QString> channelId{};
    std::optional<QString> peerId{};
    std::vector<NotificationMessage> messages{};
    QDateTime createdAt = QDateTime::currentDateTime();

    NotificationCard withMessage(NotificationMessage message) const;
    bool operator==(const NotificationCard&) const = default;
};

// Where toasts go; the shell connects the desktop notification service.
struct ToastSink {
    std::function<void(QString text, QString peerId, QString title)> showDm = [](QString, QString, QString) {
    };
    // `senderPeerId` is whose picture the toast shows.
    std::function<void(QString body, QString channelId, QString serverId, QString title,
                       QString senderPeerId)>
        showChannel = [](QString, QString, QString, QString, QString) {};
    // A friend request from `peerId`, whose name is `title`.
    std::function<void(QString peerId, QString name)> showFriendRequest = [](QString, QString) {};
    // The notification log (core log, logs::notif()).
    std::function<void(const QString&)> log = [](const QString& line) { logs::notif.info() << "" + line; };
};

// The window system's own answers about the main window, beside the flags kept from its events;
// an unset hook, or one answering none, means the question cannot be asked.
struct WindowProbe {
    std::function<std::optional<bool>()> visible;
    std::function<std::optional<bool>()> focused;
};

class SystemNotificationNotifier : public StateNotifier<std::vector<NotificationCard>> {
    Q_OBJECT
  public:
    static constexpr std::size_t kMaxCards = 3;

    SystemNotificationNotifier(NotificationSettingsNotifier& levels, ServerListNotifier& servers,
                               ChannelListNotifier& channels, SettableValue<bool>& windowVisible,
                               SettableValue<bool>& windowFocused, const PeerDirectory& people,
                               QObject* parent = nullptr);

    ToastSink& toasts() { return _toasts; }
    void setWindowProbe(WindowProbe probe) { _probe = std::move(probe); }

    void notifyDm(const QString& peerId, const QString& text);
    void notifyChannel(const QString& channelId, const std::optional<QString>& channelName,
                       const QString& senderPeerId, bool mentionsMe, const QString& serverId,
                       const QString& text);
    // A new incoming friend request: a desktop notification unless the window is shown and focused
    // (where the friends button's badge tells of it).
    void notifyFriendRequest(const QString& peerId);
    void dismissCard(const QString& id);
    void dismissChannel(const QString& serverId, const QString& channelId) {
        dismissCard(serverId + ":" + channelId);
    }

  private:
    bool useNativeToast();
    bool isWindowFocused();
    void addMessage(NotificationCard card, NotificationMessage line);

    NotificationSettingsNotifier& _levels;
    ServerListNotifier& _servers;
    ChannelListNotifier& _channels;
    SettableValue<bool>& _windowVisible;
    SettableValue<bool>& _windowFocused;
    const PeerDirectory& _people;
    ToastSink _toasts;
    WindowProbe _probe;
};

}  // namespace tarvex
