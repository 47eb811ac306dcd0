/*
 * Runs MessageStore directly against a real SQLite file: paging, search, edits, unread counts,
 * deferred writes, profiles, friends, blocking and file records. Most cases share the fixture's
 * clear store, and some open a second store on the same file, or a sealed one, to see what reached
 * the disk. The order tests put direct and channel conversations behind the same set of closures,
 * so each check runs for both kinds against one expected list. The rule they keep is time first,
 * then messages without an id, then ids byte by byte.
 */
#include "store/message_store.h"
#include "store/sqlite_database.h"
#include "store/sqlite_statement.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <limits>
#include <random>

#include <QTemporaryDir>
#include <thread>

#include "core_failure.h"
#include "identity/secret_bytes.h"
#include "store_test_support.h"
#include "tarvex/message_order.h"

namespace tarvex::corelib {
namespace message_store_test {

using testing::channelMessage;
using testing::dm;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::textsOf;

class MessageStoreTest : public ::testing::Test {
  protected:
    std::filesystem::path file() const {
        return std::filesystem::path(_dir.path().toStdString()) / "messages.db";
    }

    // Must stay declared before the store. Members are built in this order and destroyed in
    // reverse, so the folder exists when the store opens and the store is closed before the folder
    // is deleted.
    QTemporaryDir _dir;
    MessageStore _store{file()};
};

TEST_F(MessageStoreTest, PagesTheNewestShownMessagesOldestFirst) {
    // Two messages share a timestamp: the one with the smaller message id counts as older.
    std::vector<wire::StoredMessage> messages{dm("p", "one", 100, "m1"), dm("p", "two", 200, "m2"),
                                              dm("p", "three", 200, "m3"), dm("p", "four", 300, "m4"),
                                              dm("q", "other peer", 400, "q1")};
    _store.insertDirectMessages(messages);
    // Hiding takes m4 out of the pages but keeps its row, which the archive and the counts below
    // still see.
    ASSERT_TRUE(_store.hideDirectMessage("p", "m4", 999));

    struct Case {
        std::uint32_t limit;
        std::vector<std::string> texts;
    };
    // With m4 hidden the newest shown message is "three", and a limit of 2 adds "two" in front of
    // it. A limit above the number held returns what there is, and 0 returns nothing.
    for (const auto& c :
         std::vector<Case>{{0, {}}, {1, {"three"}}, {2, {"two", "three"}}, {200, {"one", "two", "three"}}}) {
        EXPECT_EQ(textsOf(_store.loadMessages("p", c.limit)), c.texts) << "limit " << c.limit;
    }
    EXPECT_THAT(_store.loadMessages("nobody", 200), IsEmpty());

    // The archive sees everything, deleted messages with their time.
    const auto all = _store.loadAllDmMessages("p");
    EXPECT_EQ(textsOf(all), (std::vector<std::string>{"one", "two", "three", "four"}));
    EXPECT_EQ(all.back().hiddenAt, 999);
    // Counts include the hidden message: four for p, and five with the one from q.
    EXPECT_EQ(_store.countDmMessages("p"), 4u);
    EXPECT_EQ(_store.countAllDmMessages(), 5u);
    // The newest message decides: q has one at 400, p's last is at 300.
    EXPECT_THAT(_store.dmPeerIds(), ElementsAre("q", "p"));
}

TEST_F(MessageStoreTest, PagesBesideAMessageByItsPlaceOrByTimeOnceItIsGone) {
    std::vector<wire::StoredMessage> messages{dm("p", "one", 100, "m1"),   dm("p", "two", 200, "m2"),
                                              dm("p", "three", 200, "m3"), dm("p", "four", 300, "m4"),
                                              dm("p", "five", 400, "m5"),  dm("q", "other peer", 250, "q1")};
    _store.insertDirectMessages(messages);
    ASSERT_TRUE(_store.hideDirectMessage("p", "m4", 999));
    using Id = std::optional<std::string>;
    struct Case {
        // Names the message to page from. When it is absent or unknown, the time below places the
        // page instead.
        Id id;
        std::int64_t ts;
        std::uint32_t limit;
        // True pages towards newer messages, false towards older ones; the texts come back oldest
        // first either way.
        bool newer;
        std::vector<std::string> texts;
    };
    // In order p holds m1, m2, m3, m4 (hidden) and m5. The messages nearest to the place are
    // taken, so two before m5 are "two" and "three", not "one" and "two". The smallest possible
    // time without an id lies before everything, so paging forward from it starts at "one".
    const Case kCases[] = {
        {"m5", 400, 2, false, {"two", "three"}},  // the hidden one is skipped
        {"m3", 200, 10, false, {"one", "two"}},   // a shared time orders by message id
        {"m2", 200, 10, true, {"three", "five"}},
        {"m1", 100, 10, false, {}},
        {"gone", 250, 10, false, {"one", "two", "three"}},  // an unknown id: by its time and id
        {"gone", 200, 10, true, {"two", "three", "five"}},  // "gone" comes before "m2"
        {"a", 300, 10, true, {"five"}},                     // the hidden one is skipped
        {std::nullopt, std::numeric_limits<std::int64_t>::min(), 2, true, {"one", "two"}},
        {"m5", 400, 0, false, {}},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(textsOf(_store.loadMessagesBeside("p", c.id, c.ts, c.limit, c.newer)), c.texts)
            << c.id.value_or("-") << (c.newer ? " after" : " before");
    }
    const std::vector<wire::StoredChannelMessage> channel{
        channelMessage("s", "c", "a", 100, "c1"), channelMessage("s", "c", "b", 200, "c2"),
        channelMessage("s", "c", "c", 300, "c3"), channelMessage("s", "d", "x", 150, "d1")};
    _store.insertChannelMessages(channel);
    // d1 at 150 falls between a and b in time, but it belongs to another channel and must not
    // appear.
    EXPECT_EQ(textsOf(_store.loadChannelMessagesBeside("s", "c", "c3", 300, 10, false)),
              (std::vector<std::string>{"a", "b"}));
    // One message forward from c1 is its neighbour b, not the newest one, c.
    EXPECT_EQ(textsOf(_store.loadChannelMessagesBeside("s", "c", "c1", 100, 1, true)),
              (std::vector<std::string>{"b"}));
}

// --- The conversation order, alike for direct and channel conversations. ---

struct Line {
    // Holds what decides a message's place plus its text. Row ids and conversation names are left
    // out, so one expected list can serve both kinds.
    std::string text;
    std::int64_t ts = 0;
    // Absent for a message kept from before ids; such a line comes first within its millisecond.
    std::optional<std::string> id;
    // Compares all three members, so a right text with a wrong time or id still fails.
    bool operator==(const Line&) const = default;
};

// Fits both stored message types because each has text, timestamp and messageId. The order of the
// input is kept, since that order is what the callers check.
template <typename Message>
std::vector<Line> linesOf(const std::vector<Message>& messages) {
    std::vector<Line> out;
    for (const auto& m : messages)
        out.push_back(
            {m.text, m.timestamp, m.messageId ? std::optional<std::string>(*m.messageId) : std::nullopt});
    return out;
}

// One conversation's writes and reads, for either kind.
struct Reads {
    // Takes one line per call, so the rows arrive in exactly the sequence the test chooses.
    std::function<void(const Line&)> insert;
    std::function<std::vector<Line>()> all;
    std::function<std::vector<Line>(std::uint32_t)> newest;
    // Takes the id and time of a place, a limit, and whether to go towards newer messages.
    std::function<std::vector<Line>(const std::optional<std::string>&, std::int64_t, std::uint32_t, bool)>
        beside;
    // Takes a time and an id. An empty id stands after the message without an id and before every
    // real id of that millisecond.
    std::function<std::vector<Line>(std::int64_t, const std::string&, std::uint32_t)> after;
    std::function<std::uint32_t(std::int64_t, const std::string&)> countAfter;
    std::function<std::vector<Line>(const char*)> search;
    std::function<std::uint32_t(std::string_view)> unread;
    // The argument is the latest time a held message may have to count for the result.
    std::function<MessageStore::ResumePoint(std::int64_t)> resumePoint;
};

// The closures hold the store by reference and the peer by value: the store has to outlive the
// result, the name need not. They fill the members of Reads by position, so reordering that struct
// means reordering these lambdas.
Reads dmReads(MessageStore& store, std::string peer) {
    return {
        [&store, peer](const Line& l) {
            store.insertDirectMessages(std::vector{dm(peer, l.text, l.ts, l.id)});
        },
        [&store, peer] { return linesOf(store.loadAllDmMessages(peer)); },
        [&store, peer](std::uint32_t n) { return linesOf(store.loadMessages(peer, n)); },
        [&store, peer](const std::optional<std::string>& id, std::int64_t ts, std::uint32_t n, bool newer) {
            return linesOf(store.loadMessagesBeside(peer, id, ts, n, newer));
        },
        [&store, peer](std::int64_t ts, const std::string& id, std::uint32_t n) {
            return linesOf(store.loadDmMessagesAfter(peer, ts, id, n));
        },
        [&store, peer](std::int64_t ts, const std::string& id) {
            return store.countDmMessagesAfter(peer, ts, id);
        },
        [&store, peer](const char* query) { return linesOf(store.searchDmMessages(peer, query, 100)); },
        [&store, peer](std::string_view seen) { return store.countUnreadDm(peer, seen); },
        [&store, peer](std::int64_t notAfter) { return store.dmResumePoint(peer, notAfter); },
    };
}

// Offers the same operations, in the same positions, for a channel of one fixed server. Code
// written against Reads cannot tell the two kinds apart.
Reads channelReads(MessageStore& store, std::string channel) {
    const std::string server = "s";
    return {
        [&store, server, channel](const Line& l) {
            store.insertChannelMessages(std::vector{channelMessage(server, channel, l.text, l.ts, l.id)});
        },
        [&store, server, channel] { return linesOf(store.loadAllChannelMessages(server, channel)); },
        [&store, server, channel](std::uint32_t n) {
            return linesOf(store.loadChannelMessages(server, channel, n));
        },
        [&store, server, channel](const std::optional<std::string>& id, std::int64_t ts, std::uint32_t n,
                                  bool newer) {
            return linesOf(store.loadChannelMessagesBeside(server, channel, id, ts, n, newer));
        },
        [&store, server, channel](std::int64_t ts, const std::string& id, std::uint32_t n) {
            return linesOf(store.loadChannelMessagesAfter(server, channel, ts, id, n));
        },
        [&store, server, channel](std::int64_t ts, const std::string& id) {
            return store.countChannelMessagesAfter(server, channel, ts, id);
        },
        [&store, server, channel](const char* query) {
            return linesOf(store.searchChannelMessages(server, channel, query, 100));
        },
        [&store, server, channel](std::string_view seen) {
            // Channels count unread messages together with mentions. With no tokens given, only
            // the unread number matters, and that is the part comparable to a direct conversation.
            return store.countUnreadChannelWithMentions(server, channel, seen, {}).unreadCount;
        },
        [&store, server, channel](std::int64_t notAfter) {
            return store.channelResumePoint(server, channel, notAfter);
        },
    };
}

using ReadsOf = Reads (*)(MessageStore&, std::string);
// The order tests loop over this table; the name goes into the failure text to tell which kind
// broke.
const std::pair<const char*, ReadsOf> kKinds[] = {{"direct", dmReads}, {"channel", channelReads}};

// One millisecond's messages with their neighbours, in their order: a message kept from before
// ids first, then ids byte by byte (upper case before lower, a prefix before its extensions, a
// character of several bytes after every ASCII one).
const std::vector<Line> kOneMillisecond{
    {"word before", 99, "z"}, {"word without id", 100, std::nullopt},
    {"word B", 100, "B"},     {"word a", 100, "a"},
    {"word ab", 100, "ab"},   {"word \xC3\xA9", 100, "\xC3\xA9"},
    {"word after", 101, "0"},
};

// Applies the rule from tarvex/message_order.h to two lines, so the expected list is checked
// against that shared order and not against a copy of it.
bool placedBefore(const Line& a, const Line& b) {
    using Place = message_order::Place<std::string_view>;
    auto place = [](const Line& l) {
        // The views borrow the ids of a and b, which live as long as the comparison.
        return Place{l.ts, l.id ? std::optional<std::string_view>(*l.id) : std::nullopt};
    };
    return message_order::before(place(a), place(b));
}

// Pages of two through `next` (the page beside the edge reached so far, none at first) until
// one comes back short, joined in order: each page goes above what came (`down`) or below it.
std::vector<Line> walk(bool down, const std::function<std::vector<Line>(const std::optional<Line>&)>& next) {
    std::vector<Line> out;
    // Empty for the first call, which tells next to start from the outer end of the conversation.
    std::optional<Line> edge;
    for (;;) {
        const auto page = next(edge);
        // Each page is oldest first whichever way the walk goes, so walking down puts the whole
        // page in front. Seven lines arrive as 6-7, 4-5, 2-3 and 1, and end up as 1 to 7.
        out.insert(down ? out.begin() : out.end(), page.begin(), page.end());
        // A page below two means the end was reached. Seven lines end on a page of one; an even
        // number would take one more, empty page.
        if (page.size() < 2) return out;
        // The next page starts from the outermost line so far: the oldest when going down, the
        // newest when going up. The page has two lines here, so both ends exist.
        edge = down ? page.front() : page.back();
    }
}

TEST_F(MessageStoreTest, OneMillisecondReadsInIdOrderOnEveryPathHoweverItArrived) {
    // Checks the table first. If it were out of order, every comparison below would measure
    // against a wrong expectation.
    ASSERT_TRUE(std::is_sorted(kOneMillisecond.begin(), kOneMillisecond.end(), placedBefore));
    // The rows arrive in order, in reverse, and then in four shuffles, so neither row number nor
    // insertion order can pass for the right sequence.
    std::vector<std::vector<Line>> arrivals{kOneMillisecond,
                                            {kOneMillisecond.rbegin(), kOneMillisecond.rend()}};
    // The fixed seed repeats the same shuffles on each run, so a reported arrival number can be
    // tried again.
    std::mt19937 draw(11);
    for (int i = 0; i < 4; ++i) {
        arrivals.push_back(kOneMillisecond);
        std::shuffle(arrivals.back().begin(), arrivals.back().end(), draw);
    }
    const auto n = std::uint32_t(kOneMillisecond.size());
    for (const auto& [kind, readsOf] : kKinds) {
        for (std::size_t a = 0; a < arrivals.size(); ++a) {
            SCOPED_TRACE(std::string(kind) + " arrival " + std::to_string(a));
            // Each arrival has its own conversation, c0 to c5, in the one store. The same message
            // ids exist in the others, so a read that ignored the conversation would show up.
            const Reads c = readsOf(_store, "c" + std::to_string(a));
            for (const auto& line : arrivals[a]) c.insert(line);  // one row after the other

            EXPECT_EQ(c.all(), kOneMillisecond);
            // Limits 1 to 7 cut the page at each possible point, including between lines of the
            // same millisecond.
            for (std::uint32_t limit = 1; limit <= n; ++limit)
                EXPECT_EQ(c.newest(limit),
                          std::vector<Line>(kOneMillisecond.end() - limit, kOneMillisecond.end()));
            // Paging down from the newest, up from the oldest, and as a history sync hands it on.
            constexpr auto kEnd = std::numeric_limits<std::int64_t>::max();
            // With no id, the largest and smallest times stand beyond both ends, so the first page
            // misses nothing.
            constexpr auto kStart = std::numeric_limits<std::int64_t>::min();
            EXPECT_EQ(walk(true,
                           [&](const std::optional<Line>& edge) {
                               // The third page down begins with the line that has no id, so the
                               // next request is for time 100 without an id. It must return just
                               // "word before" and not the line itself again.
                               return edge ? c.beside(edge->id, edge->ts, 2, false)
                                           : c.beside(std::nullopt, kEnd, 2, false);
                           }),
                      kOneMillisecond);
            EXPECT_EQ(walk(false,
                           [&](const std::optional<Line>& edge) {
                               // The first page up ends on the line without an id. Going on from
                               // time 100 with no id must give "B" next, neither repeating that
                               // line nor skipping the rest of its millisecond.
                               return edge ? c.beside(edge->id, edge->ts, 2, true)
                                           : c.beside(std::nullopt, kStart, 2, true);
                           }),
                      kOneMillisecond);
            EXPECT_EQ(walk(false,
                           [&](const std::optional<Line>& edge) {
                               // This read takes a plain string, so a missing id becomes an empty
                               // one. After the first page it asks for (100, ""), which has to
                               // continue with "B".
                               return edge ? c.after(edge->ts, edge->id.value_or(""), 2) : c.after(0, "", 2);
                           }),
                      kOneMillisecond);
            // Time 0 lies before the earliest line at 99, so all seven are counted.
            EXPECT_EQ(c.countAfter(0, ""), n);
            // Each text contains "word", and search answers newest first, so the result is the
            // exact reverse of the reading order.
            EXPECT_EQ(c.search("word"), std::vector<Line>(kOneMillisecond.rbegin(), kOneMillisecond.rend()));
            // With line k seen, the lines behind it are unread: for "B" at k = 2 that is 7 - 1 - 2
            // = 4. The line without an id cannot be named as seen and is passed by.
            for (std::uint32_t k = 0; k < n; ++k) {
                if (const auto& id = kOneMillisecond[k].id) {
                    EXPECT_EQ(c.unread(*id), n - 1 - k) << *id;
                }
            }
        }
    }
}

TEST_F(MessageStoreTest, ASyncResumesFromTheStartOfTheNewestHeldMillisecond) {
    struct Case {
        const char* what;
        std::vector<Line> held;
        // Where the next request should start, as a time and an id, in the form that the after
        // read takes.
        MessageStore::ResumePoint point;
    };
    // Messages dated later than this do not move the resume point. Resuming from one dated ahead
    // would leave out everything sent between the real newest message and that date.
    const std::int64_t notAfter = 1000;
    // The expected id is empty in each case: a sync starts at the beginning of the newest held
    // millisecond, not behind the message held there. With nothing held, time 0 asks for the whole
    // history.
    const Case kCases[] = {
        {"nothing held", {}, {0, ""}},
        {"the newest", {{"x", 50, "x"}, {"b", 100, "b"}}, {100, ""}},
        {"one dated ahead is passed over", {{"b", 100, "b"}, {"ahead", notAfter + 1, "f"}}, {100, ""}},
        {"one without an id is passed over", {{"b", 100, "b"}, {"old", 150, std::nullopt}}, {100, ""}},
    };
    for (const auto& [kind, readsOf] : kKinds) {
        int serial = 0;
        for (const auto& c : kCases) {
            // A new conversation for each case keeps the messages of one from setting the resume
            // point of the next.
            const Reads asker = readsOf(_store, "case" + std::to_string(serial++));
            for (const auto& line : c.held) asker.insert(line);
            EXPECT_EQ(asker.resumePoint(notAfter), c.point) << kind << ": " << c.what;
        }

        // The member asked holds a message of the asker's newest millisecond with a smaller id.
        const std::vector<Line> history{{"a", 100, "a"}, {"b", 100, "b"}, {"c", 101, "c"}};
        const Reads member = readsOf(_store, "member");
        const Reads asker = readsOf(_store, "asker");
        for (const auto& line : history) member.insert(line);
        // The asker holds b alone. Its newest millisecond is 100, where the member also has a,
        // which sorts before b.
        asker.insert(history[1]);
        const auto point = asker.resumePoint(notAfter);
        // The point is (100, ""), so the page brings a, then b once more, then c. Receiving b
        // again is the price of not missing a.
        const auto page = member.after(point.afterTs, point.afterId, 200);
        EXPECT_EQ(page, history) << kind;
        // From the newest held message itself the smaller id would never come.
        EXPECT_EQ(member.after(100, "b", 200), std::vector<Line>{history[2]}) << kind;
        for (const auto& line : page) asker.insert(line);  // the held one is dropped
        EXPECT_EQ(asker.all(), history) << kind;
    }
}

TEST_F(MessageStoreTest, KeepsEveryFieldOfAMessage) {
    // Fills the optional members too, so a column forgotten in either the write or the read makes
    // the comparison fail.
    auto m = dm("p", "see https://example.org", 5, "m1", true);
    m.signature = "sig";
    m.publicKey = "pk";
    m.replyToMid = "m0";
    m.fileId = "f1";
    // Mixes set, empty and absent values, and each has to come back as it was given.
    m.linkPreview = wire::LinkPreviewRef{
        "https://example.org", "Example", "",           "example.org", "Ex",        std::nullopt, 640u, 480u,
        std::nullopt,          "head",    std::nullopt, std::nullopt,  std::nullopt};
    _store.insertDirectMessages(std::vector{m});
    const auto loaded = _store.loadMessages("p", 1);
    ASSERT_EQ(loaded.size(), 1u);
    auto expected = m;
    // The row id is given by the store on insertion, so it is taken from the loaded message before
    // everything else is compared as a whole.
    expected.id = loaded[0].id;
    EXPECT_EQ(loaded[0], expected);

    auto c = channelMessage("s", "c", "hello", 7, "c1");
    c.linkPreview = m.linkPreview;
    _store.insertChannelMessages(std::vector{c});
    const auto channel = _store.loadChannelMessages("s", "c", 200);
    ASSERT_EQ(channel.size(), 1u);
    c.id = channel[0].id;
    EXPECT_EQ(channel[0], c);
}

TEST_F(MessageStoreTest, AMessageDeliveredTwiceIsKeptOnce) {
    // The result has one number per message, in the order given: a row id for a new message, 0 for
    // one already held.
    const auto first = _store.insertDirectMessages(std::vector{dm("p", "hi", 1, "m1"), dm("p", "no id", 2)});
    // The repeat does not fail the batch; the two messages after it are still stored.
    const auto again = _store.insertDirectMessages(
        std::vector{dm("p", "hi", 1, "m1"), dm("p", "no id", 2), dm("q", "hi", 1, "m1")});
    EXPECT_NE(first[0], 0);
    EXPECT_EQ(again[0], 0);  // same conversation, same message id
    EXPECT_NE(again[1], 0);  // without an id nothing tells two messages apart
    EXPECT_NE(again[2], 0);  // another conversation
    // m1 once and the message without an id twice make three.
    EXPECT_EQ(_store.countDmMessages("p"), 3u);

    _store.insertChannelMessages(std::vector{channelMessage("s", "c", "x", 1, "c1")});
    _store.insertChannelMessages(
        std::vector{channelMessage("s", "c", "x", 1, "c1"), channelMessage("s", "d", "x", 1, "c1")});
    // The repeated c1 in channel c is dropped, while the same id in channel d is a message of its
    // own.
    EXPECT_EQ(_store.countChannelMessages("s", "c"), 1u);
    EXPECT_EQ(_store.countChannelMessages("s", "d"), 1u);
}

// A write whose sync is deferred is there at once, for readers and for a later opening, and is
// refused as a repeat like any other; syncing it (and syncing again with nothing new) succeeds, on
// the sealed store as on a clear one. The connection syncs its commits again afterwards.
TEST_F(MessageStoreTest, ADeferredWriteIsVisibleAtOnceAndSyncedOnRequest) {
    const auto sealedFile = std::filesystem::path(_dir.path().toStdString()) / "sealed.db";
    SecretBytes key(32);
    // Both openings of the sealed file use this same key; its contents play no other part here.
    std::fill(key.data(), key.data() + key.size(), std::uint8_t{7});
    {
        MessageStore sealed(sealedFile, key);
        // The clear store and the sealed one go through the same steps, so sealing must not change
        // how deferred writes behave.
        for (auto* store : {&_store, &sealed}) {
            EXPECT_NE(store->insertDirectMessages(std::vector{dm("p", "hi", 1, "m1")},
                                                  MessageStore::Sync::deferred)[0],
                      0);
            EXPECT_EQ(store->insertDirectMessages(std::vector{dm("p", "hi", 1, "m1")},
                                                  MessageStore::Sync::deferred)[0],
                      0);
            store->insertChannelMessages(std::vector{channelMessage("s", "c", "x", 1, "c1")},
                                         MessageStore::Sync::deferred);
            EXPECT_EQ(textsOf(store->loadMessages("p", 10)), std::vector<std::string>{"hi"});
            EXPECT_NO_THROW(store->syncDeferred());
            EXPECT_NO_THROW(store->syncDeferred());
            // Leaves the sync argument at its default after deferred writes; the reopened store
            // below has to find this message as well.
            store->insertDirectMessages(std::vector{dm("p", "synced", 2, "m2")});
        }
    }
    // The first sealed connection was closed with the scope above, so this reads what the file
    // holds.
    MessageStore reopened(sealedFile, key);
    EXPECT_EQ(textsOf(reopened.loadMessages("p", 10)), (std::vector<std::string>{"hi", "synced"}));
    EXPECT_EQ(reopened.countChannelMessages("s", "c"), 1u);
}

// Deferred writes share one commit until something else writes: one that fails is undone alone,
// a synced write in between commits what came before it, and closing the store commits the rest
// (a sync never asked for is not needed for a later opening to find them).
TEST_F(MessageStoreTest, DeferredWritesShareACommitAndAFailingOneIsUndoneAlone) {
    const auto sealedFile = std::filesystem::path(_dir.path().toStdString()) / "grouped.db";
    SecretBytes key(32);
    std::fill(key.data(), key.data() + key.size(), std::uint8_t{9});
    const auto deferred = MessageStore::Sync::deferred;
    {
        MessageStore store(sealedFile, key);
        store.insertDirectMessages(std::vector{dm("p", "first", 1, "m1")}, deferred);
        // The first message of this batch is valid, and the empty peer of the second makes the
        // call throw. "undone" must vanish with it, while "first", written earlier into the same
        // open commit, has to stay.
        EXPECT_THROW(store.insertDirectMessages(std::vector{dm("p", "undone", 2, "m2"), dm("", "no peer", 3)},
                                                deferred),
                     CoreFailure);
        // Writing on after the failure shows that the shared commit can still be used.
        store.insertChannelMessages(std::vector{channelMessage("s", "c", "x", 1, "c1")}, deferred);
        store.insertDirectMessages(std::vector{dm("p", "synced", 4, "m3")});
        // A write of another kind amid message writes; its effect must be readable at once.
        store.blockPeer("q", 5);
        EXPECT_TRUE(store.isBlockedPeer("q"));
        store.insertDirectMessages(std::vector{dm("p", "last", 6, "m4")}, deferred);
        // "undone" is missing, and the deferred "last" is visible before anything has committed
        // it.
        EXPECT_EQ(textsOf(store.loadMessages("p", 10)),
                  (std::vector<std::string>{"first", "synced", "last"}));
        store.unblockPeer("q");
        EXPECT_FALSE(store.isBlockedPeer("q"));
        // Nothing follows this write and syncDeferred is not called, so finding "after" below
        // depends on closing the store.
        store.insertDirectMessages(std::vector{dm("p", "after", 7, "m5")}, deferred);
    }
    MessageStore reopened(sealedFile, key);
    EXPECT_EQ(textsOf(reopened.loadMessages("p", 10)),
              (std::vector<std::string>{"first", "synced", "last", "after"}));
    EXPECT_EQ(reopened.countChannelMessages("s", "c"), 1u);
    EXPECT_FALSE(reopened.isBlockedPeer("q"));
}

TEST_F(MessageStoreTest, ABatchWithABadMessageStoresNothing) {
    // The valid message comes first, so a count of zero shows that rows already inserted are taken
    // back when a later one is refused.
    EXPECT_THROW(_store.insertDirectMessages(std::vector{dm("p", "fine", 1, "m1"), dm("", "no peer", 2)}),
                 CoreFailure);
    EXPECT_EQ(_store.countAllDmMessages(), 0u);
}

TEST_F(MessageStoreTest, EditsKeepAHistoryThatChainsTheSignatures) {
    auto original = dm("p", "v1", 1000, "m1");
    original.signature = "s1";
    original.publicKey = "k1";
    _store.insertDirectMessages(std::vector{original});

    // Each edit has to be newer than the last one accepted: 2000 beats the sending time 1000, and
    // 3000 beats 2000.
    EXPECT_TRUE(_store.editDirectMessage("p", {"m1", "v2", 2000, "s2", "k1"}));
    EXPECT_TRUE(_store.editDirectMessage("p", {"m1", "v3", 3000, "s3", "k1"}));
    // 2500 is later than the first edit but earlier than the second, so it is refused and leaves
    // neither text nor history behind.
    EXPECT_FALSE(
        _store.editDirectMessage("p", {"m1", "late", 2500, "sx", "k1"}));         // older than the last edit
    EXPECT_FALSE(_store.editDirectMessage("p", {"m1", "v3", 3000, "s3", "k1"}));  // delivered twice
    EXPECT_FALSE(_store.editDirectMessage("q", {"m1", "x", 4000, {}, {}}));       // other conversation
    EXPECT_FALSE(_store.editDirectMessage("p", {"nope", "x", 4000, {}, {}}));

    // Asking for m1 twice must not double its edits, and an unknown id adds nothing and raises no
    // error.
    const auto edits = _store.loadMessageEdits(std::vector<std::string>{"m1", "m1", "unknown"});
    ASSERT_EQ(edits.size(), 2u);
    // A record holds the new signature, key and time, followed by those they replaced. The first
    // looks back to the original, s1 at 1000; the second looks back to s2 at 2000, which the first
    // brought in. That is the chain.
    EXPECT_EQ(edits[0], (wire::StoredMessageEdit{"m1", "v1", "v2", 2000, "s2", "k1", "s1", "k1", 1000}));
    EXPECT_EQ(edits[1], (wire::StoredMessageEdit{"m1", "v2", "v3", 3000, "s3", "k1", "s2", "k1", 2000}));

    const auto message = _store.loadMessages("p", 1).at(0);
    // The message itself carries the latest text, time and signature; older ones are found in the
    // edit history alone.
    EXPECT_EQ(message.text, "v3");
    EXPECT_EQ(message.editedAt, 3000);
    EXPECT_EQ(message.signature, "s3");
    // Search follows the edit.
    EXPECT_THAT(textsOf(_store.searchDmMessages("p", "v3", 20)), ElementsAre("v3"));
    // The index must forget the replaced text, or search would return a message that no longer
    // contains the word.
    EXPECT_THAT(_store.searchDmMessages("p", "v1", 20), IsEmpty());

    _store.insertChannelMessages(std::vector{channelMessage("s", "c", "draft", 10, "c1")});
    EXPECT_TRUE(_store.editChannelMessage("s", "c", {"c1", "final", 20, {}, {}}));
    EXPECT_EQ(_store.loadAllChannelMessages("s", "c").at(0).text, "final");
}

TEST_F(MessageStoreTest, ReactionsAreSetsPerPeerAndEmoji) {
    _store.addReaction({"m1", "👍", "a", 30});
    _store.addReaction({"m1", "👍", "b", 10});
    // Message, emoji and peer together identify a reaction. The second time, 40, is ignored, and
    // 30 stays, as the expected list shows.
    _store.addReaction({"m1", "👍", "a", 40});  // again: still one
    _store.addReaction({"m2", ":party:", "a", 5});
    _store.addReaction({"m3", "x", "a", 5});
    _store.removeReaction("m3", "x", "a");

    const auto reactions = _store.loadReactions(std::vector<std::string>{"m1", "m2", "m3", "m1"});
    // Grouped by message, then by time: b at 10 precedes a at 30 although a was added first. m3 is
    // missing because its one reaction was removed, and m1 appears once although asked for twice.
    EXPECT_EQ(reactions, (std::vector<wire::StoredReaction>{
                             {"m1", "👍", "b", 10}, {"m1", "👍", "a", 30}, {"m2", ":party:", "a", 5}}));
    EXPECT_THAT(_store.loadReactions(std::vector<std::string>{"none"}), IsEmpty());
    EXPECT_THROW(_store.addReaction({"m1", "", "a", 1}), CoreFailure);
}

TEST_F(MessageStoreTest, CountsReceivedShownMessagesAfterTheSeenOne) {
    _store.insertDirectMessages(std::vector{dm("p", "a", 100, "m1"), dm("p", "mine", 200, "m2", true),
                                            dm("p", "b", 300, "m3"), dm("p", "c", 300, "m4"),
                                            dm("p", "deleted", 400, "m5"), dm("q", "elsewhere", 500, "q1")});
    _store.hideDirectMessage("p", "m5", 450);

    struct Case {
        std::optional<std::string_view> seen;
        std::uint32_t unread;
    };
    // The messages that can be unread are m1, m3 and m4; m2 is the user's own and m5 is hidden.
    // Either of those two can still mark the seen place: m2 leaves m3 and m4, and m5 leaves none.
    // An id not held in this conversation counts as nothing seen, which gives all three.
    for (const auto& c : std::vector<Case>{{std::nullopt, 3},
                                           {"m1", 2},
                                           {"m2", 2},
                                           {"m3", 1},  // same timestamp, smaller id than m4
                                           {"m4", 0},
                                           {"m5", 0},
                                           {"q1", 3},  // not in this conversation: nothing seen
                                           {"gone", 3}}) {
        EXPECT_EQ(_store.countUnreadDm("p", c.seen), c.unread) << (c.seen ? *c.seen : "absent");
    }
}

TEST_F(MessageStoreTest, CountsChannelMentionsAmongTheUnread) {
    _store.insertChannelMessages(std::vector{
        channelMessage("s", "c", "@Ada read this", 100, "c1"), channelMessage("s", "c", "hello", 200, "c2"),
        channelMessage("s", "c", "@everyone and @Ada", 300, "c3"),
        channelMessage("s", "c", "@Ada mine", 400, "c4", true),
        channelMessage("s", "c", "no mention", 500, "c5"), channelMessage("s", "other", "@Ada", 600, "o1")});
    // The empty token must match nothing. Looked for as a piece of text it would be found in every
    // message, and all four unread ones would count as mentions.
    const std::vector<std::string> tokens{"@everyone", "@Ada", ""};

    const auto all = _store.countUnreadChannelWithMentions("s", "c", std::nullopt, tokens);
    // c1, c2, c3 and c5 are unread; o1 belongs to another channel.
    EXPECT_EQ(all.unreadCount, 4u);
    EXPECT_EQ(all.mentionCount, 2u);  // c3 holds two tokens and counts once; own c4 is not unread
    const auto afterC1 = _store.countUnreadChannelWithMentions("s", "c", "c1", tokens);
    // Behind c1 are c2, c3 and c5, and of these just c3 holds a token.
    EXPECT_EQ(afterC1.unreadCount, 3u);
    EXPECT_EQ(afterC1.mentionCount, 1u);
    // c5 is the last message of its channel, so nothing is unread, whatever arrived later in the
    // other one.
    const auto noTokens = _store.countUnreadChannelWithMentions("s", "c", "c5", {});
    EXPECT_EQ(noTokens.unreadCount, 0u);
    EXPECT_EQ(noTokens.mentionCount, 0u);
}

TEST_F(MessageStoreTest, SearchMatchesWordsAndNeverObeysTheQuery) {
    _store.insertDirectMessages(std::vector{
        dm("p", "apple", 1, "m1"), dm("p", "banana", 2, "m2"), dm("p", "apple or banana", 3, "m3"),
        dm("p", "please drop table x now", 4, "m4"), dm("p", "Crème brûlée", 5, "m5"),
        dm("p", "text: apple pie", 6, "m6"), dm("q", "apple", 7, "q1"), dm("p", "deleted apple", 8, "m8")});
    _store.hideDirectMessage("p", "m8", 9);

    struct Case {
        const char* query;
        std::vector<std::string> texts;  // newest first
    };
    // Every piece of the query has to begin some word of the message, with case and accents
    // ignored. "a" OR b* looks for a, or and b, which "apple or banana" satisfies; apple NOT
    // banana needs a word starting with "not", which none has. A query with no letters in it finds
    // nothing, rather than everything.
    const std::vector<Case> cases{
        {"apple", {"text: apple pie", "apple or banana", "apple"}},
        {"APP", {"text: apple pie", "apple or banana", "apple"}},
        {"creme brulee", {"Crème brûlée"}},
        {"\"a\" OR b*", {"apple or banana"}},  // every piece is a word to find, OR included
        {"'); DROP TABLE x;--", {"please drop table x now"}},
        {"apple NOT banana", {}},
        {"text:apple", {"text: apple pie"}},
        {"NEAR(apple banana)", {}},
        {"^apple -banana", {"apple or banana"}},
        {"\"", {}},
        {"*", {}},
        {"(", {}},
        {"   ", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(textsOf(_store.searchDmMessages("p", c.query, 20)), c.texts) << c.query;
    EXPECT_EQ(_store.countAllDmMessages(), 8u);  // nothing was dropped

    // The limit keeps the newest match, as results run from newest to oldest.
    EXPECT_THAT(textsOf(_store.searchDmMessages("p", "apple", 1)), ElementsAre("text: apple pie"));
    EXPECT_THAT(_store.searchDmMessages("p", "apple", 0), IsEmpty());

    _store.insertChannelMessages(std::vector{channelMessage("s", "c", "lantern tonight", 1, "c1"),
                                             channelMessage("s", "d", "lantern", 2, "d1")});
    EXPECT_THAT(textsOf(_store.searchChannelMessages("s", "c", "lantern", 20)),
                ElementsAre("lantern tonight"));
    EXPECT_THAT(_store.searchChannelMessages("s", "c", "\"a\" OR b*", 20), IsEmpty());
}

TEST_F(MessageStoreTest, ProfilesReadLightAndImagesSeparately) {
    // ada has a three-byte avatar and a banner of zero bytes, while bob below has neither image,
    // so empty and absent can be told apart.
    wire::UserProfile ada{"ada",
                          "Ada",
                          "busy",
                          "about",
                          10,
                          wire::Bytes{1, 2, 3},
                          wire::Bytes(std::vector<std::uint8_t>{}),
                          "tw",
                          "{}",
                          "frame",
                          "anim",
                          "banim"};
    _store.saveProfile(ada);
    _store.saveProfile({"bob", "Bob", "", "", 5, std::nullopt, std::nullopt, "", "", "", "", ""});

    const auto light = _store.profileLight("ada");
    ASSERT_TRUE(light);
    EXPECT_EQ(light->displayName, "Ada");
    EXPECT_EQ(light->showcaseBoard, "{}");
    // The image members stay unset although both images are stored, so an absent avatar here does
    // not mean that the peer has none.
    EXPECT_FALSE(light->avatarBytes);
    EXPECT_FALSE(light->bannerBytes);
    EXPECT_EQ(_store.avatar("ada"), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(_store.banner("ada"), std::vector<std::uint8_t>{});  // empty stays empty, not absent
    EXPECT_FALSE(_store.avatar("bob"));
    // A peer without a profile gives the same answer as a profile without an avatar; avatar() does
    // not tell the two apart.
    EXPECT_FALSE(_store.avatar("nobody"));
    EXPECT_FALSE(_store.profileLight("nobody"));

    ada.displayName = "Ada L.";
    // Saving the same peer id again replaces the profile, so the list still has two entries.
    _store.saveProfile(ada);
    const auto all = _store.allProfilesLight();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].displayName, "Ada L.");
    EXPECT_EQ(all[1].peerId, "bob");
}

TEST_F(MessageStoreTest, FriendsAndBlockedPeers) {
    _store.saveFriend({"a", "pending", "incoming", 1, 1});
    _store.saveFriend({"b", "accepted", "outgoing", 2, 2});
    _store.saveFriend({"a", "accepted", "incoming", 99, 3});  // accepting keeps when it began
    // For a the start time 1 remains from the first save, while the status and the later time 3
    // come from the second.
    EXPECT_EQ(_store.loadFriends(std::nullopt),
              (std::vector<wire::FriendFfi>{{"a", "accepted", "incoming", 1, 3},
                                            {"b", "accepted", "outgoing", 2, 2}}));
    _store.saveFriend({"c", "pending", "outgoing", 4, 4});
    EXPECT_EQ(_store.loadFriends("pending").size(), 1u);
    _store.removeFriend("c");
    EXPECT_THAT(_store.loadFriends("pending"), IsEmpty());

    _store.blockPeer("x", 20);
    _store.blockPeer("y", 10);
    _store.blockPeer("x", 30);
    // Ordered by the time of blocking, so y at 10 precedes x although x was blocked first, and the
    // second block of x adds no entry.
    EXPECT_THAT(_store.blockedPeers(), ElementsAre("y", "x"));
    _store.unblockPeer("y");
    // Unblocking a peer that was never blocked does nothing and raises no error.
    _store.unblockPeer("never-blocked");
    EXPECT_THAT(_store.blockedPeers(), ElementsAre("x"));
    EXPECT_THROW(_store.blockPeer("", 1), CoreFailure);
}

TEST_F(MessageStoreTest, EverythingSurvivesReopening) {
    _store.insertDirectMessages(std::vector{dm("p", "kept", 1, "m1")});
    _store.addReaction({"m1", "👍", "a", 1});
    _store.blockPeer("x", 1);
    {
        // The fixture's store is still open, so this second connection sees only what has been
        // committed. Each write above therefore has to be committed by the time its call returns.
        MessageStore reopened(file());
        EXPECT_THAT(textsOf(reopened.loadAllDmMessages("p")), ElementsAre("kept"));
        EXPECT_EQ(reopened.loadReactions(std::vector<std::string>{"m1"}).size(), 1u);
        EXPECT_THAT(reopened.blockedPeers(), ElementsAre("x"));
        EXPECT_THAT(textsOf(reopened.searchDmMessages("p", "kept", 20)), ElementsAre("kept"));
    }
}

TEST_F(MessageStoreTest, WorkerThreadsShareOneStore) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 100;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop changes t while earlier threads
        // are still running.
        threads.emplace_back([this, t] {
            for (int i = 0; i < kPerThread; ++i) {
                // Ids such as "2-17" are unique across the threads, so no insert is dropped as a
                // repeat and the final count is exact.
                const auto id = std::to_string(t) + "-" + std::to_string(i);
                // Each thread writes to its own conversation, but all of them search p0, so reads
                // and writes of different threads meet on the same rows.
                _store.insertDirectMessages(std::vector{dm("p" + std::to_string(t), "word " + id, i, id)});
                (void)_store.loadMessages("p" + std::to_string(t), 50);
                (void)_store.searchDmMessages("p0", "word", 20);
            }
        });
    }
    // Every thread has to finish before the count, which must then be 4 times 100, or 400.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(_store.countAllDmMessages(), static_cast<std::uint32_t>(kThreads * kPerThread));
}

TEST_F(MessageStoreTest, FilePathsInsideTheDataFolderFollowItAndOldRecordsAreRelocated) {
    namespace fs = std::filesystem;
    const fs::path folder = _dir.path().toStdString();
    QTemporaryDir elsewhere;
    const fs::path outside = fs::path(elsewhere.path().toStdString()) / "mine.pdf";
    // This is just a path. Nothing is created there, so a record that points into it has no file
    // behind it.
    const fs::path oldFolder = fs::path(elsewhere.path().toStdString()) / "old-data";
    fs::create_directories(folder / "downloads" / "dm");
    // c.bin lies in this folder, while its record below names the old folder; that pair is what
    // tests relocation.
    for (const auto& name : {"a.bin", "dm/b.bin", "c.bin"}) std::ofstream(folder / "downloads" / name) << "x";
    std::ofstream(outside) << "user's own file";

    struct Case {
        const char* what;
        std::string given;     // as a caller or an older store wrote it
        bool rawOldRecord;     // written around the store, as a store before relative paths did
        std::string resolved;  // what the record reads as after reopening
    };
    // An old path is moved over by what follows "downloads": old-data/downloads/c.bin becomes this
    // folder's downloads/c.bin, because that file exists. gone.bin has no file here and keeps its
    // old path, and old-data/c.bin has no downloads part to go by.
    const Case cases[] = {
        {"a download", (folder / "downloads" / "a.bin").string(), false,
         (folder / "downloads" / "a.bin").string()},
        {"a file the user sent from elsewhere", outside.string(), false, outside.string()},
        {"an old record inside this folder", (folder / "downloads" / "dm" / "b.bin").string(), true,
         (folder / "downloads" / "dm" / "b.bin").string()},
        {"an old record of the folder a backup came from", (oldFolder / "downloads" / "c.bin").string(), true,
         (folder / "downloads" / "c.bin").string()},
        {"an old record whose file is in neither place", (oldFolder / "downloads" / "gone.bin").string(),
         true, (oldFolder / "downloads" / "gone.bin").string()},
        {"an old record outside any downloads folder", (oldFolder / "c.bin").string(), true,
         (oldFolder / "c.bin").string()},
    };
    // The ids f1 to f6 come from counting through the cases, so each loop below has to start again
    // from 0 and go in the same order.
    int n = 0;
    for (const auto& c : cases) {
        const auto id = "f" + std::to_string(++n);
        // Old records are saved without a path first, since their absolute path is written by
        // plain SQL below and must not pass through the store.
        _store.saveFile(testing::completeFile(id, c.rawOldRecord ? std::nullopt : std::optional(c.given)));
    }
    {
        SqliteDatabase raw(file(), "old store");
        n = 0;
        for (const auto& c : cases) {
            // Counted before the skip; otherwise the ids would slip against the cases and the
            // third one would no longer be f3.
            const auto id = "f" + std::to_string(++n);
            if (!c.rawOldRecord) continue;
            raw.prepare("UPDATE files SET disk_path = ?2 WHERE file_id = ?1")
                .bind(1, std::string_view(id))
                .bind(2, std::string_view(c.given))
                .run();
        }
    }
    MessageStore reopened(file());
    n = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(reopened.fileMetadata("f" + std::to_string(++n))->diskPath, c.resolved) << c.what;
    }
    // Only the ones whose bytes are gone are reset.
    EXPECT_EQ(reopened.resetStaleFiles(), 2u);

    // The folder moves (as a restored backup does): the downloads move with it.
    const fs::path moved = fs::path(elsewhere.path().toStdString()) / "moved";
    fs::create_directories(moved);
    // The recursive copy takes the database, anything SQLite keeps beside it, and the downloads,
    // so the new place is complete in itself.
    fs::copy(folder, moved, fs::copy_options::recursive);
    MessageStore copy(moved / "messages.db");
    // The path now begins with the new folder, so the record cannot have held the old folder's
    // absolute path.
    EXPECT_EQ(copy.fileMetadata("f1")->diskPath, (moved / "downloads" / "a.bin").string());
    // A file outside the data folder did not move, so its path must stay exactly as it was.
    EXPECT_EQ(copy.fileMetadata("f2")->diskPath, outside.string());
    // Six records less the two reset above. All four are found from the new place, so the next
    // reset has nothing to do.
    EXPECT_EQ(copy.completeFiles().size(), 4u);
    EXPECT_EQ(copy.resetStaleFiles(), 0u);
}

}  // namespace message_store_test
}  // namespace tarvex::corelib
