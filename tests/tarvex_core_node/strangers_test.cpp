// What strangers can make a core keep, between cores on loopback: one peer's repeated friend
// requests stay one request with one notice, hundreds of throw-away identities leave at most the
// cap of pending requests (the rest counted as dropped), a stranger nobody answered leaves
// only a few direct messages, while a friend's messages and requests go through as before, and
// the application is told to dial only those it may talk to, once however often a friend accepts,
// and device lists raise security alerts only about people the user knows, one for each change.

#include <gtest/gtest.h>
#include <sodium.h>

#include <QTemporaryDir>
#include <fstream>

#include "core_clock.h"
#include "identity/identity_key_pair.h"
#include "identity/security_alert_store.h"
#include "node/device_list.h"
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

TEST(StrangersTest, OnlyThoseTheUserMayTalkToAreRaisedForADialAndAFriendOncePerChange) {
    QTemporaryDir root;
    const std::filesystem::path base = root.path().toStdString();
    Installation host(base / "host"), friendly(base / "friend");
    const auto hostId = host.startOnLoopback();
    const auto friendId = friendly.startOnLoopback({host.port()});
    friendly.call<ops::SendFriendRequest>({hostId});
    host.waitFor<ev::NetworkEvent_FriendRequestReceived>([&](const auto& e) { return e.peerId == friendId; });
    host.call<ops::AcceptFriendRequest>({friendId});
    friendly.waitFor<ev::NetworkEvent_FriendRequestAccepted>();
    const auto raised = [](Installation& at, const std::string& device) {
        return countOf<ev::NetworkEvent_SessionEstablished>(
            at, [&](const auto& e) { return e.peerId == device; });
    };
    // The friend's next envelope raises its session.
    friendly.sendPayload(hostId, "typing", {});
    ASSERT_TRUE(eventually([&] { return raised(host, friendId) == 1; }));

    // Forty throw-away identities, one typing signal each: none of them is raised.
    std::vector<std::string> strangers;
    for (int i = 0; i < 40; ++i) {
        const auto keys = freshIdentity();
        strangers.push_back(keys.peerId());
        host.injectRaw(corelib::node::seal(
            keys, {keys.peerId(), hostId, 0, 0, corelib::node::randomMessageId(), corelib::nowMs()}, "typing",
            {}));
    }
    settle(friendly, host, hostId);
    for (const auto& stranger : strangers) EXPECT_EQ(raised(host, stranger), 0u) << stranger;

    // The friend accepting again and again (and greeting) raises nothing more at either end; a
    // second word about sessions not yet linked may come once, after its wait.
    const auto hostBefore = raised(host, friendId), friendBefore = raised(friendly, hostId);
    for (int i = 0; i < 50; ++i) friendly.sendPayload(hostId, "friend.accept", {});
    for (int i = 0; i < 50; ++i) host.sendPayload(friendId, "friend.accept", {});
    settle(friendly, host, hostId);
    settle(host, friendly, friendId);
    EXPECT_LE(raised(host, friendId), hostBefore + 1);
    EXPECT_LE(raised(friendly, hostId), friendBefore + 1);
}

// Signs a list of `identity` naming its own id and every device in `devices`.
std::vector<std::uint8_t> signedDeviceList(const corelib::IdentityKeyPair& identity, std::uint64_t version,
                                           const std::vector<corelib::IdentityKeyPair>& devices) {
    using corelib::node::DeviceList;
    DeviceList list{identity.peerId(), version, corelib::nowMs(), {{identity.peerId(), "", {}}}};
    for (const auto& device : devices) {
        const auto claim = DeviceList::claimMessage(identity.peerId(), device.peerId());
        std::vector<std::uint8_t> proof(crypto_sign_BYTES);
        crypto_sign_detached(proof.data(), nullptr, claim.data(), claim.size(), device.secretKey().data());
        list.devices.push_back({device.peerId(), "device", proof});
    }
    return list.sign([&](std::span<const std::uint8_t> m) {
        std::array<std::uint8_t, 64> sig{};
        crypto_sign_detached(sig.data(), nullptr, m.data(), m.size(), identity.secretKey().data());
        return sig;
    });
}

TEST(StrangersTest, DeviceListsRaiseOneAlertPerChangeAndOnlyAboutPeopleTheUserKnows) {
    QTemporaryDir root;
    Installation host(std::filesystem::path(root.path().toStdString()) / "host");
    const auto hostId = host.startOnLoopback();
    host.reportKind("test.marker");
    const auto stranger = freshIdentity(), friendly = freshIdentity();
    // Each list rides in an envelope of its identity; the host has handled it once it hands the
    // envelope on.
    const auto send = [&](const corelib::IdentityKeyPair& from, const std::string& kind,
                          const std::vector<std::uint8_t>& list) {
        const auto before = host.payloads().size();
        host.injectRaw(corelib::node::seal(
            from, {from.peerId(), hostId, 0, 0, corelib::node::randomMessageId(), corelib::nowMs()}, kind, {},
            list));
        if (kind == "test.marker") host.waitForPayloads(before + 1);
    };
    const auto growingLists = [&](const corelib::IdentityKeyPair& identity, std::uint64_t changes) {
        std::vector<corelib::IdentityKeyPair> devices;
        for (std::uint64_t version = 1; version <= changes; ++version) {
            for (int i = 0; i < 6; ++i) devices.push_back(freshIdentity());
            send(identity, "test.marker", signedDeviceList(identity, version, devices));
        }
    };
    const auto alerts = [&] { return host.call<ops::GetSecurityAlerts>().size(); };

    // A stranger's lists in a loop, each naming six new devices: no alert.
    growingLists(stranger, 40);
    EXPECT_EQ(alerts(), 0u);
    EXPECT_EQ(countOf<ev::NetworkEvent_SecurityAlert>(host), 0u);

    // A friend's: one alert for each change, naming the first few devices and counting the rest.
    host.call<ops::SendFriendRequest>({friendly.peerId()});
    send(friendly, "friend.accept", {});
    send(friendly, "test.marker", {});
    ASSERT_EQ(host.call<ops::LoadFriends>({std::string("accepted")}).size(), 1u);
    growingLists(friendly, 3);
    const auto kept = host.call<ops::GetSecurityAlerts>();
    ASSERT_EQ(kept.size(), 2u);  // the first list the host learns is no change
    EXPECT_EQ(kept[0].peerId, friendly.peerId());
    EXPECT_EQ(kept[0].kind, "new_device");
    EXPECT_TRUE(kept[0].detail.starts_with("6 new devices were linked: ")) << kept[0].detail;
    EXPECT_TRUE(kept[0].detail.ends_with(" and 1 more")) << kept[0].detail;
    EXPECT_EQ(countOf<ev::NetworkEvent_SecurityAlert>(host), 2u);

    // The store appends one line for each alert and one for an acknowledgement.
    host.call<ops::AcknowledgeSecurityAlertsForPeer>({friendly.peerId()});
    std::ifstream file(host.dataDir() / std::string(corelib::SecurityAlertStore::kFileName));
    std::size_t lines = 0;
    for (std::string line; std::getline(file, line);) ++lines;
    EXPECT_EQ(lines, 3u);
    for (const auto& alert : host.call<ops::GetSecurityAlerts>()) EXPECT_TRUE(alert.acknowledgedAt);
}

}  // namespace strangers_test
}  // namespace tarvex::testing
