// Rooms, the voice channel's frame key and the media forwarder between cores on loopback: peers
// that share a room code find each other and link up, a member asked for the frame key sends it
// while a non-member's request is ignored, and forwarder notices and the advertised forwarder
// reach who they are for.

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <cstdlib>

#include <QTemporaryDir>

#include "core_clock.h"
#include "identity/identity_key_pair.h"
#include "identity/peer_id.h"
#include "node/envelope.h"
#include "node/node_service.h"
#include "node_harness.h"

namespace tarvex::testing {
namespace rooms_test {

namespace ev = wire;
namespace ops = wire::ops;

std::vector<std::uint8_t> texts(std::vector<std::string> list) {
    return wire::toBytes(wire::List<std::string>(std::move(list)));
}

std::vector<std::string> textsIn(const std::vector<std::uint8_t>& body) {
    const auto list = wire::fromBytes<wire::List<std::string>>(body);
    return {list.begin(), list.end()};
}

bool hasEvent(Installation& at, const std::function<bool(const wire::NetworkEventRef&)>& match) {
    for (const auto& e : at.events())
        if (match(e)) return true;
    return false;
}

TEST(RoomsTest, PeersOfOneRoomFindEachOtherLinkUpAndGoWhenOneMovesOn) {
    QTemporaryDir root;
    const std::filesystem::path base = root.path().toStdString();
    Installation idle(base / "idle");
    EXPECT_THROW(idle.call<ops::JoinRoom>({"team-42"}), DriverCallError);  // no node yet

    Installation a(base / "a"), b(base / "b"), c(base / "c");
    // Invisible: without presence, only the room makes them known to each other.
    a.call<ops::SetInvisible>({true});
    b.call<ops::SetInvisible>({true});
    const auto aId = a.startOnLoopback();
    const auto bId = b.startOnLoopback({a.port()});
    const auto cId = c.startOnLoopback({a.port()});

    for (const auto& bad : std::vector<std::string>{"", "has space", "bad/code", std::string(129, 'x')})
        EXPECT_THROW(a.call<ops::JoinRoom>({bad}), DriverCallError) << bad;

    a.call<ops::JoinRoom>({"team-42"});
    b.call<ops::JoinRoom>({"team-42"});
    a.waitFor<ev::NetworkEvent_PeerDiscovered>([&](const auto& e) { return e.peer.peerId == bId; });
    b.waitFor<ev::NetworkEvent_PeerDiscovered>([&](const auto& e) { return e.peer.peerId == aId; });

    // The greater id asks; the other one's application dials.
    auto& dialer = aId < bId ? a : b;
    const auto& asker = aId < bId ? bId : aId;
    const auto& dialerId = aId < bId ? aId : bId;
    dialer.waitFor<ev::NetworkEvent_GossipConnect>([&](const auto& e) { return e.peerId == asker; });

    // C knows the code but is not in the room: its request opens no link.
    dialer.reportKind("test.marker");
    c.sendPayload(dialerId, "gossip.connect", texts({corelib::roomTopic("team-42")}));
    c.sendPayload(dialerId, "test.marker", {});
    dialer.waitForPayloads(1);
    EXPECT_FALSE(hasEvent(dialer, [&](const auto& e) {
        const auto* v = dynamic_cast<const ev::NetworkEvent_GossipConnect*>(e.get());
        return v && v->peerId == cId;
    }));

    // The applications report the data link open; moving on closes it on both sides.
    a.call<ops::WebrtcPeerConnected>({bId});
    b.call<ops::WebrtcPeerConnected>({aId});
    a.call<ops::JoinRoom>({"elsewhere"});
    a.waitFor<ev::NetworkEvent_RoomCleared>();
    a.waitFor<ev::NetworkEvent_GossipDisconnect>([&](const auto& e) { return e.peerId == bId; });
    b.waitFor<ev::NetworkEvent_PeerExpired>([&](const auto& e) { return e.peerId == aId; });
    b.waitFor<ev::NetworkEvent_GossipDisconnect>([&](const auto& e) { return e.peerId == aId; });
}

TEST(RoomsTest, AMemberSendsTheFrameKeyAgainAndABootstrapReachesEveryone) {
    QTemporaryDir root;
    const std::filesystem::path base = root.path().toStdString();
    Installation a(base / "a"), b(base / "b"), c(base / "c");
    const auto aId = a.startOnLoopback();
    const auto bId = b.startOnLoopback({a.port()});
    const auto cId = c.startOnLoopback({a.port()});
    const auto [server, channel] = shareVoiceChannel(a, {{&b, bId}});

    a.call<ops::VoiceChannelJoin>({server, channel});
    b.call<ops::VoiceChannelJoin>({server, channel});
    a.waitFor<ev::NetworkEvent_VoiceChannelJoined>([&](const auto& e) { return e.peerId == bId; });
    b.waitFor<ev::NetworkEvent_VoiceChannelJoined>([&](const auto& e) { return e.peerId == aId; });

    EXPECT_THROW(c.call<ops::VoiceSframeHeal>({server, channel, aId, false}), DriverCallError);  // not joined
    EXPECT_THROW(a.call<ops::VoiceSframeHeal>({server, channel, cId, false}),
                 DriverCallError);  // not a member

    // A non-member's request gets nothing out of A (which would otherwise make the key).
    a.reportKind("test.marker");
    c.sendPayload(aId, "voice.key-request", texts({server, channel}));
    c.sendPayload(aId, "test.marker", {});
    a.waitForPayloads(1);
    const auto isKey = [](const wire::NetworkEventRef& e) {
        return dynamic_cast<const ev::NetworkEvent_MlsEpochChanged*>(e.get()) != nullptr;
    };
    EXPECT_FALSE(hasEvent(a, isKey));

    // B asks A: A, holding none yet, makes the key and sends it, sealed to B.
    b.call<ops::VoiceSframeHeal>({server, channel, aId, false});
    const auto atA = a.waitFor<ev::NetworkEvent_MlsEpochChanged>();
    const auto atB = b.waitFor<ev::NetworkEvent_MlsEpochChanged>();
    EXPECT_EQ(atB->serverId, server);
    EXPECT_EQ(atB->channelId, std::optional<std::string>(channel));
    EXPECT_EQ(atB->epoch, 1u);
    EXPECT_EQ(atB->sframeKey.size(), 32u);
    EXPECT_TRUE(atA->sframeKey.sameItems(atB->sframeKey));

    // A fresh key group: the next epoch, made by B, at both.
    b.call<ops::VoiceSframeHeal>({server, channel, aId, true});
    const auto second = [](const ev::NetworkEvent_MlsEpochChanged& e) { return e.epoch == 2; };
    const auto newAtA = a.waitFor<ev::NetworkEvent_MlsEpochChanged>(second);
    const auto newAtB = b.waitFor<ev::NetworkEvent_MlsEpochChanged>(second);
    EXPECT_TRUE(newAtA->sframeKey.sameItems(newAtB->sframeKey));
    EXPECT_FALSE(newAtA->sframeKey.sameItems(atA->sframeKey));
    for (const auto& e : c.events()) EXPECT_FALSE(isKey(e));
}

TEST(RoomsTest, ForwarderNoticesReachTheForwarderWhichIsAdvertisedOnceSeen) {
    QTemporaryDir root;
    const std::filesystem::path base = root.path().toStdString();
    Installation f(base / "f"), b(base / "b");
    const auto fId = f.startOnLoopback();
    const auto bId = b.startOnLoopback({f.port()});
    b.waitFor<ev::NetworkEvent_MediaForwarderInfo>(
        [](const auto& e) { return e.peerId.empty() && !e.online; });

    // The infrastructure forwarder is a setting, read again when the node starts.
    b.saveSetting("node_media_forwarder", fId);
    b.call<ops::StopNode>();
    b.call<ops::StartNode>();
    b.waitFor<ev::NetworkEvent_MediaForwarderInfo>(
        [&](const auto& e) { return e.peerId == fId && !e.online; });
    b.waitFor<ev::NetworkEvent_MediaForwarderInfo>(
        [&](const auto& e) { return e.peerId == fId && e.online; });

    f.reportKind("fwd.room");
    f.reportKind("fwd.feed");
    EXPECT_THROW(b.call<ops::JoinForwarderRoom>({"not-a-peer"}), DriverCallError);
    b.call<ops::JoinForwarderRoom>({bId});  // its own engine: nothing to tell
    b.call<ops::JoinForwarderRoom>({fId});
    auto got = f.waitForPayloads(1);
    EXPECT_EQ(got[0].peerId, bId);
    EXPECT_EQ(got[0].kind, "fwd.room");
    EXPECT_EQ(textsIn(got[0].body), std::vector<std::string>{"join"});

    EXPECT_THROW(b.call<ops::SetForwarderFeed>({fId, "screen", "", bId, true}),
                 DriverCallError);  // into itself
    EXPECT_THROW(b.call<ops::SetForwarderExpectation>({"nobody", "screen", true}), DriverCallError);
    b.call<ops::SetForwarderExpectation>({fId, "screen", true});
    b.call<ops::SetForwarderFeed>({fId, "screen", "cam-1", fId, true});
    got = f.waitForPayloads(2);
    EXPECT_EQ(textsIn(got[1].body), (std::vector<std::string>{fId, "screen", "cam-1", "start"}));
    // An empty stream id stops every feed of that origin.
    b.call<ops::SetForwarderFeed>({fId, "screen", "", fId, false});
    got = f.waitForPayloads(3);
    EXPECT_EQ(textsIn(got[2].body), (std::vector<std::string>{fId, "screen", "cam-1", "stop"}));

    b.call<ops::LeaveForwarderRoom>({fId});
    got = f.waitForPayloads(4);
    EXPECT_EQ(textsIn(got[3].body), std::vector<std::string>{"leave"});
}

// Saved while the node runs, the forwarder is advertised at once (online when it is present);
// the setting holds only a peer id or the empty text.
TEST(RoomsTest, TheForwarderSettingTakesEffectWhenSavedAndHoldsOnlyAPeerId) {
    QTemporaryDir root;
    const std::filesystem::path base = root.path().toStdString();
    Installation f(base / "f"), b(base / "b");
    const auto fId = f.startOnLoopback();
    b.startOnLoopback({f.port()});
    b.saveSetting("node_media_forwarder", fId);
    b.waitFor<ev::NetworkEvent_MediaForwarderInfo>(
        [&](const auto& e) { return e.peerId == fId && e.online; });
    const std::vector<std::string> malformed{"relay.example.org", fId.substr(0, 40), fId + "z",
                                             "12D3KooW9pNAk8aiBuGVQtWRdbkLmo5qVL3e2h5UxbN2Nz9ttwiw"};
    for (const std::string& bad : malformed)
        EXPECT_THROW(b.saveSetting("node_media_forwarder", bad), DriverCallError) << bad;
    EXPECT_EQ(b.call<ops::LoadSetting>({"node_media_forwarder"}), fId);
    b.saveSetting("node_media_forwarder", "");
    EXPECT_EQ(b.call<ops::LoadSetting>({"node_media_forwarder"}), "");
}

TEST(RoomsTest, TheAdvertisedForwarderServesDevicesItSharesNoChannelWith) {
    QTemporaryDir root;
    const std::filesystem::path base = root.path().toStdString();
    Installation f(base / "f"), sharer(base / "s"), feeder(base / "b"), viewer(base / "v");
    const auto fId = f.startOnLoopback();
    f.saveSetting("node_media_forwarder", fId);
    f.call<ops::StopNode>();
    f.call<ops::StartNode>();
    f.waitFor<ev::NetworkEvent_MediaForwarderInfo>(
        [&](const auto& e) { return e.peerId == fId && e.online; });
    // The others name it too, and talk to it once they have seen it.
    const auto useForwarder = [&](Installation& node) {
        const auto id = node.startOnLoopback({f.port()});
        node.saveSetting("node_media_forwarder", fId);
        node.call<ops::StopNode>();
        node.call<ops::StartNode>();
        node.waitFor<ev::NetworkEvent_MediaForwarderInfo>(
            [&](const auto& e) { return e.peerId == fId && e.online; });
        return id;
    };
    const auto sId = useForwarder(sharer);
    const auto bId = useForwarder(feeder);
    const auto vId = useForwarder(viewer);
    // It serves the members of a server it is a member of.
    const auto serverId = f.call<ops::CreateServer>({"Forwarded"});
    for (auto [node, id] : {std::pair{&sharer, sId}, std::pair{&feeder, bId}, std::pair{&viewer, vId}})
        joinServer(f, *node, serverId, id);
    const auto heard = [&](Installation& from, const std::string& fromId, const std::string& type,
                           const std::string& payload) {
        from.call<ops::ForwarderSendSignal>({fId, type, payload});
        f.waitFor<ev::NetworkEvent_ForwarderSignal>([&](const auto& e) {
            return e.fromPeer == fromId && e.signalType == type && e.payload == payload;
        });
    };

    // None of them shares a voice channel with it: the sharer registers its stream naming its feeder,
    // the feeder offers its copy, a viewer attaches, and each is heard (without a join first, too:
    // a join may arrive after the signals sent behind it).
    sharer.call<ops::JoinForwarderRoom>({fId});
    heard(sharer, sId, "fwd_stream_register",
          R"({"origin":{"peer":")" + sId + R"(","kind":"screen","stream":"s1"},"allowed_viewers":[")" + vId +
              R"("],"feeder":")" + bId + R"("})");
    feeder.call<ops::SetForwarderFeed>({sId, "screen", "s1", fId, true});
    heard(feeder, bId, "fwd_ingest_offer", R"({"sdp":"v=0"})");
    heard(viewer, vId, "fwd_attach", R"({"origin":{"peer":")" + sId + R"("}})");
    EXPECT_EQ(f.logged("dropped a forwarder signal"), 0u);
}

