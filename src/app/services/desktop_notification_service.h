#pragma once
// Shows desktop notifications for incoming direct and channel messages, calls and friend requests,
// and turns a click, a button or an inline reply back into calls of the handlers the desktop
// shell installs. Whether to notify at all is decided before it is called. A conversation has one
// notification, replaced as messages come (it lists the newest few) and withdrawn once the
// conversation is read; a ringing call has one until it is answered, declined or ends.
// Initialisation happens once and is shared by every caller; a failed one is tried again by the
// next request.

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "notification_backend.h"
#include "report_sink.h"

namespace tarvex {

class DesktopNotificationService : public QObject {
    Q_OBJECT
  public:
    // Set by the desktop shell: a payload "channel:" + server id + ":" + channel id opens that
    // channel, any other payload is a peer id. Absent until the shell starts.
    static inline std::function<void(const QString& payload)> onNotificationTap;
    static inline std::function<void(const QString& peerId, const QString& text)> onNotificationReply;
    // A button of a notification: its payload and the button's key ("answer", "decline").
    static inline std::function<void(const QString& payload, const QString& action)> onNotificationAction;

    // The lines a conversation's notification lists, newest last.
    static constexpr int kMaxLines = 5;

    static DesktopNotificationService& instance();
    // `tempFolder` receives the brand icon and the senders' pictures (default: the user's private
    // runtime folder, never the shared temporary folder).
    DesktopNotificationService(std::unique_ptr<NotificationBackend> backend, ReportSink log = &notifLog,
                               QString tempFolder = {}, QString brandIconSource = {});

    // Turns message tokens into plain shortcodes; wired by main to the markup area's conversion.
    void setBodyTransform(std::function<QString(const QString&)> transform) {
        _bodyTransform = std::move(transform);
    }

    QCoro::Task<bool> init();
    QCoro::Task<void> showDm(QByteArray avatar, QString text, QString peerId, QString title);
    QCoro::Task<void> showChannel(QByteArray avatar, QString text, QString channelId, QString serverId,
                                  QString title);
    // Takes a conversation's notification away (it was read); `key` is `dmKey` or `channelKey`.
    void withdrawConversation(const QString& key);
    static QString dmKey(const QString& peerId) { return "dm:" + peerId; }
    static QString channelKey(const QString& serverId, const QString& channelId) {
        return "channel:" + serverId + ":" + channelId;
    }
    // The keys of the conversations whose notification is up.
    QStringList shownConversations() const { return _lines.keys(); }

    // A ringing call: critical, with "Answer" and "Decline"; its payload is "call:" + call id.
    QCoro::Task<void> showIncomingCall(QByteArray avatar, QString callId, QString peerId, QString title,
                                       QString body);
    void withdrawCall(const QString& callId);
    // A call that rang unanswered; a click opens the caller's conversation.
    QCoro::Task<void> showMissedCall(QByteArray avatar, QString peerId, QString title, QString body);
    // A friend request from `peerId`; its payload is "friends:" + the peer.
    QCoro::Task<void> showFriendRequest(QByteArray avatar, QString peerId, QString title, QString body);
    void withdrawFriendRequest(const QString& peerId);

    // What a click or reply carries back; routes it to the shell's handlers.
    static void onResponse(const QString& payload, const QMap<QString, QString>& inputs);
    static void notifLog(const QString& message);
    // The number in a conversation's avatar file name.
    static quint32 conversationKeyNumber(const QString& key);
    QString avatarPathFor(quint32 keyNumber) const;

  signals:
    void initFinished();

  private:
    QCoro::Task<void> runInit();
    QCoro::Task<void> postConversation(QByteArray avatar, QString line, QString key, QString payload,
                                       std::optional<QString> replyPeer, QString title);
    QCoro::Task<void> post(QByteArray avatar, NotificationRequest request);
    void withdraw(const QString& key);
    std::optional<QString> writeBrandIcon();
    void log(const QString& message) const {
        if (_log) _log(message);
    }

    std::unique_ptr<NotificationBackend> _backend;
    ReportSink _log;
    QString _tempFolder;
    QString _brandIconSource;
    std::function<QString(const QString&)> _bodyTransform;
    bool _ready = false;
    bool _initialising = false;
    // A session without a notification service says so once, not at every message's retry.
    bool _missingServiceSaid = false;
    std::optional<QString> _brandIconPath;
    qint64 _nextToastId = 0;
    // The lines each shown conversation's notification lists.
    QMap<QString, QStringList> _lines;
};

}  // namespace tarvex
