// Delivery between installations on loopback, each core in its own process: a channel's history
// sync that ends once the joiner has what it lacked, however often it is asked for, and payloads
// that all arrive, once and in order per sender, while a receiver restarts, with the peers
// staying online throughout (the restarting one shown gone only at its own quits), and what a
// link that closes carried goes on through the DHT.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "node_harness.h"
#include "outbox_rows.h"
#include "private_loopback.h"

namespace tarvex::testing {
namespace delivery_test {

namespace ev = wire;
namespace ops = wire::ops;

std::filesystem::path rootOf(const QTemporaryDir& dir) {
    return std::filesystem::path(dir.path().toStdString());
}

std::size_t logged(const Installation& at, const std::string& text) {
    return at.logged(text);
}

constexpr const char* kPageSent = "sent a history page";
constexpr const char* kUnasked = "a history page nobody asked this member for";

// The pages both sides have sent, once no more have come for a while: the sync has stopped.
std::size_t pagesOnceQuiet(const Installation& a, const Installation& b) {
    auto pages = [&] { return logged(a, kPageSent) + logged(b, kPageSent); };
    std::size_t last = pages();
    auto since = std::chrono::steady_clock::now();
    EXPECT_TRUE(eventually(
        [&] {
            const auto now = pages();
            if (now != last) {
                last = now;
                since = std::chrono::steady_clock::now();
            }
            return std::chrono::steady_clock::now() - since > std::chrono::seconds(3);
        },
        20000))
        << "history pages still flowing";
    return last;
}

TEST(ChannelHistorySync, StopsOnceTheJoinerHasTheHistoryHoweverOftenItIsAsked) {
    QTemporaryDir root;
    Installation a(rootOf(root) / "a");
    Installation b(rootOf(root) / "b");
    const auto aId = a.startOnLoopback();
    const auto bId = b.startOnLoopback({a.port()});
    const auto serverId = a.call<ops::CreateServer>({"Guild"});
    const auto channelId = a.call<ops::CreateChannel>({serverId, "general", std::nullopt, "text"});
    for (int i = 0; i < 5; ++i)
        a.call<ops::SendChannelMessage>({serverId, channelId, "before " + std::to_string(i),
                                         "h-" + std::to_string(i), std::nullopt, std::nullopt});
    joinServer(a, b, serverId, bId);

    // Both open the channel again and again, as screens that are built anew would.
    constexpr std::size_t kAsked = 10;
    for (std::size_t i = 0; i < kAsked; ++i) {
        b.call<ops::RequestChannelSync>({serverId, channelId});
        a.call<ops::RequestChannelSync>({serverId, channelId});
    }
    b.waitFor<ev::NetworkEvent_MessageSyncCompleted>({}, 30000);
    a.waitFor<ev::NetworkEvent_MessageSyncCompleted>({}, 30000);
    EXPECT_TRUE(eventually([&] {
        return b.call<ops::LoadChannelMessages>({serverId, channelId, 100}).size() == 5;
    }));

    // A page answers one request, once, and the pages stop (the flood went on for minutes). How
    // many requests joined one still waiting for its page, and so how far below the bound the
    // count stays, depends on how fast the pages come back.
    const auto pages = pagesOnceQuiet(a, b);
    EXPECT_LE(pages, 2 * kAsked) << "more pages than requests";
    EXPECT_EQ(logged(a, kUnasked) + logged(b, kUnasked), 0u);

    // After a restart the joiner asks afresh, is answered once, and the traffic stops again.
    b.restart();
    b.startOnLoopback({a.port()});
    b.waitFor<ev::NetworkEvent_PeerDiscovered>([&](const auto& e) { return e.peer.peerId == aId; });
    constexpr std::size_t kAskedAgain = 5;
    for (std::size_t i = 0; i < kAskedAgain; ++i) b.call<ops::RequestChannelSync>({serverId, channelId});
    b.waitFor<ev::NetworkEvent_MessageSyncCompleted>({}, 30000);
    EXPECT_LE(pagesOnceQuiet(a, b), pages + kAskedAgain);
    EXPECT_EQ(logged(a, kUnasked) + logged(b, kUnasked), 0u);
}

// What one installation received so far in this process, by sender, in arrival order; kept
// across its restarts by `Received::keep`.
class Received {
  public:
    explicit Received(
        std::function<std::optional<std::pair<std::string, std::string>>(const wire::NetworkEventRef&)> of)
        : _of(std::move(of)) {}

