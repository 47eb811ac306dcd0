#include "dbus_notification_backend.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QUrl>
#include <qcoro/qcorodbus.h>
#include <stdexcept>

namespace tarvex {

namespace {

constexpr const char* kInterface = "org.freedesktop.Notifications";

}  // namespace

DBusNotificationBackend::DBusNotificationBackend(QDBusConnection connection)
    : _connection(std::move(connection)) {}

QCoro::Task<void> DBusNotificationBackend::initialise(const std::optional<QString>& iconPath,
                                                      NotificationActivation onActivated) {
    _iconPath = iconPath;
    _onActivated = std::move(onActivated);
    if (!_connection.isConnected()) throw std::runtime_error("no D-Bus session bus");
    if (!_signalsConnected) {
        _connection.connect(kService, kPath, kInterface, "ActionInvoked", this,
                            SLOT(onActionInvoked(uint, QString)));
        _connection.connect(kService, kPath, kInterface, "NotificationReplied", this,
                            SLOT(onReplied(uint, QString)));
        _connection.connect(kService, kPath, kInterface, "NotificationClosed", this,
                            SLOT(onClosed(uint, uint)));
        _signalsConnected = true;
    }
    const auto message = QDBusMessage::createMethodCall(kService, kPath, kInterface, "GetCapabilities");
    const QDBusPendingReply<QStringList> reply = co_await _connection.asyncCall(message);
    if (reply.isError()) throw std::runtime_error(reply.error().message().toStdString());
    _capabilities = reply.value();
}

QCoro::Task<void> DBusNotificationBackend::show(NotificationRequest request) {
    QStringList actions{"default", "Open"};
    QVariantMap hints{{"category", "im.received"}, {"desktop-entry", "tarvex-url-handler"}};
    if (request.avatarPath) hints.insert("image-path", QUrl::fromLocalFile(*request.avatarPath).toString());
    const bool reply = request.replyPeer && _capabilities.contains("inline-reply");
    if (reply) {
        actions << "inline-reply"
                << "Send";
        hints.insert("x-kde-reply-placeholder-text", QString("Reply…"));
    }
    const bool markup = _capabilities.contains("body-markup");
    const QString icon = request.avatarPath.value_or(_iconPath.value_or(QString()));
    auto message = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Notify");
    message << QString("Tarvex") << uint(0) << icon << request.title
            << (markup ? request.body.toHtmlEscaped() : request.body) << actions << hints << int(-1);
    const QDBusPendingReply<uint> answer = co_await _connection.asyncCall(message);
    if (answer.isError()) throw std::runtime_error(answer.error().message().toStdString());
    _posted.insert(answer.value(), Posted{request.payload, reply ? request.replyPeer : std::nullopt});
}

void DBusNotificationBackend::onActionInvoked(uint id, const QString& actionKey) {
    const auto it = _posted.constFind(id);
    if (it == _posted.constEnd() || !_onActivated) return;
    if (actionKey == "default") _onActivated(it->payload, {});
}

void DBusNotificationBackend::onReplied(uint id, const QString& text) {
    const auto it = _posted.constFind(id);
    if (it == _posted.constEnd() || !it->replyPeer || !_onActivated) return;
    _onActivated("reply:" + *it->replyPeer, {{"replyText", text}});
}

void DBusNotificationBackend::onClosed(uint id, uint) {
    _posted.remove(id);
}

}  // namespace tarvex

#include "moc_dbus_notification_backend.cpp"
