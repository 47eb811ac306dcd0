// Direct messages between two installations on loopback, through the messaging service and the
// node: sending both ways, edits, reactions and deletions reaching the peer, and a message sent
// while the peer is away arriving once it is back, exactly once, or fetched by a run woken for it;
// a conversation catching up from the other party's history when it comes online.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <nlohmann/json.hpp>
#include <set>

#include "loopback_pair.h"
#include "node_harness.h"
#include "outbox_rows.h"

namespace tarvex::testing {
namespace direct_messages_e2e_test {

namespace ev = wire;
namespace ops = wire::ops;

class DirectMessagesTest : public LoopbackPairTest {
  protected:
    void SetUp() override {
        startPair();
        a->waitFor<ev::NetworkEvent_PeerDiscovered>([&](const auto& e) { return e.peer.peerId == bId; });
        b->waitFor<ev::NetworkEvent_PeerDiscovered>([&](const auto& e) { return e.peer.peerId == aId; });
        b->call<ops::SendFriendRequest>({aId});
        a->waitFor<ev::NetworkEvent_FriendRequestReceived>([&](const auto& e) { return e.peerId == bId; });
        a->call<ops::AcceptFriendRequest>({bId});
        b->waitFor<ev::NetworkEvent_FriendRequestAccepted>([&](const auto& e) { return e.peerId == aId; });
    }

    std::shared_ptr<const ev::NetworkEvent_MessageReceived> received(Installation& at,
                                                                     const std::string& id) {
        return at.waitFor<ev::NetworkEvent_MessageReceived>(
            [&](const auto& e) { return e.messageId == id && !e.isOwn; });
    }
};

TEST_F(DirectMessagesTest, MessagesEditsReactionsAndDeletionsReachThePeer) {
    a->call<ops::SendMessage>({bId, "hello b", "m-1", std::nullopt, std::nullopt});
    const auto first = received(*b, "m-1");
    EXPECT_EQ(first->fromPeer, aId);
    EXPECT_EQ(first->text, "hello b");

    b->call<ops::SendMessage>({aId, "hello a", "m-2", std::string("m-1"), std::nullopt});
    const auto reply = received(*a, "m-2");
    EXPECT_EQ(reply->fromPeer, bId);
    EXPECT_EQ(reply->replyToMid, "m-1");

    a->call<ops::EditDmMessage>({bId, "m-1", "hello, b"});
    const auto edit =
        b->waitFor<ev::NetworkEvent_DmMessageEdited>([](const auto& e) { return e.messageId == "m-1"; });
    EXPECT_EQ(edit->peerId, aId);
    EXPECT_EQ(edit->newText, "hello, b");

    b->call<ops::AddDmReaction>({aId, "m-1", "👍"});
    const auto reaction =
        a->waitFor<ev::NetworkEvent_DmReactionAdded>([&](const auto& e) { return e.reactor == bId; });
    EXPECT_EQ(reaction->messageId, "m-1");
    EXPECT_EQ(reaction->emoji, "👍");

    a->call<ops::DeleteDmMessage>({bId, "m-1"});
    b->waitFor<ev::NetworkEvent_DmMessageDeleted>(
        [&](const auto& e) { return e.messageId == "m-1" && e.peerId == aId; });

    // The receiver's store holds the conversation as the sender left it.
    const auto history = b->call<ops::LoadMessages>({aId, 50});
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].messageId, "m-2");
}

TEST_F(DirectMessagesTest, PeersCannotEditWhatTheyDidNotWrite) {
    a->call<ops::SendMessage>({bId, "mine", "m-1", std::nullopt, std::nullopt});
    received(*b, "m-1");
    // B edits A's message id in its own conversation: A must not apply it.
    EXPECT_THROW(b->call<ops::EditDmMessage>({aId, "m-1", "forged"}), DriverCallError);
    b->call<ops::SendMessage>({aId, "after", "m-2", std::nullopt, std::nullopt});
    received(*a, "m-2");
    const auto history = a->call<ops::LoadMessages>({bId, 50});
    for (const auto& m : history) EXPECT_NE(m.text, "forged");
}

TEST_F(DirectMessagesTest, AMessageSentWhileThePeerIsAwayArrivesOnceWhenItIsBack) {
    b->call<ops::StopNode>({});
    a->call<ops::SendMessage>({bId, "while away", "m-away", std::nullopt, std::nullopt});
    b->restart();
    b->startOnLoopback({a->port()});
    const auto late = received(*b, "m-away");
    EXPECT_EQ(late->text, "while away");
    a->call<ops::SendMessage>({bId, "next", "m-next", std::nullopt, std::nullopt});
    received(*b, "m-next");
    const auto history = b->call<ops::LoadMessages>({aId, 50});
    EXPECT_EQ(history.size(), 2u);
}

TEST_F(DirectMessagesTest, AWokenRunFetchesWhatWaitsFromTheSenderAndStopsItsNodeAgain) {
    b->call<ops::StopNode>({});
    a->call<ops::SendMessage>({bId, "while asleep", "m-asleep", std::nullopt, std::nullopt});
    b->restart();
    b->call<ops::LoadOrCreateIdentity>();
    b->call<ops::OpenMessageStore>();
    const auto fetched = b->call<ops::StartFetchNode>({aId, 12, std::nullopt});
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_EQ(fetched[0].senderId, aId);
    EXPECT_EQ(fetched[0].text, "while asleep");
    EXPECT_EQ(fetched[0].messageId, "m-asleep");
    EXPECT_FALSE(fetched[0].serverId);
    EXPECT_FALSE(b->call<ops::GetLocalDevicePeerId>());           // the node started for the fetch is gone
    EXPECT_EQ(b->call<ops::LoadMessages>({aId, 50}).size(), 1u);  // and the message is kept
    EXPECT_THROW(b->call<ops::StartFetchNode>({"", 12, std::nullopt}), DriverCallError);
}

