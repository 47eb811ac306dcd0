#pragma once
// Shows desktop notifications for incoming direct and channel messages and turns a click or an
// inline reply back into calls of the two handlers the desktop shell installs. Whether to notify
// at all is decided before it is called. Initialisation happens once and is shared by every
// caller; a failed one is tried again by the next request.

#include <QByteArray>
#include <QObject>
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
    QCoro::Task<void> post(QByteArray avatar, QString body, QString payload, std::optional<QString> replyPeer,
                           quint32 keyNumber, QString title);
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
};

}  // namespace tarvex