    // The ids from `sender`, with those of the processes before the last restart.
    std::vector<std::string> from(const Installation& at, const std::string& sender) const {
        auto out = _kept.contains(sender) ? _kept.at(sender) : std::vector<std::string>{};
        for (const auto& e : at.events())
            if (const auto got = _of(e); got && got->first == sender) out.push_back(got->second);
        return out;
    }
    // What an ended process of the installation received (the events `restart` returns).
    void keep(const std::vector<wire::NetworkEventRef>& events) {
        for (const auto& e : events)
            if (const auto got = _of(e)) _kept[got->first].push_back(got->second);
    }

  private:
    std::function<std::optional<std::pair<std::string, std::string>>(const wire::NetworkEventRef&)> _of;
    std::map<std::string, std::vector<std::string>> _kept;
};

std::optional<std::pair<std::string, std::string>> directMessage(const wire::NetworkEventRef& e) {
    const auto* m = dynamic_cast<const ev::NetworkEvent_MessageReceived*>(e.get());
    if (!m || m->isOwn) return std::nullopt;
    return std::pair{m->fromPeer, m->messageId};
}

std::optional<std::pair<std::string, std::string>> channelMessage(const wire::NetworkEventRef& e) {
    const auto* m = dynamic_cast<const ev::NetworkEvent_ChannelMessageReceived*>(e.get());
    if (!m || m->duplicate) return std::nullopt;
    return std::pair{m->fromPeer, m->messageId};
}

// The ids of the direct messages an installation reported received, in the order reported.
std::vector<std::string> directIds(const Installation& at) {
    std::vector<std::string> ids;
    for (const auto& e : at.events())
        if (const auto m = directMessage(e)) ids.push_back(m->second);
    return ids;
}

std::vector<std::string> numbered(const std::string& prefix, int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back(prefix + std::to_string(i));
    return out;
}

// Empty when `got` is `want`; otherwise what is missing, repeated or out of order.
std::string differences(const std::vector<std::string>& got, const std::vector<std::string>& want) {
    std::map<std::string, int> seen;
    for (const auto& id : got) ++seen[id];
    std::string out;
    for (const auto& id : want)
        if (!seen.contains(id)) out += " missing " + id;
    for (const auto& [id, n] : seen)
        if (n > 1) out += " repeated " + id;
    for (std::size_t i = 0; out.empty() && i < got.size(); ++i)
        if (got[i] != want[i]) out = " out of order at " + std::to_string(i) + ": " + got[i];
    return out.empty() && got.size() != want.size() ? " unexpected ids" : out;
}

// How often `at` was told that the peer's presence ended.
std::size_t expiries(const Installation& at, const std::string& peer) {
    std::size_t n = 0;
    for (const auto& e : at.events())
        if (const auto* x = dynamic_cast<const ev::NetworkEvent_PeerExpired*>(e.get());
            x && x->peerId == peer)
            ++n;
    return n;
}

bool expired(const Installation& at, const std::string& peer) {
    return expiries(at, peer) > 0;
}

// A peer that quits says goodbye: the others are told it went at most once per quit, never
// because its presence lapsed while it ran.
constexpr std::size_t kRestarts = 2;

void befriend(Installation& a, const std::string& aId, Installation& b, const std::string& bId) {
    a.waitFor<ev::NetworkEvent_PeerDiscovered>([&](const auto& e) { return e.peer.peerId == bId; });
    b.waitFor<ev::NetworkEvent_PeerDiscovered>([&](const auto& e) { return e.peer.peerId == aId; });
    b.call<ops::SendFriendRequest>({aId});
    a.waitFor<ev::NetworkEvent_FriendRequestReceived>([&](const auto& e) { return e.peerId == bId; });
    a.call<ops::AcceptFriendRequest>({bId});
    b.waitFor<ev::NetworkEvent_FriendRequestAccepted>([&](const auto& e) { return e.peerId == aId; });
}

// A and B on loopback (B bootstrapping from A), friends.
struct Friends {
    QTemporaryDir root;
    Installation a{rootOf(root) / "a"};
    Installation b{rootOf(root) / "b"};
    std::string aId = a.startOnLoopback();
    std::string bId = b.startOnLoopback({a.port()});
    Friends() { befriend(a, aId, b, bId); }
};

// Messages each way between two friends while one of them restarts twice.
constexpr int kDirectEachWay = 1000;
// Channel messages from two members while a third restarts twice.
constexpr int kChannelEach = 500;

TEST(Delivery, EveryDirectMessageArrivesOnceInOrderWhileTheReceiverRestartsTwice) {
    Friends friends;
    auto& [root, a, b, aId, bId] = friends;

    Received atA(directMessage), atB(directMessage);
    bool aExpiredAtB = false;
    int sent = 0;
    auto sendUpTo = [&](int until) {
        for (; sent < until; ++sent) {
            a.call<ops::SendMessage>(
                {bId, "from a", "a-" + std::to_string(sent), std::nullopt, std::nullopt});
            b.call<ops::SendMessage>(
                {aId, "from b", "b-" + std::to_string(sent), std::nullopt, std::nullopt});
        }
    };
    for (std::size_t round = 0; round < kRestarts; ++round) {
        sendUpTo(kDirectEachWay * static_cast<int>(round + 1) / 3);
        aExpiredAtB = aExpiredAtB || expired(b, aId);
        atB.keep(b.restart());
        b.startOnLoopback({a.port()});
    }
    sendUpTo(kDirectEachWay);

    const auto fromA = numbered("a-", kDirectEachWay), fromB = numbered("b-", kDirectEachWay);
    // What the restarting side holds is what its store says: a process that stops may have kept a
    // message whose event it never got to report. Its events still show none twice or out of order.
    const auto storedAtB = [&] {
        std::vector<std::string> ids;
        for (const auto& m : b.call<ops::LoadMessages>({aId, 5000}))
            if (!m.isOwn && m.messageId) ids.push_back(*m.messageId);
        return ids;
    };
    EXPECT_TRUE(eventually([&] { return storedAtB().size() >= fromA.size(); }, 90000));
    EXPECT_TRUE(eventually([&] { return atA.from(a, bId).size() >= fromB.size(); }, 30000));
    EXPECT_EQ(differences(storedAtB(), fromA), "");
    EXPECT_EQ(differences(atA.from(a, bId), fromB), "");
    const auto reportedAtB = atB.from(b, aId);
    EXPECT_TRUE(std::is_sorted(reportedAtB.begin(), reportedAtB.end(), [](const auto& x, const auto& y) {
        return std::stoi(x.substr(2)) < std::stoi(y.substr(2));
    }));
    EXPECT_EQ(std::set<std::string>(reportedAtB.begin(), reportedAtB.end()).size(), reportedAtB.size());
    aExpiredAtB = aExpiredAtB || expired(b, aId);
    EXPECT_LE(expiries(a, bId), kRestarts);
    EXPECT_FALSE(aExpiredAtB);
    EXPECT_EQ(b.call<ops::LoadMessages>({aId, 5000}).size(), std::size_t{2 * kDirectEachWay});
}

// A receiver killed twice, as a crash would end it, while messages stream in: what it reported it
// keeps, so after its restart no message is reported a second time, and the reports of its three
// runs together keep the order sent. (Its store once took a peer's message and reported it before
// the write was on the disk: a crash lost the write, the sender offered the message again, and it
// was reported twice.)
TEST(Delivery, AReceiverThatCrashesReportsEachDirectMessageOnceInOrder) {
    Friends friends;
    auto& [root, a, b, aId, bId] = friends;
    constexpr int kMessages = 600;
    std::thread sender([&] {
        for (int i = 0; i < kMessages; ++i)
            a.call<ops::SendMessage>({bId, "from a", "a-" + std::to_string(i), std::nullopt, std::nullopt});
    });
    Received atB(directMessage);
    for (int round = 1; round <= 2; ++round) {
        EXPECT_TRUE(
            eventually([&] { return atB.from(b, aId).size() >= std::size_t(round * kMessages / 3); }, 60000));
        atB.keep(b.restart(Installation::End::crash));
        b.startOnLoopback({a.port()});
    }
    sender.join();

    const auto stored = [&] {
        std::vector<std::string> ids;
        for (const auto& m : b.call<ops::LoadMessages>({aId, 5000}))
            if (!m.isOwn && m.messageId) ids.push_back(*m.messageId);
        return ids;
    };
    EXPECT_TRUE(eventually([&] { return stored().size() >= std::size_t{kMessages}; }, 90000));
    EXPECT_EQ(differences(stored(), numbered("a-", kMessages)), "");
    const auto reported = atB.from(b, aId);
    std::set<std::string> once;
    std::string twice;
    for (const auto& id : reported)
        if (!once.insert(id).second) twice += " " + id;
    EXPECT_EQ(twice, "") << "reported twice";
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end(), [](const auto& x, const auto& y) {
        return std::stoi(x.substr(2)) < std::stoi(y.substr(2));
    }));
}

