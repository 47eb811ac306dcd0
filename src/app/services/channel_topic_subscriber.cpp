/*
 * Numbers the requests per server and runs each as a detached retry loop that gives up once its
 * number is no longer the latest.
 */
#include "channel_topic_subscriber.h"

#include <qcoro/qcorotimer.h>
#include <QPointer>
#include <chrono>

namespace tarvex {

ChannelTopicSubscriber::ChannelTopicSubscriber(SubscribeCall subscribe, Delay delay)
    : _subscribe(std::move(subscribe)), _delay(delay ? std::move(delay) : [](int ms) {
          return QCoro::sleepFor(std::chrono::milliseconds(ms));
      }) {}

void ChannelTopicSubscriber::subscribeChannelTopics(const QStringList& channelIds, const QString& serverId) {
    const int n = _subscribeSeq.value(serverId, 0) + 1;
    _subscribeSeq.insert(serverId, n);
    subscribeWithRetry(serverId, channelIds, n);
}

// Takes its arguments by value, because the coroutine outlives the caller's references.
QCoro::Task<void> ChannelTopicSubscriber::subscribeWithRetry(QString serverId, QStringList channelIds,
                                                             int n) {
    QPointer<ChannelTopicSubscriber> self(this);
    for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
        // The object may be destroyed during a wait, so `self` is tested before a member is
        // touched. When request 2 arrives, the loop holding n = 1 ends here.
        if (!self || _subscribeSeq.value(serverId) != n) co_return;
        bool subscribed = false;
        try {
            QCoro::Task<void> call = _subscribe(serverId, channelIds);
            co_await std::move(call);
            subscribed = true;
        } catch (...) {
            // Retried below; after the last attempt the request ends without a message.
        }
        // Leaving before the pause makes 14 pauses for 15 attempts.
        if (subscribed || attempt == kMaxAttempts || !self) co_return;
        QCoro::Task<void> pause = _delay(kRetryDelayMs);
        co_await std::move(pause);
    }
}

}  // namespace tarvex
