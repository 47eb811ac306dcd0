#pragma once
// Connects the notification holder to the desktop. Toasts go to the desktop notification service
// with the sender's picture; the in-app cards are drawn by a `NotificationOverlay` over the shell's
// content; a click on a card or a toast opens its conversation, and an inline reply to a direct
// message's toast is sent as a direct message without raising the window. A conversation's toast is
// withdrawn once the conversation is read (its unread count went back to none). New incoming friend
// requests raise a toast, withdrawn when the request is answered; a ringing call's toast answers
// or declines the call. The window asks for attention (urgency) for messages and calls that
// arrive while it is not focused.

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>
#include <utility>

#include "app/providers/events/system_notification_notifier.h"

class QWidget;

namespace tarvex {

class AppState;
class DesktopNotificationService;
class NotificationOverlay;
class ShellBinding;

// Where a toast's payload leads: "channel:" + server id + ":" + channel id opens that channel (a
// server id holds no colon, a channel id may), any other non-empty payload is a peer id. A channel
// payload whose colon is missing, first or last leads nowhere.
// "call:" + call id is a ringing call; "friends:" + peer a friend request.
struct ToastTarget {
    std::optional<QString> peerId;
    std::optional<std::pair<QString, QString>> channel;  // server id, channel id
    std::optional<QString> callId;
    bool friendRequests = false;
    bool operator==(const ToastTarget&) const = default;
};
ToastTarget toastTarget(const QString& payload);

class NotificationRouting : public QObject {
    Q_OBJECT
  public:
    // The cards lie over `content`; `service` shows the toasts.
    NotificationRouting(AppState& state, ShellBinding& binding, QWidget* content,
                        DesktopNotificationService& service, QObject* parent = nullptr);
    ~NotificationRouting() override;

    NotificationOverlay* overlay() const { return _overlay; }

    // Installs the service's click and reply handlers (replacing any earlier ones) and starts its
    // initialisation; the last step of start-up.
    void registerDesktopHandlers();

    QCoro::Task<void> openFromToast(QString payload);
    void replyFromToast(const QString& peerId, const QString& text);
    // Opens a card's conversation; false when the way there failed.
    QCoro::Task<bool> openCard(NotificationCard card);
    // A call ringing while the window is not in front: a toast with the caller's picture,
    // "Answer" and "Decline"; its click brings the window with the ringing card.
    QCoro::Task<void> showIncomingCall(QString peerId, QString callId, QString callerName, QString text);
    void withdrawCall(const QString& callId);
    QCoro::Task<void> showMissedCall(QString peerId, QString callerName, QString text);
    // A button of a toast; "call:" payloads answer or decline the call when it still rings.
    void actOnToast(const QString& payload, const QString& action);
    // Flags the window for the user's attention when it is not the focused one.
    void askForAttention();

    // Opens the friend requests (set by the shell once its routes exist).
    std::function<void()> openFriendRequests;

  private:
    QWidget* window() const;
    void openDm(const QString& peerId);
    QCoro::Task<bool> openChannel(QString serverId, QString channelId);
    QCoro::Task<QByteArray> avatarFor(QString peerId);
    QCoro::Task<void> showDm(QString text, QString peerId, QString title);
    QCoro::Task<void> showChannel(QString body, QString channelId, QString serverId, QString title,
                                  QString senderId);
    QCoro::Task<void> showFriendRequest(QString peerId, QString name);
    // Withdraws the toasts of conversations read since they were raised.
    void onUnreadChanged();
    // Raises toasts for new incoming requests, withdraws those of answered ones.
    void onFriendsChanged();

    AppState& _state;
    ShellBinding& _binding;
    QPointer<QWidget> _content;
    DesktopNotificationService& _service;
    NotificationOverlay* _overlay;
    // Pictures by peer id, also the empty answer of a peer without one; kept for the process.
    QMap<QString, QByteArray> _avatars;
    // Conversations with a toast that were seen unread since: read again, the toast goes.
    QSet<QString> _unreadSeen;
    // The incoming requests of the last friends state; unset before the first load ended.
    std::optional<QSet<QString>> _incomingRequests;
};

}  // namespace tarvex