TEST(Delivery, EveryChannelMessageReachesEveryMemberOnceInOrderWhileOneRestartsTwice) {
    QTemporaryDir root;
    Installation a(rootOf(root) / "a");
    Installation b(rootOf(root) / "b");
    Installation c(rootOf(root) / "c");
    const auto aId = a.startOnLoopback();
    const auto bId = b.startOnLoopback({a.port()});
    const auto cId = c.startOnLoopback({a.port()});
    const auto serverId = a.call<ops::CreateServer>({"Guild"});
    const auto channelId = a.call<ops::CreateChannel>({serverId, "general", std::nullopt, "text"});
    joinServer(a, b, serverId, bId);
    joinServer(a, c, serverId, cId);
    b.waitFor<ev::NetworkEvent_MemberJoined>([&](const auto& e) { return e.peerId == cId; });

    Received atA(channelMessage), atB(channelMessage), atC(channelMessage);
    int sent = 0;
    auto sendUpTo = [&](int until) {
        for (; sent < until; ++sent) {
            a.call<ops::SendChannelMessage>(
                {serverId, channelId, "from a", "a-" + std::to_string(sent), std::nullopt, std::nullopt});
            b.call<ops::SendChannelMessage>(
                {serverId, channelId, "from b", "b-" + std::to_string(sent), std::nullopt, std::nullopt});
        }
    };
    bool expiredAtC = false;
    for (std::size_t round = 0; round < kRestarts; ++round) {
        sendUpTo(kChannelEach * static_cast<int>(round + 1) / 3);
        expiredAtC = expiredAtC || expired(c, aId) || expired(c, bId);
        atC.keep(c.restart());
        c.startOnLoopback({a.port()});
    }
    sendUpTo(kChannelEach);

    const auto fromA = numbered("a-", kChannelEach), fromB = numbered("b-", kChannelEach);
    EXPECT_TRUE(eventually(
        [&] { return atC.from(c, aId).size() >= fromA.size() && atC.from(c, bId).size() >= fromB.size(); },
        90000));
    EXPECT_EQ(differences(atC.from(c, aId), fromA), "");
    EXPECT_EQ(differences(atC.from(c, bId), fromB), "");
    EXPECT_TRUE(eventually(
        [&] { return atB.from(b, aId).size() >= fromA.size() && atA.from(a, bId).size() >= fromB.size(); }));
    EXPECT_EQ(differences(atB.from(b, aId), fromA), "");
    EXPECT_EQ(differences(atA.from(a, bId), fromB), "");
    EXPECT_FALSE(expired(a, bId));
    EXPECT_LE(expiries(a, cId), kRestarts);
    EXPECT_FALSE(expiredAtC || expired(c, aId) || expired(c, bId));
}