TEST(RoomsTest, TheAdvertisedForwarderServesOnlyItsPeopleAndBoundsWhatAMemberRegisters) {
    QTemporaryDir root;
    const std::filesystem::path base = root.path().toStdString();
    Installation f(base / "f"), member(base / "m");
    const auto fId = f.startOnLoopback();
    f.saveSetting("node_media_forwarder", fId);
    f.call<ops::StopNode>();
    f.call<ops::StartNode>();
    const auto mId = member.startOnLoopback({f.port()});
    joinServer(f, member, f.call<ops::CreateServer>({"Forwarded"}), mId);
    f.reportKind("test.marker");
    const auto settle = [&] {
        const auto before = f.payloads().size();
        member.sendPayload(fId, "test.marker", {});
        f.waitForPayloads(before + 1);
    };

    // Seventy throw-away identities asking to join: none is counted, and the member still is.
    for (int i = 0; i < 70; ++i) {
        std::array<std::uint8_t, 32> seed{};
        randombytes_buf(seed.data(), seed.size());
        const auto keys = corelib::IdentityKeyPair::fromSeed(seed);
        f.injectRaw(corelib::node::seal(
            keys, {keys.peerId(), fId, 0, 0, corelib::node::randomMessageId(), corelib::nowMs()}, "fwd.room",
            texts({"join"})));
    }
    member.sendPayload(fId, "fwd.room", texts({"join"}));
    settle();
    EXPECT_EQ(f.logged("dropped a forwarder room notice from"), 70u);
    EXPECT_EQ(f.logged(mId + " joined this node's forwarder room"), 1u);

    // Registrations: ids of a bounded length, a bounded number per member.
    const auto registration = [&](const std::string& stream) {
        return texts({"fwd_stream_register", R"({"origin":{"peer":")" + mId +
                                                 R"(","kind":"screen","stream":")" + stream +
                                                 R"("},"feeder":")" + mId + R"("})"});
    };
    member.sendPayload(fId, "signal.forwarder", registration(std::string(16 * 1024, 'x')));
    for (int i = 0; i < 20; ++i)
        member.sendPayload(fId, "signal.forwarder", registration("s" + std::to_string(i)));
    settle();
    EXPECT_EQ(f.logged("dropped a stream registration from " + mId + ": an id longer than"), 1u);
    EXPECT_EQ(f.logged("dropped a stream registration from " + mId + ": too many streams of one member"), 4u);

    // Gone from the network: it leaves the room by itself.
    member.call<ops::StopNode>();
    EXPECT_TRUE(eventually([&] { return f.logged(mId + " left this node's forwarder room") == 1; }, 30000));
}

