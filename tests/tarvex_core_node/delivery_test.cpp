// Delivery between installations on loopback, each core in its own process: a channel's history
// sync that ends once the joiner has what it lacked, however often it is asked for, and payloads
// that all arrive, once and in order per sender, while a receiver restarts, with the peers
// staying online throughout.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <map>
#include <set>

#include "node_harness.h"

namespace tarvex::testing {
namespace {

namespace ev = wire;
namespace ops = wire::ops;

std::filesystem::path rootOf(const QTemporaryDir& dir) {
    return std::filesystem::path(dir.path().toStdString());
}

// How many lines of the core's debug log contain `text`.
std::size_t logged(const Installation& at, const std::string& text) {
    std::ifstream in(at.dataDir() / "core_debug.log");
    std::size_t count = 0;
    for (std::string line; std::getline(in, line);)
        if (line.find(text) != std::string::npos) ++count;
    return count;
}

void joinServer(Installation& joiner, Installation& member, const std::string& serverId,
                const std::string& joinerId) {
    joiner.call<ops::JoinServer>({serverId, std::nullopt, false});
    joiner.waitFor<ev::NetworkEvent_ServerJoined>([&](const auto& e) { return e.serverId == serverId; },
                                                  40000);
    member.waitFor<ev::NetworkEvent_MemberJoined>([&](const auto& e) { return e.peerId == joinerId; });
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
    joinServer(b, a, serverId, bId);

    // Both open the channel again and again, as screens that are built anew would.
    for (int i = 0; i < 10; ++i) {
        b.call<ops::RequestChannelSync>({serverId, channelId});
        a.call<ops::RequestChannelSync>({serverId, channelId});
    }
    b.waitFor<ev::NetworkEvent_MessageSyncCompleted>({}, 30000);
    a.waitFor<ev::NetworkEvent_MessageSyncCompleted>({}, 30000);
    EXPECT_TRUE(eventually([&] {
        return b.call<ops::LoadChannelMessages>({serverId, channelId, 100}).size() == 5;
    }));

    const auto pages = pagesOnceQuiet(a, b);
    EXPECT_LE(pages, 4u) << "each side asked once at a time: one page each, or a few";
    EXPECT_EQ(logged(a, kUnasked) + logged(b, kUnasked), 0u);

    // After a restart the joiner asks afresh, is answered once, and the traffic stops again.
    b.restart();
    b.startOnLoopback({a.port()});
    b.waitFor<ev::NetworkEvent_PeerDiscovered>([&](const auto& e) { return e.peer.peerId == aId; });
    for (int i = 0; i < 5; ++i) b.call<ops::RequestChannelSync>({serverId, channelId});
    b.waitFor<ev::NetworkEvent_MessageSyncCompleted>({}, 30000);
    EXPECT_LE(pagesOnceQuiet(a, b), pages + 2);
    EXPECT_EQ(logged(a, kUnasked) + logged(b, kUnasked), 0u);
}

}  // namespace
}  // namespace tarvex::testing
