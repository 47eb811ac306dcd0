// A device linked to an identity on loopback: the code handshake, approval and transfer, the new
// device speaking with its own key, a friend's message reaching both devices, the new device's
// message arriving as the person's, and a removed device refused.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <thread>

#include "node_harness.h"

namespace tarvex::testing {
namespace linked_devices_test {

namespace ev = wire;
namespace ops = wire::ops;

bool linksDevice(Installation& at, const std::string& device, const std::string& identity) {
    const auto links = at.call<ops::GetDeviceLinks>();
    return std::any_of(links.begin(), links.end(), [&](const auto& l) {
        return l.devicePeerId == device && l.identityPeerId == identity;
    });
}

TEST(LinkedDevicesTest, ALinkedDeviceSpeaksForThePersonUntilItIsRemoved) {
    QTemporaryDir root;
    const std::filesystem::path base = root.path().toStdString();
    Installation a(base / "a"), b(base / "b"), c(base / "c");
    const auto aId = a.startOnLoopback();
    const auto cId = c.startOnLoopback({a.port()});
    const auto bFirstId = b.startOnLoopback({a.port()});
    c.call<ops::SendFriendRequest>({aId});
    a.waitFor<ev::NetworkEvent_FriendRequestReceived>([&](const auto& e) { return e.peerId == cId; });
    a.call<ops::AcceptFriendRequest>({cId});
    c.waitFor<ev::NetworkEvent_FriendRequestAccepted>([&](const auto& e) { return e.peerId == aId; });

    // A malformed code never reaches the network.
    b.call<ops::ResolveLinkCode>({"abc", false, false});
    b.waitFor<ev::NetworkEvent_LinkCodeError>([](const auto& e) { return e.error == "invalid"; });

    // The existing device shows a code, the new one enters it, the user approves.
    a.call<ops::ClaimLinkCode>({"KX7P2M"});
    a.waitFor<ev::NetworkEvent_LinkCodeClaimed>([](const auto& e) { return e.code == "KX7P2M"; });
    EXPECT_THROW(a.call<ops::AcceptLinkPush>({bFirstId, false, false}), DriverCallError);  // nobody asked yet
    b.call<ops::ResolveLinkCode>({"KX7P2M", false, false});
    const auto ask = a.waitFor<ev::NetworkEvent_SiblingLinkAvailable>();
    EXPECT_EQ(ask->peerId, bFirstId);
    a.call<ops::AcceptLinkPush>({bFirstId, false, false});
    a.waitFor<ev::NetworkEvent_LinkPushComplete>();
    const auto done = b.waitFor<ev::NetworkEvent_LinkComplete>();
    EXPECT_EQ(done->friendCount, 1u);
    b.waitFor<ev::NetworkEvent_LinkProgress>();

    // The application wipes, restarts and installs the linked identity.
    b.call<ops::StashPendingWipe>();
    b.restart();
    b.call<ops::PerformPendingWipe>();
    b.call<ops::ImportPendingLink>();
    EXPECT_EQ(b.startOnLoopback({a.port()}), aId);
    const auto bDevice = b.call<ops::GetLocalDevicePeerId>();
    ASSERT_TRUE(bDevice);
    EXPECT_NE(*bDevice, aId);
    EXPECT_NE(*bDevice, bFirstId);
    const auto friends = b.call<ops::LoadFriends>({std::nullopt});
    ASSERT_EQ(friends.size(), 1u);
    EXPECT_EQ(friends[0].peerId, cId);
    EXPECT_TRUE(linksDevice(a, *bDevice, aId));
    ASSERT_TRUE(eventually([&] { return linksDevice(c, *bDevice, aId); }));

    // A friend's message reaches both devices; the new device's arrives as the person's.
    c.call<ops::SendMessage>({aId, "to both", "m-1", std::nullopt, std::nullopt});
    for (auto* device : {&a, &b}) {
        const auto got = device->waitFor<ev::NetworkEvent_MessageReceived>(
            [](const auto& e) { return e.messageId == "m-1"; });
        EXPECT_EQ(got->fromPeer, cId);
    }
    b.call<ops::SendMessage>({cId, "from the new device", "m-2", std::nullopt, std::nullopt});
    const auto fromB =
        c.waitFor<ev::NetworkEvent_MessageReceived>([](const auto& e) { return e.messageId == "m-2"; });
    EXPECT_EQ(fromB->fromPeer, aId);

    // Removed: the device learns it, the friend refuses what it still sends.
    EXPECT_THROW(a.call<ops::RevokeDevice>({aId}), DriverCallError);
    a.call<ops::RevokeDevice>({*bDevice});
    b.waitFor<ev::NetworkEvent_SelfRevoked>();
    ASSERT_TRUE(eventually([&] { return !linksDevice(c, *bDevice, aId); }));
    b.call<ops::SendMessage>({cId, "after removal", "m-3", std::nullopt, std::nullopt});
    c.waitFor<ev::NetworkEvent_SecurityAlert>([](const auto& e) { return e.kind == "revoked_device"; });
    for (const auto& e : c.events()) {
        const auto* m = dynamic_cast<const ev::NetworkEvent_MessageReceived*>(e.get());
        EXPECT_FALSE(m && m->messageId == "m-3");
    }

    // The removed device wipes itself as the application does on being told: its folder, which
    // held the identity's stores, then holds nothing of the identity.
    const auto heldByB = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(base / "b"))
            if (entry.path().filename() != "core_debug.log")
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    for (const char* store : {"messages.db", "servers.db", "node.db"})
        EXPECT_TRUE(std::filesystem::exists(base / "b" / store)) << store;
    b.call<ops::StashPendingWipe>();
    b.restart();
    b.call<ops::PerformPendingWipe>();
    EXPECT_FALSE(b.call<ops::HasIdentity>());
    EXPECT_EQ(heldByB(), std::vector<std::string>{}) << "left: " << [&] {
        std::string all;
        for (const auto& name : heldByB()) all += name + " ";
        return all;
    }();
}

TEST(LinkedDevicesTest, ALinkCodeNobodyClaimedIsNotFound) {
    QTemporaryDir root;
    Installation a(std::filesystem::path(root.path().toStdString()) / "a");
    a.startOnLoopback();
    a.call<ops::ResolveLinkCode>({"ZZZZ22", false, false});
    const auto error = a.waitFor<ev::NetworkEvent_LinkCodeError>();
    EXPECT_EQ(error->error, "not_found");
    EXPECT_EQ(error->code, "ZZZZ22");
}

}  // namespace linked_devices_test
}  // namespace tarvex::testing