TEST(Delivery, AMissingMessageIsWaitedForAndAskedForAgainNeverSkipped) {
    Friends friends;
    auto& [root, a, b, aId, bId] = friends;
    EXPECT_TRUE(eventually([&] { return outboxFor(a, bId).empty(); }));

    // Three messages wait for B in A's outbox; A then goes away.
    b.call<ops::StopNode>({});
    for (const char* id : {"m-1", "m-2", "m-3"})
        a.call<ops::SendMessage>({bId, id, id, std::nullopt, std::nullopt});
    const auto kept = outboxFor(a, bId);
    ASSERT_EQ(kept.size(), 3u);
    a.restart();
    b.restart();
    b.startOnLoopback({a.port()});
    // B is handed the second and third (as a link or a late DHT reply could), never the first.
    b.injectRaw(kept[2]);
    b.injectRaw(kept[1]);
    const auto got = [&] { return directIds(b); };
    // Longer than any wait after which the first could be given up.
    EXPECT_FALSE(eventually([&] { return !got().empty(); }, 35000)) << "delivered past a missing message";

    a.startOnLoopback({b.port()});
    EXPECT_TRUE(eventually([&] { return got().size() >= 3; }, 30000));
    EXPECT_EQ(got(), (std::vector<std::string>{"m-1", "m-2", "m-3"}));
    EXPECT_TRUE(eventually([&] { return outboxFor(a, bId).empty(); }));
}

