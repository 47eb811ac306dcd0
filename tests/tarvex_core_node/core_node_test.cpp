// Two (or three) cores on loopback, each in its own driver process with its own data folder.

#include <gtest/gtest.h>
#include <signal.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QTemporaryDir>
#include <fstream>
#include <future>
#include <sstream>

#include "node/envelope.h"
#include "node/node_config.h"
#include "node/peer_node.h"
#include "node_harness.h"
#include "outbox_rows.h"

extern char** environ;

namespace tarvex::testing {
namespace core_node_test {

namespace ev = wire;
namespace ops = wire::ops;
using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

corelib::IdentityKeyPair freshKeys() {
    std::array<std::uint8_t, 32> seed{};
    randombytes_buf(seed.data(), seed.size());
    return corelib::IdentityKeyPair::fromSeed(seed);
}

// A "test.kind" envelope from `from` to `to`, kept with that counter of series 1 (0: not kept).
Bytes sealTestKind(const corelib::IdentityKeyPair& from, const std::string& to, std::uint64_t counter,
                   const std::string& text) {
    return corelib::node::seal(from,
                               {from.peerId(), to, 1, counter, corelib::node::randomMessageId(),
                                static_cast<std::int64_t>(time(nullptr)) * 1000},
                               "test.kind", bytesOf(text));
}

class CoreNodeTest : public ::testing::Test {
  protected:
    std::filesystem::path folder(const char* name) {
        return std::filesystem::path(_root.path().toStdString()) / name;
    }

    // A and B, B bootstrapping from A; each has seen the other.
    void startPair() {
        a = std::make_unique<Installation>(folder("a"));
        b = std::make_unique<Installation>(folder("b"));
        for (auto* i : {a.get(), b.get()}) i->reportKind("test.kind");
        aId = a->startOnLoopback();
        bId = b->startOnLoopback({a->port()});
        a->waitFor<ev::NetworkEvent_PeerDiscovered>([&](const auto& e) { return e.peer.peerId == bId; });
        b->waitFor<ev::NetworkEvent_PeerDiscovered>([&](const auto& e) { return e.peer.peerId == aId; });
    }

    // A joins the voice channel first, then B; each sees the other.
    void joinVoiceTogether(const std::string& server, const std::string& channel) {
        a->call<ops::VoiceChannelJoin>({server, channel});
        a->waitFor<ev::NetworkEvent_VoiceChannelJoined>([&](const auto& e) { return e.isSelf; });
        b->call<ops::VoiceChannelJoin>({server, channel});
        a->waitFor<ev::NetworkEvent_VoiceChannelJoined>(
            [&](const auto& e) { return !e.isSelf && e.peerId == bId; });
        b->waitFor<ev::NetworkEvent_VoiceChannelJoined>(
            [&](const auto& e) { return !e.isSelf && e.peerId == aId; });
    }

    void befriend() {
        b->call<ops::SendFriendRequest>({aId});
        a->waitFor<ev::NetworkEvent_FriendRequestReceived>([&](const auto& e) { return e.peerId == bId; });
        a->call<ops::AcceptFriendRequest>({bId});
        b->waitFor<ev::NetworkEvent_FriendRequestAccepted>([&](const auto& e) { return e.peerId == aId; });
    }

