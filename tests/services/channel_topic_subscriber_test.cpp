/*
 * Checks the retrying of channel subscriptions without real waiting. The rig hands the subscriber
 * two coroutines: one records each attempt and throws while failures remain, the other records the
 * length of the pause and suspends until timePassed is emitted. letTimePass emits it and delivers
 * the queued resumptions, so a test advances one retry at a time and then counts attempts and
 * pauses.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <stdexcept>

#include "app/services/channel_topic_subscriber.h"
#include "qstring_printer.h"

#include <qcoro/qcorosignal.h>

namespace tarvex {
namespace channel_topic_subscriber_test {

// Every pause waits until the test lets time pass; the core answers from a script.
class SubscriptionRig : public QObject {
    Q_OBJECT
  public:
    struct Attempt {
        QString serverId;
        QStringList channelIds;
    };
    QList<Attempt> attempts;
    QList<int> pauses;
    int failuresLeft = 1000;

    ChannelTopicSubscriber subscriber{
        [this](const QString& serverId, const QStringList& channelIds) -> QCoro::Task<void> {
            attempts.append({serverId, channelIds});
            // The decrement comes after the comparison: starting from 2, the first two attempts
            // throw and the third succeeds.
            if (failuresLeft-- > 0) throw std::runtime_error("the core is not initialised");
            co_return;
        },
        [this](int ms) -> QCoro::Task<void> {
            pauses.append(ms);
            co_await qCoro(this, &SubscriptionRig::timePassed);
        }};

    void letTimePass(int times = 1) {
        for (int i = 0; i < times; ++i) {
            emit timePassed();
            QCoreApplication::sendPostedEvents();  // the waiting pauses resume through queued calls
        }
    }

  signals:
    void timePassed();
};

TEST(ChannelTopicSubscriber, RetriesEveryTwoSecondsFifteenTimesAtMost) {
    SubscriptionRig rig;
    rig.subscriber.subscribeChannelTopics({"general", "memes"}, "s1");
    ASSERT_EQ(rig.attempts.size(), 1);
    EXPECT_EQ(rig.attempts[0].channelIds, (QStringList{"general", "memes"}));
    rig.letTimePass(30);
    EXPECT_EQ(rig.attempts.size(), ChannelTopicSubscriber::kMaxAttempts);
    // No pause follows the last failed attempt, hence one pause fewer than attempts.
    EXPECT_EQ(rig.pauses, QList<int>(ChannelTopicSubscriber::kMaxAttempts - 1, 2000));
}

TEST(ChannelTopicSubscriber, SuccessEndsTheRetries) {
    SubscriptionRig rig;
    rig.failuresLeft = 2;
    rig.subscriber.subscribeChannelTopics({"general"}, "s1");
    rig.letTimePass(10);
    EXPECT_EQ(rig.attempts.size(), 3);
    EXPECT_EQ(rig.pauses.size(), 2);
}

TEST(ChannelTopicSubscriber, ANewerRequestForTheServerEndsTheOlderOnesRetries) {
    SubscriptionRig rig;
    rig.subscriber.subscribeChannelTopics({"old"}, "s1");
    rig.subscriber.subscribeChannelTopics({"other"}, "s2");
    rig.subscriber.subscribeChannelTopics({"new"}, "s1");
    ASSERT_EQ(rig.attempts.size(), 3);
    // One step releases all three waiting pauses, but only two requests try again, so the count
    // goes from 3 to 5.
    rig.letTimePass();
    // The first request for s1 stops at its next attempt; s2 and the newer s1 go on.
    ASSERT_EQ(rig.attempts.size(), 5);
    QStringList retried;
    for (const auto& attempt : rig.attempts.mid(3)) retried << attempt.channelIds;
    retried.sort();
    EXPECT_EQ(retried, (QStringList{"new", "other"}));
    // Both surviving requests now succeed at their next attempt and stop, which makes 7 however
    // much time still passes.
    rig.failuresLeft = 0;
    rig.letTimePass(5);
    EXPECT_EQ(rig.attempts.size(), 7);
}

}  // namespace channel_topic_subscriber_test
}  // namespace tarvex

#include "channel_topic_subscriber_test.moc"
