/*
 * Builds notification requests for messages, calls and friend requests, hands them to a backend
 * and routes the user's responses to static handlers. The show methods all end in `post`, which
 * awaits the shared initialisation, writes the sender's picture to a file, numbers the request and
 * sends it. Conversations first pass through `postConversation`, which gathers recent lines in
 * `_lines` under the conversation's key. The same key later withdraws the notification, while the
 * separate payload comes back to `onResponse` and decides what a click does.
 */
#include "desktop_notification_service.h"

#include <utility>

#include "ui/chat/text/message_tokens.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <qcoro/qcorosignal.h>
#include <exception>

#include "app/detached_task.h"
#include "dbus_notification_backend.h"
#include "private_folder.h"
#include "tarvex/log_area.h"
#include "tarvex/program_files.h"

namespace tarvex {

namespace {

// A notification of one event (a call, a missed call, a friend request), replaced by the next
// one with the same key.
NotificationRequest eventRequest(QString title, QString body, QString payload, QString key,
                                 QString category) {
    // The id and the picture's path stay unset here; `post` fills them in.
    NotificationRequest request;
    request.title = std::move(title);
    request.body = std::move(body);
    request.payload = std::move(payload);
    request.key = std::move(key);
    request.category = std::move(category);
    return request;
}

}  // namespace

DesktopNotificationService& DesktopNotificationService::instance() {
    static DesktopNotificationService service(std::make_unique<DBusNotificationBackend>());
    // The comma expression makes the setter run once, as part of initialising a static, however
    // often `instance` is called.
    static const bool wired = (service.setBodyTransform(&emoteTokensToShortcodes), true);
    (void)wired;
    return service;
}

DesktopNotificationService::DesktopNotificationService(std::unique_ptr<NotificationBackend> backend,
                                                       ReportSink log, QString tempFolder,
                                                       QString brandIconSource)
    : _backend(std::move(backend)),
      _log(std::move(log)),
      _tempFolder(tempFolder.isEmpty() ? privateRuntimeFolder() : std::move(tempFolder)),
      _brandIconSource(brandIconSource.isEmpty()
                           ? program_files::assetPath(QStringLiteral("tarvex_logo_rounded.png"))
                           : std::move(brandIconSource)) {}

void DesktopNotificationService::notifLog(const QString& message) {
    sendToCoreLog(logs::notif() + message);
}

quint32 DesktopNotificationService::conversationKeyNumber(const QString& key) {
    // A digest and not `qHash`, whose seed can differ between runs: the same key gives the same
    // file name each time. The first four bytes are read with the highest first and the top bit is
    // cleared, so bytes FF 00 00 01 give 0x7F000001.
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256);
    const auto* bytes = reinterpret_cast<const unsigned char*>(digest.constData());
    return ((quint32(bytes[0]) << 24) | (quint32(bytes[1]) << 16) | (quint32(bytes[2]) << 8) | bytes[3]) &
           0x7FFFFFFFu;
}

QString DesktopNotificationService::avatarPathFor(quint32 keyNumber) const {
    // The name holds only the number, so no character of a peer or channel id reaches the file
    // system. A conversation's next picture overwrites its last.
    return _tempFolder + "/tarvex_notif_" + QString::number(keyNumber) + ".png";
}

QCoro::Task<bool> DesktopNotificationService::init() {
    if (_ready) co_return true;
    // A caller that arrives during an attempt waits for its end and shares its result, rather than
    // initialising the backend twice.
    if (_initialising) {
        co_await qCoro(this, &DesktopNotificationService::initFinished);
        co_return _ready;
    }
    _initialising = true;
    co_await runInit();
    // Lowered before the signal, so a resumed waiter that calls `init` again starts a new attempt
    // instead of waiting for a signal that has already been sent.
    _initialising = false;
    emit initFinished();
    co_return _ready;
}

QCoro::Task<void> DesktopNotificationService::runInit() {
    try {
        // The icon is optional: without one the backend is initialised with an empty path value
        // and notifications still work.
        _brandIconPath = writeBrandIcon();
        co_await _backend->initialise(_brandIconPath, &DesktopNotificationService::onResponse);
        // Set only after the backend has initialised without throwing; nothing here sets it back
        // to false.
        _ready = true;
        _missingServiceSaid = false;
        log("backend ready (" + _backend->name() + ", brandIcon=" + (_brandIconPath ? "true" : "false") +
            ")");
    } catch (const std::exception& e) {
        // Each message tries again (a notification server may start later), silently after the first.
        if (!std::exchange(_missingServiceSaid, true))
            log("no notification service, messages raise no desktop notification until one appears: " +
                QString::fromUtf8(e.what()));
    }
}