TEST_F(DirectMessagesTest, AConversationCatchesUpFromThePeerWhenItComesOnline) {
    b->call<ops::SendMessage>({aId, "first", "m-0", std::nullopt, std::nullopt});
    received(*a, "m-0");
    // B's messaging never sees the next message: its store misses what A's holds.
    b->reportKind("dm");
    a->call<ops::SendMessage>({bId, "missed", "m-1", std::nullopt, std::nullopt});
    b->waitForPayloads(1);
    b->restart();
    b->startOnLoopback({a->port()});
    const auto done =
        b->waitFor<ev::NetworkEvent_DmSyncCompleted>([&](const auto& e) { return e.peerId == aId; });
    EXPECT_EQ(done->newMessageCount, 1u);
    const auto history = b->call<ops::LoadMessages>({aId, 50});
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[1].messageId, "m-1");
    EXPECT_EQ(history[1].text, "missed");
    EXPECT_FALSE(history[1].isOwn);
    EXPECT_TRUE(history[0].isOwn);
}

TEST_F(DirectMessagesTest, AHistoryRequestIsAnsweredOnceAndOnlyWithTheAskersOwnConversation) {
    a->call<ops::SendMessage>({bId, "for b only", "m-1", std::nullopt, std::nullopt});
    received(*b, "m-1");
    auto c = std::make_unique<Installation>(folder("c"));
    const auto cId = c->startOnLoopback({a->port()});
    c->waitFor<ev::NetworkEvent_PeerDiscovered>([&](const auto& e) { return e.peer.peerId == aId; });
    const auto request = [](int number) {
        const auto text = nlohmann::json{{"peer", "anyone"}, {"request", number}, {"after", 0}}.dump();
        return std::vector<std::uint8_t>(text.begin(), text.end());
    };
    const auto messagesIn = [](const ReceivedPayload& page) {
        return nlohmann::json::parse(page.body.begin(), page.body.end()).at("messages").size();
    };
    // C names B's conversation, but is only ever answered about its own (empty) one.
    c->reportKind("dm-sync-page");
    c->sendPayload(aId, "dm-sync-request", request(7));
    EXPECT_EQ(messagesIn(c->waitForPayloads(1).at(0)), 0u);
    // B, the other party, gets the conversation; the same request again is not answered again.
    b->reportKind("dm-sync-page");
    b->sendPayload(aId, "dm-sync-request", request(7));
    b->sendPayload(aId, "dm-sync-request", request(7));
    b->sendPayload(aId, "dm-sync-request", request(8));
    const auto pages = b->waitForPayloads(2);
    std::multiset<int> requests;
    for (const auto& page : pages) {
        EXPECT_EQ(page.peerId, aId);
        EXPECT_EQ(messagesIn(page), 1u);
        requests.insert(nlohmann::json::parse(page.body.begin(), page.body.end()).at("request").get<int>());
    }
    EXPECT_EQ(requests, (std::multiset<int>{7, 8}));
    (void)cId;
}

TEST_F(DirectMessagesTest, SessionsAreReportedAndAMessageThatCannotGoOutIsReportedUndelivered) {
    // The friendship's envelopes have opened on both sides.
    a->waitFor<ev::NetworkEvent_SessionEstablished>([&](const auto& e) { return e.peerId == bId; });
    b->waitFor<ev::NetworkEvent_SessionEstablished>([&](const auto& e) { return e.peerId == aId; });
    a->call<ops::SendMessage>({bId, std::string(64 * 1024, 'x'), "m-big", std::nullopt, std::nullopt});
    const auto failed = a->waitFor<ev::NetworkEvent_MessageSendFailed>();
    EXPECT_EQ(failed->toPeer, bId);
    EXPECT_EQ(failed->error, "the message is too large to send");
}

// A message that waits for a peer who does not come back within the offline inbox time is marked
// undelivered when it leaves the outbox; one the peer acknowledged is not.
TEST_F(DirectMessagesTest, AMessageThatExpiresUnacknowledgedIsReportedUndelivered) {
    a->call<ops::SendMessage>({bId, "arrives", "m-ok", std::nullopt, std::nullopt});
    received(*b, "m-ok");
    // B's acknowledgement reaches A before B goes away.
    ASSERT_TRUE(eventually([&] { return outboxFor(*a, bId).empty(); }));
    b->call<ops::StopNode>({});
    a->call<ops::SendMessage>({bId, "never read", "m-lost", std::nullopt, std::nullopt});
    a->call<ops::SetOfflineInbox>({true, 1});
    const auto failed = a->waitFor<ev::NetworkEvent_MessageSendFailed>({}, 15000);
    EXPECT_EQ(failed->toPeer, bId);
    EXPECT_NE(failed->error.find("not delivered"), std::string::npos);
    std::size_t failures = 0;
    for (const auto& e : a->events()) failures += e->as<ev::NetworkEvent_MessageSendFailed>() != nullptr;
    EXPECT_EQ(failures, 1u);
}

}  // namespace direct_messages_e2e_test
}  // namespace tarvex::testing