    QTemporaryDir _root;
    std::unique_ptr<Installation> a, b;
    std::string aId, bId;
};

TEST_F(CoreNodeTest, DiscoversBefriendsAndCarriesPayloadsBothWaysWithTheVerifiedSender) {
    startPair();
    EXPECT_TRUE(a->waitFor<ev::NetworkEvent_Listening>());
    befriend();

    const auto aFriends = a->call<ops::LoadFriends>({std::nullopt});
    ASSERT_EQ(aFriends.size(), 1u);
    EXPECT_EQ(aFriends[0].peerId, bId);
    EXPECT_EQ(aFriends[0].status, "accepted");
    EXPECT_EQ(b->call<ops::LoadFriends>({std::nullopt})[0].status, "accepted");

    b->sendPayload(aId, "test.kind", bytesOf("from b"));
    a->sendPayload(bId, "test.kind", bytesOf("from a"));
    const auto atA = a->waitForPayloads(1)[0];
    const auto atB = b->waitForPayloads(1)[0];
    EXPECT_EQ(atA.peerId, bId);
    EXPECT_EQ(atA.body, bytesOf("from b"));
    EXPECT_EQ(atB.peerId, aId);
    EXPECT_EQ(atB.body, bytesOf("from a"));
}

// A friend whose envelopes open before its presence is seen (it hides, or its announcement is
// late) is still reported as encrypted once it is seen: the application marks only known peers.
TEST_F(CoreNodeTest, ASessionOpenedBeforeThePeerIsSeenIsReportedAgainOnceItIs) {
    a = std::make_unique<Installation>(folder("a"));
    b = std::make_unique<Installation>(folder("b"));
    a->call<ops::SetInvisible>({true});
    aId = a->startOnLoopback();
    bId = b->startOnLoopback({a->port()});
    a->waitFor<ev::NetworkEvent_PeerDiscovered>([&](const auto& e) { return e.peer.peerId == bId; });
    befriend();
    b->waitFor<ev::NetworkEvent_SessionEstablished>([&](const auto& e) { return e.peerId == aId; });
    const auto about = [&](const wire::NetworkEventRef& e) {
        if (const auto* d = e->as<ev::NetworkEvent_PeerDiscovered>()) return d->peer.peerId == aId;
        const auto* s = e->as<ev::NetworkEvent_SessionEstablished>();
        return s && s->peerId == aId;
    };
    for (const auto& e : b->events()) ASSERT_FALSE(e->as<ev::NetworkEvent_PeerDiscovered>() && about(e));

    a->call<ops::SetInvisible>({false});
    b->waitFor<ev::NetworkEvent_PeerDiscovered>([&](const auto& e) { return e.peer.peerId == aId; });
    ASSERT_TRUE(eventually([&] {
        bool seen = false;
        for (const auto& e : b->events()) {
            if (!about(e)) continue;
            if (e->as<ev::NetworkEvent_PeerDiscovered>())
                seen = true;
            else if (seen)
                return true;  // a session report after the discovery
        }
        return false;
    }));
}

// Going invisible is seen by a friend at once, not when the last "online" announcement expires
// (a minute or more); coming back is seen as well.
TEST_F(CoreNodeTest, AFriendWhoGoesInvisibleIsSeenGoneAtOnce) {
    startPair();
    befriend();
    const auto expired = [&] {
        std::size_t n = 0;
        for (const auto& e : b->events())
            if (const auto* x = e->as<ev::NetworkEvent_PeerExpired>(); x && x->peerId == aId) ++n;
        return n;
    };
    const auto discovered = [&] {
        std::size_t n = 0;
        for (const auto& e : b->events())
            if (const auto* x = e->as<ev::NetworkEvent_PeerDiscovered>(); x && x->peer.peerId == aId) ++n;
        return n;
    };
    ASSERT_EQ(expired(), 0u);
    const std::size_t found = discovered();
    a->call<ops::SetInvisible>({true});
    EXPECT_TRUE(eventually([&] { return expired() == 1; }, 5000));
    a->call<ops::SetInvisible>({false});
    EXPECT_TRUE(eventually([&] { return discovered() > found; }, 5000));
}

// The application opens its event stream only once `startNode` has answered. A peer already
// online is found at once and is told only then, once: it must still reach the stream, or the
// friends bar shows a friend who is online (and in a call) as offline for as long as both run.
TEST_F(CoreNodeTest, WhatTheNodeFindsBeforeTheStreamOpensReachesTheStream) {
    a = std::make_unique<Installation>(folder("a"));
    b = std::make_unique<Installation>(folder("b"), Installation::EventStream::later);
    aId = a->startOnLoopback();
    bId = b->startOnLoopback({a->port()});
    a->waitFor<ev::NetworkEvent_PeerDiscovered>([&](const auto& e) { return e.peer.peerId == bId; });
    a->call<ops::SendFriendRequest>({bId});
    // B has taken A's envelope (and long since A's announcement) with no stream open.
    ASSERT_TRUE(eventually([&] { return !b->call<ops::LoadFriends>({std::nullopt}).empty(); }));

    b->openEventStream();
    b->waitFor<ev::NetworkEvent_PeerDiscovered>([&](const auto& e) { return e.peer.peerId == aId; }, 5000);
    b->waitFor<ev::NetworkEvent_FriendRequestReceived>([&](const auto& e) { return e.peerId == aId; }, 5000);
}

// A friend seen online is greeted; until its answer opens here the connection shows the key
// exchange, then the session. Both nodes stop once each acknowledged what the other kept for it
// (a kept envelope is put again at the restart, and its acknowledgement would open the session
// before A greets), so no envelope of the friendship is still stored in the network to open at
// A's start; A comes back invisible, so only A greets.
TEST_F(CoreNodeTest, TheKeyExchangeWithAFriendSeenOnlineIsToldUntilTheSessionOpens) {
    startPair();
    befriend();
    ASSERT_TRUE(eventually([&] { return outboxFor(*a, bId).empty() && outboxFor(*b, aId).empty(); }));
    for (auto* i : {a.get(), b.get()}) i->call<ops::StopNode>({});
    a->restart();
    b->restart();
    b->startOnLoopback();
    a->call<ops::SetInvisible>({true});
    a->startOnLoopback({b->port()});
    a->waitFor<ev::NetworkEvent_SessionEstablished>([&](const auto& e) { return e.peerId == bId; });
    std::vector<std::string> steps;
    for (const auto& e : a->events()) {
        if (const auto* s = e->as<ev::NetworkEvent_KeyExchangeStarted>(); s && s->peerId == bId)
            steps.push_back("started");
        if (const auto* p = e->as<ev::NetworkEvent_KeyExchangeProgress>(); p && p->peerId == bId)
            steps.push_back(p->stage);
        if (const auto* s = e->as<ev::NetworkEvent_SessionEstablished>(); s && s->peerId == bId)
            steps.push_back("established");
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"started", "key_request_sent", "established"}));
}

