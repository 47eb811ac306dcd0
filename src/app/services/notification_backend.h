#pragma once
// The desktop's notification facility as the notification service needs it: initialise once, show
// one notification (replacing the one shown under the same key), withdraw one, and report a
// click, an action or an inline reply back with the notification's payload.

#include <QMap>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace tarvex {

enum class NotificationUrgency { low = 0, normal = 1, critical = 2 };

struct NotificationAction {
    QString key;
    QString label;
    bool operator==(const NotificationAction&) const = default;
};

struct NotificationRequest {
    int id = 0;  // the application's own number, for the logs
    QString title;
    QString body;
    QString payload;
    std::optional<QString> avatarPath;
    // Set for direct messages: an inline reply box whose answer comes back as "reply:" + this peer.
    std::optional<QString> replyPeer;
    // What the notification stands for (a conversation, a call, a friend request): a later
    // request with the same key replaces it on screen, and `withdraw` takes it away. Empty: a
    // notification of its own.
    QString key;
    QString category = QStringLiteral("im.received");
    NotificationUrgency urgency = NotificationUrgency::normal;
    // Buttons beside the click; an invoked one comes back with its key under "action".
    std::vector<NotificationAction> actions;
    // Stays until withdrawn or dismissed instead of expiring (a ringing call).
    bool persistent = false;
};

// A click (payload), a button (payload, with the button's key under "action") or a reply
// ("reply:" + peer, with the text under "replyText").
using NotificationActivation =
    std::function<void(const QString& payload, const QMap<QString, QString>& inputs)>;

class NotificationBackend {
  public:
    virtual ~NotificationBackend() = default;
    virtual QString name() const = 0;
    // Throws with the reason when the facility cannot be reached.
    virtual QCoro::Task<void> initialise(const std::optional<QString>& iconPath,
                                         NotificationActivation onActivated) = 0;
    // Throws with the reason when the notification could not be posted.
    virtual QCoro::Task<void> show(NotificationRequest request) = 0;
    // Takes the notification shown under `key` off the screen; nothing when there is none. A
    // request for the key still on its way is withdrawn as soon as it is shown.
    virtual QCoro::Task<void> withdraw(QString key) = 0;
};

}  // namespace tarvex
