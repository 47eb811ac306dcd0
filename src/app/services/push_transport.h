#pragma once
// What push handling needs of the phone's push messaging and notification platforms. Only phones
// have them: on this platform `UnavailablePushTransport` says so, delivers no push and shows
// nothing.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace tarvex {

// A push message's data map; all values are texts.
using PushData = QHash<QString, QString>;

// One posted notification; a later one with the same id replaces it.
struct PushNotification {
    std::int32_t id = 0;
    QString title;
    QString body;
    QString payload;
    // Inbox style: the lines listed (the last three at most) and the summary under them; both
    // empty for a plain notification.
    QStringList inboxLines;
    QString inboxSummary;
    int number = 0;       // 0: none shown
    bool silent = false;  // low importance and priority when set, high otherwise
    QString groupKey;
    bool wholeGroupAlerts = false;  // else the group alerts through its children
    QByteArray largeIcon;
    QString threadId;

    bool operator==(const PushNotification&) const = default;
};

class PushTransport {
  public:
    virtual ~PushTransport() = default;

    virtual bool isAvailable() const = 0;
    virtual QString unavailableReason() const = 0;
    // The push platform's application object; throws when it cannot be set up.
    virtual void initPlatform() = 0;
    // Makes sure the notification platform is ready to show and cancel.
    virtual void initNotifications() = 0;
    virtual void show(const PushNotification& notification) = 0;
    virtual void cancel(std::int32_t id) = 0;
};

class UnavailablePushTransport final : public PushTransport {
  public:
    bool isAvailable() const override { return false; }
    QString unavailableReason() const override { return "push messaging is not available on this platform"; }
    void initPlatform() override {}
    void initNotifications() override {}
    void show(const PushNotification&) override {}
    void cancel(std::int32_t) override {}
};

}  // namespace tarvex