// Two friends start at the same moment, each bootstrapping from the other, greet each other at
// once and send at once: each still sees the other present and encrypted, both payloads arrive,
// and one direct link joins them, however many connections they opened to each other. Nothing of
// the friendship is still stored in the network when they start.
TEST_F(CoreNodeTest, FriendsWhoFindEachOtherAtTheSameMomentStayPresentAndReachEachOther) {
    startPair();
    befriend();
    for (auto* i : {a.get(), b.get()}) i->call<ops::StopNode>({});
    a->restart();
    b->restart();
    const auto aPort = a->reservePort(), bPort = b->reservePort();
    auto startingA = std::async(std::launch::async, [&] { return a->startOnLoopback({bPort}); });
    auto startingB = std::async(std::launch::async, [&] { return b->startOnLoopback({aPort}); });
    ASSERT_EQ(startingA.get(), aId);
    ASSERT_EQ(startingB.get(), bId);
    for (auto [self, other] : {std::pair{a.get(), bId}, std::pair{b.get(), aId}}) {
        self->reportKind("test.kind");
        self->waitFor<ev::NetworkEvent_PeerDiscovered>([&](const auto& e) { return e.peer.peerId == other; });
        self->waitFor<ev::NetworkEvent_SessionEstablished>([&](const auto& e) { return e.peerId == other; });
    }
    auto sendingA = std::async(std::launch::async, [&] { a->sendPayload(bId, "test.kind", bytesOf("a")); });
    auto sendingB = std::async(std::launch::async, [&] { b->sendPayload(aId, "test.kind", bytesOf("b")); });
    sendingA.get();
    sendingB.get();
    EXPECT_EQ(a->waitForPayloads(1)[0].body, bytesOf("b"));
    EXPECT_EQ(b->waitForPayloads(1)[0].body, bytesOf("a"));
    EXPECT_TRUE(eventually([&] { return tcpConnectionsBetween(a->pid(), b->pid()) == 1; }))
        << tcpConnectionsBetween(a->pid(), b->pid()) << " connections";
    for (auto* i : {a.get(), b.get()})
        for (const auto& e : i->events()) EXPECT_FALSE(e->as<ev::NetworkEvent_PeerExpired>());
}

