// Envelopes over the application's data links between three cores that share no DHT: A is linked
// to B, B to C. B forwards what A sent for C; C takes it as A's, and drops an envelope that only
// claims to be A's. The test plays the applications, carrying each gossip operation across.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <chrono>

#include "node/envelope.h"
#include "node/node_config.h"
#include "identity/identity_key_pair.h"
#include "node_harness.h"

namespace tarvex::testing {
namespace peer_forwarding_test {

namespace ev = wire;
namespace ops = wire::ops;
using corelib::node::Bytes;

std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

class PeerForwardingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::filesystem::path base = _root.path().toStdString();
        a = std::make_unique<Installation>(base / "a");
        b = std::make_unique<Installation>(base / "b");
        c = std::make_unique<Installation>(base / "c");
        aId = a->startOnLoopback();
        bId = b->startOnLoopback();
        cId = c->startOnLoopback();
        a->call<ops::WebrtcPeerConnected>({bId});
        b->call<ops::WebrtcPeerConnected>({aId});
        b->call<ops::WebrtcPeerConnected>({cId});
        c->call<ops::WebrtcPeerConnected>({bId});
        c->reportKind("test.note");
    }

    // The gossip operations a core asked its application to send, in order.
    static std::vector<std::shared_ptr<const ev::NetworkEvent_GossipRelayOp>> relayOps(Installation& at) {
        std::vector<std::shared_ptr<const ev::NetworkEvent_GossipRelayOp>> out;
        for (const auto& e : at.events())
            if (auto op = std::dynamic_pointer_cast<const ev::NetworkEvent_GossipRelayOp>(e))
                out.push_back(op);
        return out;
    }

    QTemporaryDir _root;
    std::unique_ptr<Installation> a, b, c;
    std::string aId, bId, cId;
};

TEST_F(PeerForwardingTest, AForwardedEnvelopeArrivesAsItsSendersAndAForgedOneIsDropped) {
    a->sendPayload(cId, "test.note", {1, 2, 3});
    // A has no link to C: the envelope goes to its one linked peer.
    const auto fromA = a->waitFor<ev::NetworkEvent_GossipRelayOp>();
    ASSERT_EQ(std::vector<std::string>(fromA->targets.begin(), fromA->targets.end()),
              std::vector<std::string>{bId});
    b->call<ops::WebrtcGossipOpReceived>({aId, fromA->payload});
    const auto fromB = b->waitFor<ev::NetworkEvent_GossipRelayOp>();
    ASSERT_EQ(std::vector<std::string>(fromB->targets.begin(), fromB->targets.end()),
              std::vector<std::string>{cId});
    c->call<ops::WebrtcGossipOpReceived>({bId, fromB->payload});
    const auto got = c->waitForPayloads(1);
    EXPECT_EQ(got[0].peerId, aId);
    EXPECT_EQ(got[0].body, (std::vector<std::uint8_t>{1, 2, 3}));

    // Sealed by someone else in A's name: B does not pass it on, C does not take it.
    const auto stranger = corelib::IdentityKeyPair::fromSeed(Bytes(32, 7));
    const auto forged = corelib::node::seal(
        stranger, {aId, cId, 1, 0, corelib::node::randomMessageId(), nowMs()}, "test.note", Bytes{6, 6, 6});
    const auto opsBefore = relayOps(*b).size();
    b->call<ops::WebrtcGossipOpReceived>({aId, wire::Bytes(forged)});
    EXPECT_EQ(relayOps(*b).size(), opsBefore);
    c->call<ops::WebrtcGossipOpReceived>({bId, wire::Bytes(forged)});
    // Data from a peer the transport never reported linked counts for nothing either.
    c->call<ops::WebrtcGossipOpReceived>({aId, fromB->payload});
    EXPECT_EQ(c->payloads().size(), 1u);

    // An envelope over the size limit, sealed by A itself, is neither passed on nor taken.
    const auto aKeys = corelib::IdentityKeyPair::fromSeed(Bytes(32, 9));
    const auto large =
        corelib::node::seal(aKeys, {aKeys.peerId(), cId, 1, 0, corelib::node::randomMessageId(), nowMs()},
                            "test.note", Bytes(corelib::node::kMaxEnvelopeBytes, 5));
    b->call<ops::WebrtcPeerConnected>({aKeys.peerId()});
    c->call<ops::WebrtcPeerConnected>({aKeys.peerId()});
    const auto opsBeforeLarge = relayOps(*b).size();
    b->call<ops::WebrtcGossipOpReceived>({aKeys.peerId(), wire::Bytes(large)});
    EXPECT_EQ(relayOps(*b).size(), opsBeforeLarge);
    c->call<ops::WebrtcGossipOpReceived>({aKeys.peerId(), wire::Bytes(large)});
    EXPECT_EQ(c->payloads().size(), 1u);

    // With forwarding off B keeps what is not its own.
    b->call<ops::SetPeerForwardingEnabled>({false});
    a->sendPayload(cId, "test.note", {4});
    const auto second = a->waitFor<ev::NetworkEvent_GossipRelayOp>(
        [&](const auto& e) { return e.payload != fromA->payload; });
    const auto beforeOff = relayOps(*b).size();
    b->call<ops::WebrtcGossipOpReceived>({aId, second->payload});
    EXPECT_EQ(relayOps(*b).size(), beforeOff);
}

TEST_F(PeerForwardingTest, TransferReportsForTransfersNeverAskedForAreRefused) {
    EXPECT_THROW(a->call<ops::WebrtcSendComplete>({"t-1"}), DriverCallError);
    EXPECT_THROW(a->call<ops::WebrtcTransferComplete>({"t-1", "/etc/passwd", bId, "file", 0}),
                 DriverCallError);
    EXPECT_THROW(a->call<ops::WebrtcPingReport>({cId, 12}), DriverCallError);  // no link to C
    a->call<ops::WebrtcPingReport>({bId, 12});
    EXPECT_THROW(a->call<ops::WebrtcPeerConnected>({"not-a-peer"}), DriverCallError);
}

}  // namespace peer_forwarding_test
}  // namespace tarvex::testing
