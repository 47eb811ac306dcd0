#pragma once
// Freedesktop notifications over D-Bus (org.freedesktop.Notifications). A click arrives as the
// "default" action; a direct message offers an inline reply where the server announces the
// "inline-reply" capability. Message text is escaped for servers that read body markup, since it
// comes from other people.

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QStringList>

#include "notification_backend.h"

namespace tarvex {

class DBusNotificationBackend : public QObject, public NotificationBackend {
    Q_OBJECT
  public:
    static constexpr const char* kService = "org.freedesktop.Notifications";
    static constexpr const char* kPath = "/org/freedesktop/Notifications";

    explicit DBusNotificationBackend(QDBusConnection connection = QDBusConnection::sessionBus());

    QString name() const override { return "freedesktop"; }
    QCoro::Task<void> initialise(const std::optional<QString>& iconPath,
                                 NotificationActivation onActivated) override;
    QCoro::Task<void> show(NotificationRequest request) override;

  private slots:
    void onActionInvoked(uint id, const QString& actionKey);
    void onReplied(uint id, const QString& text);
    void onClosed(uint id, uint reason);

  private:
    struct Posted {
        QString payload;
        std::optional<QString> replyPeer;
    };

    QDBusConnection _connection;
    QStringList _capabilities;
    std::optional<QString> _iconPath;
    NotificationActivation _onActivated;
    QHash<uint, Posted> _posted;  // by the server's id, until the server closes it
    bool _signalsConnected = false;
};

}  // namespace tarvex