TEST_F(CoreNodeTest, FriendRequestErrorsAndRejection) {
    startPair();
    EXPECT_THROW(a->call<ops::AcceptFriendRequest>({bId}), DriverCallError);  // nobody asked
    EXPECT_THROW(a->call<ops::SendFriendRequest>({"not a peer"}), DriverCallError);
    EXPECT_THROW(a->call<ops::SendFriendRequest>({aId}), DriverCallError);
    b->call<ops::SendFriendRequest>({aId});
    a->waitFor<ev::NetworkEvent_FriendRequestReceived>();
    a->call<ops::RejectFriendRequest>({bId});
    b->waitFor<ev::NetworkEvent_FriendRequestRejected>([&](const auto& e) { return e.peerId == aId; });
    EXPECT_TRUE(a->call<ops::LoadFriends>({std::nullopt}).empty());
    EXPECT_TRUE(b->call<ops::LoadFriends>({std::nullopt}).empty());
}

TEST_F(CoreNodeTest, SignalsArriveUnchangedWithTheSendersPeerId) {
    startPair();
    const auto [server, channel] = shareVoiceChannel(*a, {{b.get(), bId}});
    joinVoiceTogether(server, channel);
    const std::string sdp = "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=\xc3\xa9 \"quoted\" {json}";
    b->call<ops::WebrtcSendSignal>({aId, "offer", sdp, "conn-1"});
    b->call<ops::CallSendSignal>({aId, "end", ""});
    b->call<ops::ForwarderSendSignal>({aId, "fwd_attach", "{\"origin\":{}}"});
    b->call<ops::VoiceChannelSendSignal>({server, channel, aId, "sdp_offer", sdp});

    const auto web = a->waitFor<ev::NetworkEvent_WebRtcSignal>();
    EXPECT_EQ(web->peerId, bId);
    EXPECT_EQ(web->signalType, "offer");
    EXPECT_EQ(web->payload, sdp);
    EXPECT_EQ(web->connId, "conn-1");
    const auto call = a->waitFor<ev::NetworkEvent_CallSignal>();
    EXPECT_EQ(call->peerId, bId);
    EXPECT_EQ(call->signalType, "end");
    EXPECT_EQ(call->payload, "");
    const auto fwd = a->waitFor<ev::NetworkEvent_ForwarderSignal>();
    EXPECT_EQ(fwd->fromPeer, bId);
    EXPECT_EQ(fwd->payload, "{\"origin\":{}}");
    const auto voice = a->waitFor<ev::NetworkEvent_VoiceChannelSignal>();
    EXPECT_EQ(voice->serverId, server);
    EXPECT_EQ(voice->channelId, channel);
    EXPECT_EQ(voice->peerId, bId);
    EXPECT_EQ(voice->payload, sdp);
}

TEST_F(CoreNodeTest, VoiceChannelMembersSeeEachOtherJoinAndLeave) {
    startPair();
    const auto [server, channel] = shareVoiceChannel(*a, {{b.get(), bId}});
    joinVoiceTogether(server, channel);
    // An empty peer id reaches everyone in the channel.
    b->call<ops::VoiceChannelSendSignal>({server, channel, "", "recording_start", "{}"});
    EXPECT_EQ(a->waitFor<ev::NetworkEvent_VoiceChannelSignal>()->signalType, "recording_start");
    b->call<ops::VoiceChannelLeave>({server, channel});
    a->waitFor<ev::NetworkEvent_VoiceChannelLeft>([&](const auto& e) { return e.peerId == bId; });
}

