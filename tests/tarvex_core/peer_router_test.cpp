/*
 * Checks a router that stands between senders and a replaceable transport. Outgoing payloads queue
 * while no transport is installed and are flushed in order on installation; incoming ones are
 * passed to the handler registered for their kind.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "transport/peer_transport.h"

namespace tarvex::corelib {
namespace peer_router_test {

class RecordingTransport : public PeerTransport {
  public:
    void send(PeerPayload payload) override { sent.push_back(std::move(payload)); }
    std::vector<PeerPayload> sent;
};

TEST(PeerRouterTest, PayloadsWaitInOrderUntilANodeIsInstalled) {
    PeerRouter router;
    router.sendToPeer("a", "dm", {1});
    router.sendToPeer("b", "dm", {2});
    ASSERT_EQ(router.pending().size(), 2u);

    // The test keeps its own reference, to read what was sent.
    auto node = std::make_shared<RecordingTransport>();
    router.installTransport(node);
    router.sendToPeer("c", "dm", {3});

    ASSERT_EQ(node->sent.size(), 3u);
    EXPECT_EQ(node->sent[0].peerId, "a");
    EXPECT_EQ(node->sent[1].peerId, "b");
    EXPECT_EQ(node->sent[2].peerId, "c");
    EXPECT_TRUE(router.pending().empty());

    // Installing null takes the node away, so later payloads queue again.
    router.installTransport(nullptr);
    router.sendToPeer("d", "dm", {4});
    EXPECT_EQ(router.pending().size(), 1u);
}

TEST(PeerRouterTest, InboundGoesToTheKindsHandlerAndFailuresAreContained) {
    PeerRouter router;
    std::vector<std::string> seen;
    router.onInbound("dm", [&](const PeerPayload& p) { seen.push_back(p.peerId); });
    router.onInbound("bad", [](const PeerPayload&) { throw std::runtime_error("malformed"); });

    // True means a handler ran to its end; an unknown kind or a throwing handler gives false, and
    // the exception does not escape.
    EXPECT_TRUE(router.deliverInbound({"peer", "dm", {}}));
    EXPECT_FALSE(router.deliverInbound({"peer", "unknown", {}}));
    EXPECT_FALSE(router.deliverInbound({"peer", "bad", {}}));
    EXPECT_EQ(seen, std::vector<std::string>{"peer"});
}

}  // namespace peer_router_test
}  // namespace tarvex::corelib
