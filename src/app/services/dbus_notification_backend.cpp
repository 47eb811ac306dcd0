/*
 * Posts notifications over the session bus and routes the user's clicks and replies back to one
 * activation handler. `initialise` has to finish before `show`, since the server's capabilities
 * decide the body format and the reply field. `_posted` maps a server id to what its signals need,
 * `_shownUnder` maps a key to the id now shown for it, and `_withdrawals` counts withdrawals so
 * that `show` notices one that happened during its wait. Signals with an id not in `_posted`, such
 * as those for other applications, are ignored.
 */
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
    // The flag is set before the capabilities are asked for, so a second `initialise` after a
    // failure there does not register the slots again.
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
    // The protocol wants key and label in turn, while `actionKeys` holds the keys alone for the
    // check in onActionInvoked. One extra action makes four entries here and two there.
    QStringList actions{"default", "Open"};
    QStringList actionKeys{"default"};
    for (const NotificationAction& action : request.actions) {
        actions << action.key << action.label;
        actionKeys << action.key;
    }
    // The urgency is wrapped as uchar because the notification specification demands a byte; a
    // plain int would travel as another D-Bus type.
    QVariantMap hints{{"category", request.category},
                      {"desktop-entry", QString::fromLatin1(kDesktopEntry)},
                      {"urgency", QVariant::fromValue(uchar(request.urgency))}};
    if (request.avatarPath) hints.insert("image-path", QUrl::fromLocalFile(*request.avatarPath).toString());
    if (request.persistent) hints.insert("resident", true);
    const bool reply = request.replyPeer && _capabilities.contains("inline-reply");
    // "inline-reply" is left out of `actionKeys` on purpose of routing: its text arrives through
    // onReplied, not onActionInvoked.
    if (reply) {
        actions << "inline-reply"
                << "Send";
        hints.insert("x-kde-reply-placeholder-text", QString("Reply…"));
    }
    // A server that reads markup needs the body escaped, or a "<" in a message would be parsed;
    // one that does not would show the escapes literally.
    const bool markup = _capabilities.contains("body-markup");
    const QString icon = request.avatarPath.value_or(_iconPath.value_or(QString()));
    // Zero asks the server for a new notification, another id for replacing that one in place.
    const uint replaces = request.key.isEmpty() ? 0 : _shownUnder.value(request.key, 0);
    const quint64 withdrawals = _withdrawals.value(request.key, 0);
    auto message = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Notify");
    // The last argument is the timeout: 0 never expires, -1 leaves it to the server.
    message << QString("Tarvex") << replaces << icon << request.title
            << (markup ? request.body.toHtmlEscaped() : request.body) << actions << hints
            << int(request.persistent ? 0 : -1);
    const QDBusPendingReply<uint> answer = co_await _connection.asyncCall(message);
    if (answer.isError()) throw std::runtime_error(answer.error().message().toStdString());
    const uint id = answer.value();
    // The server may answer with a new id instead of reusing the old one, whose record would then
    // be stale.
    if (replaces != 0 && replaces != id) _posted.remove(replaces);
    // During the wait `withdraw` could not know the new id and only raised the count. If it was 3
    // before the call and is 4 now, the notification is closed at once and never recorded.
    if (!request.key.isEmpty() && _withdrawals.value(request.key, 0) != withdrawals) {
        close(id);  // withdrawn while it was on its way
        co_return;
    }
    _posted.insert(
        id, Posted{request.payload, reply ? request.replyPeer : std::nullopt, request.key, actionKeys});
    if (!request.key.isEmpty()) _shownUnder.insert(request.key, id);
}

QCoro::Task<void> DBusNotificationBackend::withdraw(QString key) {
    if (key.isEmpty()) co_return;
    // Counted even when nothing is shown under the key, since a `show` may be waiting for its id.
    ++_withdrawals[key];
    const uint id = _shownUnder.take(key);
    if (id == 0) co_return;
    // The record goes first, so the server's closing signal finds nothing left to do.
    _posted.remove(id);
    close(id);
}

void DBusNotificationBackend::close(uint id) {
    const auto message = QDBusMessage::createMethodCall(kService, kPath, kInterface, "CloseNotification")
                         << id;
    _connection.asyncCall(message);  // a notification the server closed already is no error to act on
}

void DBusNotificationBackend::onActionInvoked(uint id, const QString& actionKey) {
    const auto it = _posted.constFind(id);
    if (it == _posted.constEnd() || !_onActivated || !it->actionKeys.contains(actionKey)) return;
    const QString payload = it->payload;  // the handler may withdraw the notification
    if (actionKey == "default")
        _onActivated(payload, {});
    else
        _onActivated(payload, {{"action", actionKey}});
}

void DBusNotificationBackend::onReplied(uint id, const QString& text) {
    const auto it = _posted.constFind(id);
    if (it == _posted.constEnd() || !it->replyPeer || !_onActivated) return;
    // Copied because the handler may withdraw the notification and so remove the record.
    const QString peer = *it->replyPeer;
    _onActivated("reply:" + peer, {{"replyText", text}});
}

void DBusNotificationBackend::onClosed(uint id, uint) {
    const auto it = _posted.constFind(id);
    if (it == _posted.constEnd()) return;
    // Two overlapping `show` calls with one key can leave ids 7 and 9 posted with the key on 9;
    // closing 7 must not remove the entry for 9.
    if (!it->key.isEmpty() && _shownUnder.value(it->key) == id) _shownUnder.remove(it->key);
    _posted.erase(it);
}

}  // namespace tarvex

#include "moc_dbus_notification_backend.cpp"
