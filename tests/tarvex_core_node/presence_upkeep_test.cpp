// Presence and membership with the bounded upkeep, between real cores on loopback: one device
// renews its announcement on the DHT and each node renews its own to two neighbours over links
// (the environment lowers both, so six installations behave as a large server's members do). A
// member that joins is seen by every member and listed by all; a member that crashes goes silent
// and expires at every other member, and nobody alive expires; started again it is back at all.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QTemporaryDir>
#include <chrono>
#include <iostream>
#include <set>

#include "channel_storm.h"
#include "node/peer_node.h"

namespace tarvex::testing {
namespace presence_upkeep_test {

namespace ev = wire;
namespace ops = wire::ops;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMembers = 5;
// A lease lapses 65 s after the last renewal; the note that says so travels in moments.
constexpr int kExpiryWaitMs = static_cast<int>(corelib::node::PeerNode::kPeerExpiresAfterMs) + 30'000;

class PresenceUpkeepTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("TARVEX_RENDEZVOUS", "1", 1);
        ::setenv("TARVEX_NEIGHBOURS", "2", 1);
        crowd.emplace(dir.path().toStdString(), kMembers);
    }
    void TearDown() override {
        crowd.reset();
        ::unsetenv("TARVEX_RENDEZVOUS");
        ::unsetenv("TARVEX_NEIGHBOURS");
    }

    static std::size_t expiries(Installation& at, const std::string& device) {
        std::size_t n = 0;
        for (const auto& e : at.events())
            if (const auto* v = e->as<ev::NetworkEvent_PeerExpired>(); v && v->peerId == device) ++n;
        return n;
    }
    static std::set<const ev::NetworkEvent*> mark(Installation& at) {
        std::set<const ev::NetworkEvent*> seen;
        for (const auto& e : at.events()) seen.insert(e.get());
        return seen;
    }

    QTemporaryDir dir;
    std::optional<CrowdedChannel> crowd;
};

TEST_F(PresenceUpkeepTest, ANewMemberIsSeenByAllAndASilentOneExpiresAtAll) {
    auto& c = *crowd;
    // Who is online settles once each has found the others.
    for (std::size_t i = 0; i < kMembers; ++i)
        for (std::size_t j = 0; j < kMembers; ++j)
            if (i != j)
                c.member(i).waitFor<ev::NetworkEvent_PeerDiscovered>(
                    [&](const auto& e) { return e.peer.peerId == c.id(j); }, 60000);

    // A sixth joins: every member sees it online and lists it.
    Installation joiner(std::filesystem::path(dir.path().toStdString()) / "joiner");
    const auto joinerId = joiner.startOnLoopback({c.member(0).port()});
    joinServer(c.member(0), joiner, c.channel().serverId, joinerId);
    for (std::size_t i = 0; i < kMembers; ++i) {
        c.member(i).waitFor<ev::NetworkEvent_PeerDiscovered>(
            [&](const auto& e) { return e.peer.peerId == joinerId; }, 60000);
        ASSERT_TRUE(eventually(
            [&] {
                for (const auto& m : c.member(i).call<ops::GetServerMembers>({c.channel().serverId}))
                    if (m.peerId == joinerId) return true;
                return false;
            },
            60000))
            << "member " << i << " does not list the joiner";
    }

    // Member 3 crashes: it says nothing, and every other member (those that held no lease on it
    // too) is told it is gone once its lease lapses somewhere.
    constexpr std::size_t kSilent = 3;
    std::vector<std::set<const ev::NetworkEvent*>> before;
    for (std::size_t i = 0; i < kMembers; ++i) before.push_back(mark(c.member(i)));
    const auto beforeJoiner = mark(joiner);
    const auto crashed = Clock::now();
    c.member(kSilent).restart(Installation::End::crash);
    const auto silentId = c.id(kSilent);
    const auto goneAfter = [&](Installation& at, const std::set<const ev::NetworkEvent*>& seen) {
        at.waitFor<ev::NetworkEvent_PeerExpired>(
            [&](const auto& e) { return !seen.contains(&e) && e.peerId == silentId; }, kExpiryWaitMs);
    };
    for (std::size_t i = 0; i < kMembers; ++i)
        if (i != kSilent) goneAfter(c.member(i), before[i]);
    goneAfter(joiner, beforeJoiner);
    std::cout << "every member was told the silent one is gone after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - crashed).count()
              << " ms\n";

    // Nobody alive expired anywhere: leases held on them were renewed, or handed over in order.
    std::vector<std::string> alive{joinerId};
    for (std::size_t i = 0; i < kMembers; ++i)
        if (i != kSilent) alive.push_back(c.id(i));
    for (std::size_t i = 0; i < kMembers; ++i) {
        if (i == kSilent) continue;
        for (const auto& device : alive) EXPECT_EQ(expiries(c.member(i), device), 0u) << "member " << i;
    }
    for (const auto& device : alive) EXPECT_EQ(expiries(joiner, device), 0u) << "the joiner";

    // Started again, it is back at every member.
    for (std::size_t i = 0; i < kMembers; ++i) before[i] = mark(c.member(i));
    c.startAgain(kSilent);
    for (std::size_t i = 0; i < kMembers; ++i) {
        if (i == kSilent) continue;
        c.member(i).waitFor<ev::NetworkEvent_PeerDiscovered>(
            [&](const auto& e) { return !before[i].contains(&e) && e.peer.peerId == silentId; }, 60000);
    }
}

}  // namespace presence_upkeep_test
}  // namespace tarvex::testing