TEST_F(CoreNodeTest, PayloadsForAnAbsentPeerArriveOnceAndInOrderWhenItReturns) {
    startPair();
    b->call<ops::StopNode>();
    b.reset();  // B is away: its process has ended
    for (int i = 1; i <= 3; ++i) a->sendPayload(bId, "test.kind", bytesOf("m" + std::to_string(i)));

    b = std::make_unique<Installation>(folder("b"));
    b->reportKind("test.kind");
    b->startOnLoopback({a->port()});
    const auto got = b->waitForPayloads(3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(got[i].body, bytesOf("m" + std::to_string(i + 1)));

    // Back once more: nothing is delivered a second time; only what is new arrives.
    b->restart();
    b->reportKind("test.kind");
    b->startOnLoopback({a->port()});
    a->sendPayload(bId, "test.kind", bytesOf("m4"));
    const auto after = b->waitForPayloads(1);
    // Anything old would have been delivered before the newer payload.
    ASSERT_GE(after.size(), 1u);
    EXPECT_EQ(after[0].body, bytesOf("m4"));
    EXPECT_EQ(b->payloads().size(), 1u);
}

TEST_F(CoreNodeTest, DropsForgedReplayedAndBlockedEnvelopes) {
    a = std::make_unique<Installation>(folder("a"));
    a->reportKind("test.kind");
    aId = a->startOnLoopback();

    const auto mallory = freshKeys(), other = freshKeys(), blocked = freshKeys();
    const auto sealFrom = &sealTestKind;
    a->call<ops::BlockPeer>({blocked.peerId()});

    const auto first = sealFrom(mallory, aId, 1, "first");
    auto badSignature = sealFrom(mallory, aId, 2, "tampered");
    badSignature.back() ^= 1;
    a->injectRaw(first);
    a->injectRaw(first);                                              // replay
    a->injectRaw(badSignature);                                       // bad signature
    a->injectRaw(sealFrom(mallory, other.peerId(), 2, "elsewhere"));  // wrong recipient
    a->injectRaw(sealFrom(blocked, aId, 1, "blocked"));               // blocked sender
    a->injectRaw(sealFrom(mallory, aId, 2, std::string(corelib::node::kMaxEnvelopeBytes, 'x')));  // too large
    a->injectRaw(sealFrom(mallory, aId, 2, "second"));  // the next one counts again

    const auto got = a->waitForPayloads(2);
    EXPECT_EQ(got[0].peerId, mallory.peerId());
    EXPECT_EQ(got[0].body, bytesOf("first"));
    EXPECT_EQ(got[1].body, bytesOf("second"));
    EXPECT_EQ(a->payloads().size(), 2u);
}

TEST_F(CoreNodeTest, WhatArrivesWhileTheBlockedPeersCannotBeReadIsHeldNotLost) {
    a = std::make_unique<Installation>(folder("a"));
    a->reportKind("test.kind");
    aId = a->startOnLoopback();
    const auto mallory = freshKeys();
    const auto sealFrom = [&](std::uint64_t counter, const std::string& text) {
        return sealTestKind(mallory, aId, counter, text);
    };
    // The store is closed: the core cannot tell who is blocked.
    a->setMessageStoreOpen(false);
    a->injectRaw(sealFrom(1, "held"));
    const auto log = a->dataDir() / "core_debug.log";
    ASSERT_TRUE(eventually([&] {
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        return text.str().find("holding back what " + mallory.peerId()) != std::string::npos;
    }));
    EXPECT_TRUE(a->payloads().empty());

    // Readable again: the held payload is taken, in order, before the next one.
    a->setMessageStoreOpen(true);
    a->injectRaw(sealFrom(2, "next"));
    const auto got = a->waitForPayloads(2);
    EXPECT_EQ(got[0].body, bytesOf("held"));
    EXPECT_EQ(got[1].body, bytesOf("next"));
}

TEST_F(CoreNodeTest, WhatWaitsBehindAGapIsBoundedAndTheRestIsTakenWhenItComesAgain) {
    a = std::make_unique<Installation>(folder("a"));
    a->reportKind("test.kind");
    aId = a->startOnLoopback();
    const auto sender = freshKeys();
    const auto sealed = [&](std::uint64_t counter) {
        return sealTestKind(sender, aId, counter, std::to_string(counter));
    };
    const std::uint64_t held = corelib::node::PeerNode::kMaxHeldAhead;
    for (std::uint64_t c = 2; c <= held + 11; ++c) a->injectRaw(sealed(c));  // counter 1 is missing
    a->injectRaw(sealed(1));
    EXPECT_EQ(a->waitForPayloads(held + 1).size(), held + 1);
    // The first one past the bound was left for later, not lost: it counts when it comes again.
    a->injectRaw(sealed(held + 2));
    const auto got = a->waitForPayloads(held + 2);
    EXPECT_EQ(got.back().body, bytesOf(std::to_string(held + 2)));
}

TEST_F(CoreNodeTest, TheDataFolderAndItsStoresAreTheUsersAlone) {
    a = std::make_unique<Installation>(folder("a"));
    aId = a->startOnLoopback();
    a->call<ops::CreateServer>({"Mine"});
    namespace fs = std::filesystem;
    EXPECT_EQ(fs::status(a->dataDir()).permissions() & fs::perms::all, fs::perms::owner_all);
    for (const char* store : {"servers.db", "settings.db", "node.db"}) {
        ASSERT_TRUE(fs::exists(a->dataDir() / store)) << store;
        EXPECT_EQ(fs::status(a->dataDir() / store).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write)
            << store;
    }
}

// A `dhtnode` started by the test stands for the relay.
class Relay {
  public:
    explicit Relay(std::uint16_t port) {
        const std::string portText = std::to_string(port);
        char* argv[] = {const_cast<char*>("dhtnode"),
                        const_cast<char*>("-n"),
                        const_cast<char*>("29815"),
                        const_cast<char*>("-p"),
                        const_cast<char*>(portText.c_str()),
                        const_cast<char*>("-s"),
                        nullptr};
        if (posix_spawnp(&_pid, "dhtnode", nullptr, nullptr, argv, environ) != 0) _pid = -1;
    }
    ~Relay() { stop(); }
    void stop() {
        if (_pid <= 0) return;
        ::kill(_pid, SIGTERM);
        ::waitpid(_pid, nullptr, 0);
        _pid = -1;
    }
    bool running() const { return _pid > 0; }

  private:
    pid_t _pid = -1;
};

TEST_F(CoreNodeTest, ReportsTheRelayConnection) {
    const auto port = freeUdpPort();
    Relay relay(port);
    ASSERT_TRUE(relay.running());
    a = std::make_unique<Installation>(folder("a"));
    a->startOnLoopback({}, "127.0.0.1:" + std::to_string(port));
    EXPECT_FALSE(a->waitFor<ev::NetworkEvent_RelayConnecting>()->reconnecting);
    a->waitFor<ev::NetworkEvent_RelayConnected>({}, 30000);
    relay.stop();
    a->waitFor<ev::NetworkEvent_RelayDisconnected>({}, 30000);
    EXPECT_TRUE(a->waitFor<ev::NetworkEvent_RelayConnecting>([](const auto& e) { return e.reconnecting; }));
    EXPECT_THROW(a->call<ops::SetRelayUrl>({std::string("bad host:x")}), DriverCallError);
}

}  // namespace core_node_test
}  // namespace tarvex::testing