// A sender may put an envelope out before it is on the disk, within counters reserved on the disk
// before: one that ends at once goes on past those it reserved, and the receiver, asking for the
// counters between, hears they are gone. Nothing is delivered twice or out of order.
TEST(Delivery, MessagesOfASenderThatCrashedGoOnInOrderPastTheCountersItHadReserved) {
    Friends friends;
    auto& [root, a, b, aId, bId] = friends;
    const auto got = [&] { return directIds(b); };
    const auto send = [&](int from, int to) {
        for (int i = from; i < to; ++i)
            a.call<ops::SendMessage>({bId, "text", "m-" + std::to_string(i), std::nullopt, std::nullopt});
    };
    send(0, 3);
    ASSERT_TRUE(eventually([&] { return got().size() >= 3; }));
    a.restart(Installation::End::crash);
    a.startOnLoopback({b.port()});
    send(3, 6);
    EXPECT_TRUE(eventually([&] { return got().size() >= 6; }, 30000));
    EXPECT_EQ(got(), numbered("m-", 6));
    EXPECT_EQ(logged(b, "no longer holds envelopes"), 1u);
    EXPECT_TRUE(eventually([&] { return outboxFor(a, bId).empty(); }));
}

// A link that closes under an envelope hands it to the DHT when no link opens again, also for a
// device this side sees in no presence (so no offer of waiting envelopes to present devices takes
// it there) and past the first 256 envelopes to it (the DHT's cursor then lies below all it keeps).
TEST(Delivery, WhatAClosingLinkCarriedGoesThroughTheDhtWhenNoLinkOpensAgain) {
    PrivateLoopback network;
    if (!network.entered()) GTEST_SKIP() << "no network namespace of its own: " << network.failure();
    QTemporaryDir root;
    Installation a{rootOf(root) / "a"};
    Installation b{rootOf(root) / "b"};
    const auto aId = a.startOnLoopback();
    const auto bId = b.startOnLoopback({a.port()});
    const auto channel = shareTextChannel(a, aId, {{&b, bId}});
    // B comes back invisible: A hears of it, and of where it takes links, in the server's topic only.
    b.restart();
    b.call<ops::SetInvisible>({true});
    b.startOnLoopback({a.port()});
    const auto send = [&](const std::string& id) {
        a.call<ops::SendChannelMessage>(
            {channel.serverId, channel.channelId, "text", id, std::nullopt, std::nullopt});
    };
    const auto held = [&] {
        return b.call<ops::CountChannelMessagesFfi>({channel.serverId, channel.channelId});
    };
    constexpr std::size_t kBefore = 300;
    for (std::size_t i = 0; i < kBefore; ++i) send("m-" + std::to_string(i));
    ASSERT_TRUE(eventually([&] { return held() >= kBefore; }, 60000));
    ASSERT_TRUE(
        eventually([&] { return outboxFor(a, bId).empty() && tcpConnectionsBetween(a.pid(), b.pid()) > 0; }));

    // The link closes at the next packet, under the last message, and none opens again.
    ASSERT_TRUE(network.refuseTcp()) << network.failure();
    send("m-last");
    EXPECT_TRUE(eventually([&] { return held() > kBefore; }, 30000)) << "the last message never arrived";
}

}  // namespace delivery_test
}  // namespace tarvex::testing