std::optional<QString> DesktopNotificationService::writeBrandIcon() {
    QFile source(_brandIconSource);
    // The packaged file beside the executable, else the copy built into the program.
    if (!source.open(QIODevice::ReadOnly)) source.setFileName(":/tarvex/assets/tarvex_logo_rounded.png");
    // Reached with the file open, or closed with the built-in copy's name set; only the second
    // case needs another `open`.
    if (!source.isOpen() && !source.open(QIODevice::ReadOnly)) {
        logs::app.warning() << "brand icon write failed: " + source.errorString();
        return std::nullopt;
    }
    if (_tempFolder.isEmpty()) {
        logs::app.warning() << "brand icon write failed: no private folder";
        return std::nullopt;
    }
    const QString path = _tempFolder + "/tarvex_brand_icon.png";
    QFile target(path);
    // Flushed so that the content has left Qt's buffer before the path is handed out for others to
    // read.
    if (!target.open(QIODevice::WriteOnly) || target.write(source.readAll()) < 0 || !target.flush()) {
        logs::app.warning() << "brand icon write failed: " + target.errorString();
        return std::nullopt;
    }
    return path;
}

QCoro::Task<void> DesktopNotificationService::showDm(QByteArray avatar, QString text, QString peerId,
                                                     QString title) {
    const QString line = _bodyTransform ? _bodyTransform(text) : text;
    // The payload is the bare peer id, which `onResponse` passes on as a tap, while the key
    // carries the "dm:" prefix. The peer is given again as the one a reply goes to.
    co_await postConversation(avatar, line, dmKey(peerId), peerId, peerId, title);
}

QCoro::Task<void> DesktopNotificationService::showChannel(QByteArray avatar, QString text, QString channelId,
                                                          QString serverId, QString title) {
    const QString line = _bodyTransform ? _bodyTransform(text) : text;
    const QString key = channelKey(serverId, channelId);
    // A channel's key is also its payload, and with no reply peer the request offers no inline
    // reply.
    co_await postConversation(avatar, line, key, key, std::nullopt, title);
}

QCoro::Task<void> DesktopNotificationService::postConversation(QByteArray avatar, QString line, QString key,
                                                               QString payload,
                                                               std::optional<QString> replyPeer,
                                                               QString title) {
    // Awaited before the line is stored, so messages that arrive without a notification service
    // are not listed or counted later.
    co_await init();
    if (!_ready) co_return;  // said once by the initialisation
    // This reference into the map is used up before the next co_await, since other coroutines may
    // change the map while this one is suspended.
    QStringList& lines = _lines[key];
    lines << line;
    // A sixth message makes 6 lines, so 6 - 5 = 1 goes from the front. The title counts the lines
    // kept: the first message shows the plain title, the second adds "(2 new)", and the number
    // stops at 5.
    if (lines.size() > kMaxLines) lines.remove(0, lines.size() - kMaxLines);
    NotificationRequest request;
    request.title = lines.size() > 1 ? QStringLiteral("%1 (%2 new)").arg(title).arg(lines.size()) : title;
    request.body = lines.join('\n');
    request.payload = payload;
    request.replyPeer = replyPeer;
    request.key = key;
    co_await post(avatar, std::move(request));
}

void DesktopNotificationService::withdrawConversation(const QString& key) {
    // Nothing is sent for a conversation without stored lines. Removing them also makes the next
    // message start a fresh count.
    if (!_lines.remove(key)) return;
    withdraw(key);
}

QCoro::Task<void> DesktopNotificationService::showIncomingCall(QByteArray avatar, QString callId,
                                                               QString peerId, QString title, QString body) {
    NotificationRequest request =
        eventRequest(title, body, "call:" + callId, "call:" + callId, QStringLiteral("call.incoming"));
    request.urgency = NotificationUrgency::critical;
    // The first of each pair is the key that comes back as the "action" input in `onResponse`; the
    // second is the label.
    request.actions = {{"answer", "Answer"}, {"decline", "Decline"}};
    request.persistent = true;
    co_await post(avatar, std::move(request));
}

