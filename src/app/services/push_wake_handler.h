#pragma once
// What happens when a push wakes the application in the background: the core is started inside
// the background context, the waiting messages are pulled through a short-lived fetch node, the
// conversation's recent lines are kept in the push inbox, and one notification per conversation
// (a direct conversation or a channel) is posted or replaced, with fallbacks when the core or the
// fetch is not available. Every step logs to the inbox's debug log and catches its own failures.
// The core calls arrive as hooks; the platforms behind `PushTransport`.

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "push_inbox.h"
#include "push_transport.h"

namespace tarvex {

// A message the fetch node pulled.
struct PushFetchedMessage {
    QString senderId;
    QString text;
    qint64 timestamp = 0;
    QString messageId;
    std::optional<QString> attachment;
    std::optional<QString> serverId;
    std::optional<QString> channelId;
};

struct PushSenderProfile {
    QString displayName;
    std::optional<QByteArray> avatar;
};

struct PushChannelInfo {
    QString serverName;
    QString channelName;
    QString notifyLevel;  // "all", "mentions" or "nothing"
};

// Each core hook throws with the core's text on a failure.
struct PushCoreHooks {
    // Prepares the data folder and gives its path.
    std::function<QString()> initDataDir;
    std::function<QCoro::Task<void>()> initCore;
    std::function<QCoro::Task<std::vector<PushFetchedMessage>>(const QString& target,
                                                               const std::optional<QString>& serverRoom)>
        startFetchNode;
    std::function<QCoro::Task<std::optional<PushSenderProfile>>(const QString& senderId)> getPushProfile;
    std::function<QCoro::Task<QString>(const QString& senderId)> identityFor;
    std::function<QCoro::Task<std::optional<PushChannelInfo>>(const QString& serverId,
                                                              const QString& channelId)>
        getPushChannelMeta;
    // Message tokens as plain shortcodes; the text unchanged when unset.
    std::function<QString(const QString&)> emoteTokensToShortcodes;
};

class PushWakeHandler : public QObject {
  public:
    // The process-wide handler: core calls through the bridge, the inbox in the documents folder
    // and the platform's transport (unavailable here).
    static PushWakeHandler& instance();
    // `transport` must outlive the handler.
    PushWakeHandler(PushCoreHooks hooks, PushTransport& transport, PushInbox inbox);

    // The background entry point, once per push message.
    QCoro::Task<void> firebaseBackgroundHandler(PushData message);

    // Opening a conversation: its lines leave the inbox and its notification is withdrawn.
    void dismissChannelNotification(const QString& serverId, const QString& channelId);
    void dismissPeerNotification(const QString& peerId);
    void clearNotificationLines(const QString& key) { _inbox.clearNotificationLines(key); }

    PushInbox& inbox() { return _inbox; }

  private:
    struct DmSender {
        QString name;
        std::optional<QByteArray> avatar;
        QString key;
    };
    using ChannelMessages = std::vector<std::pair<QString, std::vector<PushFetchedMessage>>>;
    using NameCache = QHash<QString, QString>;
    struct ChannelWake {
        QString sender, server, channel, serverName, channelName, level;
        bool mention = false;
        bool ready = false;
    };

    QCoro::Task<void> handle(PushData message);
    QCoro::Task<void> handleChannelWake(PushData message);
    QCoro::Task<bool> initCoreForBackground();
    QCoro::Task<DmSender> resolveDmPushProfile(QString sender);
    QCoro::Task<bool> fetchAndShowDmContent(QString sender, DmSender who);
    QCoro::Task<ChannelMessages> fetchChannelWakeMessages(QString sender, QString server);
    QCoro::Task<bool> postChannelWakeBanners(const ChannelMessages& byChannel, const ChannelWake& wake,
                                             NameCache& names);
    QCoro::Task<std::pair<QString, QString>> channelWakeBannerMeta(QString channel, const ChannelWake& wake);
    QCoro::Task<QString> channelWakeNameOf(QString senderId, NameCache& names);
    QCoro::Task<void> showChannelWakeFallback(const ChannelWake& wake, NameCache& names);

    void showNotification(const std::optional<QByteArray>& avatar, const QString& body, const QString& key,
                          const QString& title, const QStringList& lines = {}, bool silent = false);
    void showChannelNotification(const QString& body, const QString& channelId, const QString& serverId,
                                 const QString& title, const QStringList& lines = {}, bool silent = false);
    void showGenericNotification();
    PushNotification composed(const QString& body, const QStringList& lines, bool silent) const;
    QString shortcodes(const QString& text) const;
    void pushLog(const QString& message) { _inbox.pushLog(message); }

    PushCoreHooks _hooks;
    PushTransport& _transport;
    PushInbox _inbox;
    bool _coreReadyInBackground = false;
};

}  // namespace tarvex
