// Live messages take their place in the conversation's order (time, then message id), not the
// place of their arrival: members who get one millisecond's messages in different orders hold
// them alike, in direct conversations and channels, and an own message moves to the core's time.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "await_task.h"
#include "app/providers/app_state.h"
#include "messaging_core_fake.h"

namespace tarvex::testing {
namespace live_order_test {

namespace ev = wire::network_event;

struct Live {
    std::string id;
    std::int64_t ts;
};

// In their order: ids byte by byte within a millisecond (upper case before lower, a prefix before
// its extensions, a character of several bytes, and one above U+FFFF, after every ASCII one).
const std::vector<Live> kInOrder{{"z", 999},
                                 {"B", 1000},
                                 {"a", 1000},
                                 {"ab", 1000},
                                 {"\xEF\xBF\xBD", 1000} /* U+FFFD */,
                                 {"\xF0\x9F\x98\x80", 1000} /* U+1F600 */,
                                 {"0", 1001}};

QStringList idsOf(const std::vector<Live>& lives) {
    QStringList ids;
    for (const auto& l : lives) ids << QString::fromStdString(l.id);
    return ids;
}

template <typename Message>
QStringList idsOf(const std::vector<Message>& messages) {
    QStringList ids;
    for (const auto& m : messages) ids << QString(messageIdOf(m).value_or(QString()));
    return ids;
}

class LiveOrder : public ::testing::Test {
  protected:
    void SetUp() override {
        FakeCoreApi::install<MessagingCoreFake>();
        app.identityProvider().setPeerId("me");
    }
    EventStreamNotifier& hub() { return app.eventStreamProvider(); }
    void direct(const std::string& from, const Live& l) {
        hub().dispatch(ev::messageReceived(from, "hi", l.ts, l.id, std::string(), std::nullopt, std::nullopt,
                                           std::nullopt, false, false));
    }
    void channel(const std::string& channelId, const Live& l) {
        hub().dispatch(ev::channelMessageReceived("s1", channelId, "bob", "hi " + l.id, l.ts, l.id,
                                                  std::string(), std::nullopt, std::nullopt, std::nullopt,
                                                  false, false));
    }

    AppState app;
};

TEST_F(LiveOrder, OneMillisecondIsHeldInIdOrderHoweverItArrived) {
    std::vector<std::vector<Live>> arrivals{kInOrder, {kInOrder.rbegin(), kInOrder.rend()}};
    std::mt19937 draw(5);
    for (int i = 0; i < 4; ++i) {
        arrivals.push_back(kInOrder);
        std::shuffle(arrivals.back().begin(), arrivals.back().end(), draw);
    }
    for (std::size_t a = 0; a < arrivals.size(); ++a) {
        const std::string key = "c" + std::to_string(a);
        for (const auto& l : arrivals[a]) {
            direct(key, l);
            channel(key, l);
        }
        EXPECT_EQ(idsOf(app.chatProvider().state().messages(QString::fromStdString(key))), idsOf(kInOrder))
            << "arrival " << a;
        EXPECT_EQ(idsOf(app.channelChatProvider().state().messages(
                      ChannelChatNotifier::key("s1", QString::fromStdString(key)))),
                  idsOf(kInOrder))
            << "arrival " << a;
    }
}

TEST_F(LiveOrder, AnOwnMessageTakesThePlaceOfTheCoresTime) {
    direct("bob", {"m", 5000});
    const QString own = awaitTask(app.chatProvider().sendMessage("bob", "mine"));
    direct("bob", {"n", 6000});
    // Placed by this device's clock first, after both.
    EXPECT_EQ(idsOf(app.chatProvider().state().messages("bob")), (QStringList{"m", "n", own}));
    // The core's time shares a millisecond with "m", which the own id (hexadecimal) precedes.
    hub().dispatch(ev::messageSent("bob", own.toStdString(), std::int64_t(5000), std::string("sig"),
                                   std::string("key")));
    EXPECT_EQ(idsOf(app.chatProvider().state().messages("bob")), (QStringList{own, "m", "n"}));
}

}  // namespace live_order_test
}  // namespace tarvex::testing