void DesktopNotificationService::withdrawCall(const QString& callId) {
    // Must match the key built in `showIncomingCall`, or the ringing notification would stay up.
    withdraw("call:" + callId);
}

QCoro::Task<void> DesktopNotificationService::showMissedCall(QByteArray avatar, QString peerId, QString title,
                                                             QString body) {
    // The payload is the bare peer id, so a tap is handled like one on a direct message. The
    // "missed:" key lets a second missed call from that peer replace the first without touching
    // the conversation's own notification.
    co_await post(avatar,
                  eventRequest(title, body, peerId, "missed:" + peerId, QStringLiteral("call.unanswered")));
}

QCoro::Task<void> DesktopNotificationService::showFriendRequest(QByteArray avatar, QString peerId,
                                                                QString title, QString body) {
    // The payload starts with "friends:" and the key with "friend:"; withdrawing goes by the key.
    co_await post(avatar,
                  eventRequest(title, body, "friends:" + peerId, "friend:" + peerId, QStringLiteral("im")));
}

void DesktopNotificationService::withdrawFriendRequest(const QString& peerId) {
    withdraw("friend:" + peerId);
}

void DesktopNotificationService::withdraw(const QString& key) {
    if (!_ready) return;  // nothing was shown
    // Not awaited, so callers need not be coroutines.
    startDetached(_backend->withdraw(key), logs::notif(u"withdrawing a notification failed: "));
}

QCoro::Task<void> DesktopNotificationService::post(QByteArray avatar, NotificationRequest request) {
    // Returns at once when `postConversation` has already initialised; calls and friend requests
    // depend on it here.
    co_await init();
    if (!_ready) co_return;  // said once by the initialisation
    std::optional<QString> avatarPath;
    const quint32 keyNumber = conversationKeyNumber(request.key.isEmpty() ? request.payload : request.key);
    if (!avatar.isEmpty() && !_tempFolder.isEmpty()) {
        QFile file(avatarPathFor(keyNumber));
        // The path is set only when the whole picture was written; otherwise the notification goes
        // out without one.
        if (file.open(QIODevice::WriteOnly) && file.write(avatar) == avatar.size() && file.flush()) {
            avatarPath = file.fileName();
        }
    }
    // The mask is 2^31 - 1, which keeps the id within a non-negative int: the first id is 0, and
    // after 2147483647 it starts again at 0.
    const int id = int(_nextToastId & 2147483647);
    ++_nextToastId;
    request.id = id;
    request.avatarPath = avatarPath;
    // A failed notification is logged and goes no further, so the awaiting show method ends
    // normally.
    try {
        co_await _backend->show(std::move(request));
        log("toast posted id=" + QString::number(id) + " avatar=" + (avatarPath ? "true" : "false"));
    } catch (const std::exception& e) {
        const QString error = QString::fromUtf8(e.what());
        logs::app.warning() << "toast failed: " + error;
        log("toast FAILED id=" + QString::number(id) + ": " + error);
    }
}

void DesktopNotificationService::onResponse(const QString& payload, const QMap<QString, QString>& inputs) {
    // Looked at first, because a button arrives with the same payload as a click: "call:" with the
    // action "answer" must not be taken for a tap. It returns even when no handler is installed.
    if (const auto action = inputs.constFind("action"); action != inputs.constEnd()) {
        if (!payload.isEmpty() && onNotificationAction) onNotificationAction(payload, *action);
        return;
    }
    if (payload.startsWith("reply:")) {
        // The prefix "reply:" has 6 characters, so "reply:abc" gives the peer "abc". A reply of
        // nothing but spaces is dropped.
        const QString peer = payload.mid(6);
        const QString text = inputs.value("replyText").trimmed();
        if (!peer.isEmpty() && !text.isEmpty() && onNotificationReply) onNotificationReply(peer, text);
        return;
    }
    // All other payloads arrive here unchanged, prefixes such as "channel:" or "friends:"
    // included, and the handler tells them apart.
    if (!payload.isEmpty() && onNotificationTap) onNotificationTap(payload);
}

}  // namespace tarvex

#include "moc_desktop_notification_service.cpp"
