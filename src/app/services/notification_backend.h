#pragma once
// The desktop's notification facility as the notification service needs it: initialise once, show
// one notification, and report a click or an inline reply back with the notification's payload.

#include <QMap>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace tarvex {

struct NotificationRequest {
    int id = 0;  // the application's own number, for the logs
    QString title;
    QString body;
    QString payload;
    std::optional<QString> avatarPath;
    // Set for direct messages: an inline reply box whose answer comes back as "reply:" + this peer.
    std::optional<QString> replyPeer;
};

// A click (payload) or a reply ("reply:" + peer, with the text under "replyText").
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
};

}  // namespace tarvex
