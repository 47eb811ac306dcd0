#pragma once
// Asks the core to deliver a server's channels live while the user looks at them. The request is
// retried every two seconds, fifteen attempts at most; a newer request for the same server ends the
// older one's retries at its next attempt, so only the latest channel list is pursued.

#include <qcoro/qcorotask.h>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

namespace tarvex {

class ChannelTopicSubscriber : public QObject {
  public:
    static constexpr int kMaxAttempts = 15;
    static constexpr int kRetryDelayMs = 2000;

    // Throws when the core refuses or is not initialised yet; both count as a failed attempt.
    using SubscribeCall =
        std::function<QCoro::Task<void>(const QString& serverId, const QStringList& channelIds)>;
    // Completes after `ms` milliseconds.
    using Delay = std::function<QCoro::Task<void>(int ms)>;

    // The process-wide subscriber, calling the core's `subscribeChannels`.
    static ChannelTopicSubscriber& instance();
    explicit ChannelTopicSubscriber(SubscribeCall subscribe, Delay delay = {});

    // Starts a new request for the server; callers do not wait for it.
    void subscribeChannelTopics(const QStringList& channelIds, const QString& serverId);

  private:
    QCoro::Task<void> subscribeWithRetry(QString serverId, QStringList channelIds, int n);

    SubscribeCall _subscribe;
    Delay _delay;
    QHash<QString, int> _subscribeSeq;  // server id -> number of its latest request
};

}  // namespace tarvex