std::string strangerId() {
    std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> publicKey{};
    std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secretKey{};
    crypto_sign_keypair(publicKey.data(), secretKey.data());
    return corelib::peerIdFromPublicKey(publicKey);
}

// The DHT listens a node holds (its inbox, presence, servers, voice channels, a room and the device
// lists it follows) stay within its limit: strangers' device lists make room by dropping the one
// used longest ago, a server past the limit is refused and raised as a cap hit, and the budget is
// raised whenever it changes.
TEST(RoomsTest, ARoomBudgetIsRaisedAndNeverExceeded) {
    QTemporaryDir root;
    const std::filesystem::path base = root.path().toStdString();
    ::setenv("TARVEX_ROOM_LIMIT", "8", 1);
    Installation a(base / "a");
    ::unsetenv("TARVEX_ROOM_LIMIT");
    a.startOnLoopback();
    // The inbox, presence and the own identity's device list.
    a.waitFor<ev::NetworkEvent_RoomBudgetUpdate>([](const auto& e) { return e.joined == 3 && e.limit == 8; });

    for (int i = 0; i < 10; ++i) a.sendPayload(strangerId(), "test.marker", {});
    a.waitFor<ev::NetworkEvent_RoomBudgetUpdate>([](const auto& e) { return e.joined == 8; });
    EXPECT_TRUE(eventually([&] { return a.logged("to make room") >= 5; }, 5000));

    std::optional<std::string> refused;
    for (int i = 0; i < 8 && !refused; ++i) {
        a.call<ops::CreateServer>({"Guild " + std::to_string(i)});
        for (const auto& e : a.events())
            if (const auto* hit = dynamic_cast<const ev::NetworkEvent_RoomCapHit*>(e.get()))
                refused = hit->room;
    }
    if (!refused) refused = a.waitFor<ev::NetworkEvent_RoomCapHit>()->room;
    EXPECT_TRUE(refused->starts_with("server/")) << *refused;
    EXPECT_GE(a.logged("rooms are in use"), 1u);
    for (const auto& e : a.events()) {
        if (const auto* budget = dynamic_cast<const ev::NetworkEvent_RoomBudgetUpdate*>(e.get())) {
            EXPECT_LE(budget->joined, 8u);
        }
    }
}

}  // namespace rooms_test
}  // namespace tarvex::testing
