// A loaded page merged into a held conversation: the tree merge must give exactly the list that
// the plain merge (loaded + held ones whose id the page lacks, stably sorted in the conversation's
// order) gives.

#include <gtest/gtest.h>

#include <random>

#include "app/providers/chat/conversation_map.h"

namespace tarvex {
namespace conversation_merge_test {

ChatMessage message(int id, std::int64_t ms, const QString& text) {
    ChatMessage m;
    if (id >= 0) m.messageId = QString::number(id);
    m.timestamp = QDateTime::fromMSecsSinceEpoch(ms);
    m.text = text;
    return m;
}

QStringList texts(const std::vector<ChatMessage>& list) {
    QStringList out;
    for (const auto& m : list) out << m.text;
    return out;
}

TEST(ConversationMerge, MatchesThePlainMergeOverRandomPagesAppendsAndEdits) {
    std::mt19937 draw(7);
    ConversationMap<ChatMessage> state;
    std::vector<ChatMessage> expected;
    int serial = 0;
    for (int step = 0; step < 400; ++step) {
        const int kind = int(draw() % 10);
        if (kind < 7) {
            // A page of ids from a small range, so pages overlap held messages; few distinct
            // times, so equal times are common; now and then a message without id.
            std::vector<ChatMessage> page;
            const int size = int(draw() % 30);
            for (int i = 0; i < size; ++i) {
                const int id = draw() % 25 == 0 ? -1 : int(draw() % 300);
                page.push_back(message(id, std::int64_t(draw() % 40), "load" + QString::number(serial++)));
            }
            expected = conversation::mergedWithLoaded(page, expected);
            state = state.with("bob", state.mergedWithLoaded("bob", page));
        } else if (kind < 9) {
            // A live message in its place, possibly before held ones, possibly without id (a
            // failure note).
            const int id = draw() % 5 == 0 ? -1 : 1000 + serial;
            auto m = message(id, std::int64_t(draw() % 40), "append" + QString::number(serial++));
            expected = conversation::inserted(expected, m);
            state = state.with("bob", conversation::inserted(state.messages("bob"), m));
        } else if (!expected.empty()) {
            // A change in place of one message's time, which can unsort a long loaded list.
            const std::size_t at = draw() % expected.size();
            expected[at].timestamp = QDateTime::fromMSecsSinceEpoch(std::int64_t(draw() % 40));
            auto changed = state.messages("bob");
            changed[at].timestamp = expected[at].timestamp;
            state = state.with("bob", std::move(changed));
        }
        ASSERT_EQ(state.shared("bob") ? state.shared("bob")->size() : 0u, expected.size()) << "step " << step;
        ASSERT_EQ(texts(state.messages("bob")), texts(expected)) << "step " << step;
    }
}

TEST(ConversationMerge, AnEarlierValueKeepsItsMessagesAfterLaterMerges) {
    ConversationMap<ChatMessage> state;
    state = state.with("bob", state.mergedWithLoaded("bob", {message(1, 10, "a"), message(2, 20, "b")}));
    const auto earlier = state;
    state = state.with("bob", state.mergedWithLoaded("bob", {message(0, 5, "z"), message(2, 20, "b2")}));
    state = state.with("bob", state.mergedWithLoaded("bob", {message(3, 1, "y")}));
    EXPECT_EQ(texts(earlier.messages("bob")), QStringList({"a", "b"}));
    EXPECT_EQ(texts(state.messages("bob")), QStringList({"y", "z", "a", "b2"}));
    // Merging again into the earlier value still sees its own messages.
    const auto fork = earlier.mergedWithLoaded("bob", {message(1, 10, "a2")});
    EXPECT_EQ(texts(fork->messages()), QStringList({"a2", "b"}));
}

}  // namespace conversation_merge_test
}  // namespace tarvex
