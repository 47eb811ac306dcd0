// What strangers can make a core keep, between cores on loopback: one peer's repeated friend
// requests stay one request with one notice, hundreds of throw-away identities leave at most the
// cap of pending requests (the rest counted as dropped), and a stranger nobody answered leaves
// only a few direct messages, while a friend's messages and requests go through as before.

#include <gtest/gtest.h>
#include <sodium.h>

#include <QTemporaryDir>

#include "core_clock.h"
#include "identity/identity_key_pair.h"
#include "node/envelope.h"
#include "node/incoming_friend_requests.h"
#include "node/request_names.h"
#include "node_harness.h"

namespace tarvex::testing {
namespace strangers_test {

namespace ev = wire;
namespace ops = wire::ops;

template <typename Variant>
std::size_t countOf(const Installation& at, const std::function<bool(const Variant&)>& match = {}) {
    std::size_t n = 0;
    for (const auto& e : at.events())
        if (const auto* v = dynamic_cast<const Variant*>(e.get()); v && (!match || match(*v))) ++n;
    return n;
}

std::size_t pendingIncoming(Installation& at) {
    std::size_t n = 0;
    for (const auto& f : at.call<ops::LoadFriends>({std::string("pending")}))
        if (f.direction == "incoming") ++n;
    return n;
}

// Waits until everything `from` sent `to` before this has been handled.
void settle(Installation& from, Installation& to, const std::string& toId) {
    to.reportKind("test.marker");
    const auto before = to.payloads().size();
    from.sendPayload(toId, "test.marker", {});
    to.waitForPayloads(before + 1);
}

corelib::IdentityKeyPair freshIdentity() {
    std::array<std::uint8_t, 32> seed{};
    randombytes_buf(seed.data(), seed.size());
    return corelib::IdentityKeyPair::fromSeed(seed);
}

TEST(StrangersTest, FriendRequestsStayOnePerPeerAndAtMostTheCapWithTheDroppedCounted) {
    QTemporaryDir root;
    const std::filesystem::path base = root.path().toStdString();
    Installation host(base / "host"), stranger(base / "stranger"), friendly(base / "friend");
    const auto hostId = host.startOnLoopback();
    stranger.startOnLoopback({host.port()});
    const auto friendId = friendly.startOnLoopback({host.port()});

    // One peer asking a hundred times: one request, one notice.
    for (int i = 0; i < 100; ++i)
        stranger.sendPayload(hostId, "friend.request", corelib::node::requestNameBody("Sam"));
    settle(stranger, host, hostId);
    EXPECT_EQ(countOf<ev::NetworkEvent_FriendRequestReceived>(host), 1u);
    EXPECT_EQ(pendingIncoming(host), 1u);

    // Three hundred identities made for it: the newest hundred stay, the others are counted.
    constexpr std::size_t kThrowaways = 300;
    for (std::size_t i = 0; i < kThrowaways; ++i) {
        const auto keys = freshIdentity();
        host.injectRaw(corelib::node::seal(
            keys, {keys.peerId(), hostId, 0, 0, corelib::node::randomMessageId(), corelib::nowMs()},
            "friend.request", corelib::node::requestNameBody("Throwaway")));
    }
    const auto dropped = kThrowaways + 1 - corelib::kMaxIncomingFriendRequests;
    ASSERT_TRUE(eventually([&] {
        return countOf<ev::NetworkEvent_FriendRequestsDropped>(
                   host, [&](const auto& e) { return e.count == dropped; }) == 1;
    }));
    EXPECT_EQ(pendingIncoming(host), corelib::kMaxIncomingFriendRequests);
    EXPECT_EQ(host.call<ops::LoadSetting>({corelib::kDroppedFriendRequestsSetting}),
              std::optional<std::string>(std::to_string(dropped)));
    EXPECT_GE(host.logged("pending friend requests"), 1u);

    // Control: a real request after the flood is listed and can be accepted.
    friendly.call<ops::SendFriendRequest>({hostId});
    host.waitFor<ev::NetworkEvent_FriendRequestReceived>([&](const auto& e) { return e.peerId == friendId; });
    EXPECT_EQ(pendingIncoming(host), corelib::kMaxIncomingFriendRequests);
    host.call<ops::AcceptFriendRequest>({friendId});
    friendly.waitFor<ev::NetworkEvent_FriendRequestAccepted>(
        [&](const auto& e) { return e.peerId == hostId; });
}

TEST(StrangersTest, AStrangerNobodyAnsweredLeavesOnlyAFewMessagesAFriendAllOfThem) {
    QTemporaryDir root;
    const std::filesystem::path base = root.path().toStdString();
    Installation host(base / "host"), chatty(base / "chatty"), bulky(base / "bulky"),
        friendly(base / "friend");
    const auto hostId = host.startOnLoopback();
    const auto chattyId = chatty.startOnLoopback({host.port()});
    const auto bulkyId = bulky.startOnLoopback({host.port()});
    const auto friendId = friendly.startOnLoopback({host.port()});
    friendly.call<ops::SendFriendRequest>({hostId});
    host.waitFor<ev::NetworkEvent_FriendRequestReceived>([&](const auto& e) { return e.peerId == friendId; });
    host.call<ops::AcceptFriendRequest>({friendId});
    friendly.waitFor<ev::NetworkEvent_FriendRequestAccepted>();

    struct Case {
        Installation* from;
        std::string fromId;
        int messages;
        std::size_t bytes;
        std::uint32_t kept;
    };
    const Case kCases[] = {
        {&chatty, chattyId, 25, 100, 20},          // the cap on messages
        {&bulky, bulkyId, 10, 40 * 1024, 6},       // the cap on bytes: 256 KiB
        {&friendly, friendId, 25, 40 * 1024, 25},  // a friend: no cap
    };
    for (const auto& c : kCases)
        for (int i = 0; i < c.messages; ++i)
            c.from->call<ops::SendMessage>({hostId, std::string(c.bytes, 'a' + i % 26),
                                            "m-" + std::to_string(i), std::nullopt, std::nullopt});
    for (const auto& c : kCases) {
        settle(*c.from, host, hostId);
        EXPECT_EQ(host.call<ops::CountDmMessages>({c.fromId}), c.kept) << c.fromId;
    }
    EXPECT_GE(host.logged("dropped a direct message from the stranger " + chattyId), 1u);

    // Once the user answers, the stranger is one no more.
    host.call<ops::SendMessage>({chattyId, "hello", "reply-1", std::nullopt, std::nullopt});
    for (int i = 0; i < 5; ++i)
        chatty.call<ops::SendMessage>(
            {hostId, "more", "later-" + std::to_string(i), std::nullopt, std::nullopt});
    settle(chatty, host, hostId);
    EXPECT_EQ(host.call<ops::CountDmMessages>({chattyId}), 20u + 1 + 5);
}

}  // namespace strangers_test
}  // namespace tarvex::testing
