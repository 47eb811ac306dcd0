#pragma once
// Freedesktop notifications over D-Bus (org.freedesktop.Notifications). A click arrives as the
// "default" action, a button as its own action key; a direct message offers an inline reply where
// the server announces the "inline-reply" capability. Message text is escaped for servers that
// read body markup, since it comes from other people. A request with a key replaces the
// notification shown under that key (replaces_id) and `withdraw` closes it (CloseNotification).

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
    // The installed launcher's name, which servers match notifications to the application by.
    static constexpr const char* kDesktopEntry = "chat.tarvex.Tarvex";

    explicit DBusNotificationBackend(QDBusConnection connection = QDBusConnection::sessionBus());

    QString name() const override { return "freedesktop"; }
    QCoro::Task<void> initialise(const std::optional<QString>& iconPath,
                                 NotificationActivation onActivated) override;
    QCoro::Task<void> show(NotificationRequest request) override;
    QCoro::Task<void> withdraw(QString key) override;
    // Whether a notification of `key` is on the screen, as far as the server said.
    bool shows(const QString& key) const { return _shownUnder.contains(key); }

  private slots:
    void onActionInvoked(uint id, const QString& actionKey);
    void onReplied(uint id, const QString& text);
    void onClosed(uint id, uint reason);

  private:
    struct Posted {
        QString payload;
        std::optional<QString> replyPeer;
        QString key;
        QStringList actionKeys;
    };
    void close(uint id);

    QDBusConnection _connection;
    QStringList _capabilities;
    std::optional<QString> _iconPath;
    NotificationActivation _onActivated;
    QHash<uint, Posted> _posted;       // by the server's id, until the server closes it
    QHash<QString, uint> _shownUnder;  // the server's id of each key's notification
    // Raised by each withdrawal of a key, so a request that was on its way is closed on arrival.
    QHash<QString, quint64> _withdrawals;
    bool _signalsConnected = false;
};

}  // namespace tarvex
