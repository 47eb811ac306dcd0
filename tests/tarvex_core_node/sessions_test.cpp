// Who is there, between cores on loopback: a peer's sessions (its direct link and its presence)
// raised as it comes and goes, and who is in the voice channels a member can see but has not
// joined.

#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "loopback_pair.h"
#include "node/peer_node.h"

namespace tarvex::testing {
namespace sessions_test {

namespace ev = wire;
namespace ops = wire::ops;
using Clock = std::chrono::steady_clock;

class SessionsTest : public LoopbackPairTest {
  protected:
    void SetUp() override { startPair(); }

    // What `at` has raised so far: a later wait takes only what comes after.
    static std::set<const ev::NetworkEvent*> mark(Installation& at) {
        std::set<const ev::NetworkEvent*> seen;
        for (const auto& e : at.events()) seen.insert(e.get());
        return seen;
    }

    template <typename Variant>
    static void waitAfter(Installation& at, const std::set<const ev::NetworkEvent*>& before,
                          const std::function<bool(const Variant&)>& match, int timeoutMs) {
        at.waitFor<Variant>([&](const Variant& e) { return !before.contains(&e) && match(e); }, timeoutMs);
    }

    template <typename Variant>
    static std::size_t count(Installation& at, const std::string& peerId) {
        std::size_t n = 0;
        for (const auto& e : at.events())
            if (const auto* v = e->as<Variant>(); v && v->peerId == peerId) ++n;
        return n;
    }
};

// B stops as a quit does (its goodbye reaches A at once), comes back, then crashes (A hears
// nothing, and B's presence lapses): A is told B went each time, once, and that it came back.
TEST_F(SessionsTest, APeerThatStopsOrCrashesIsToldGoneOnceAndBackOnce) {
    const auto isB = [&](const auto& e) { return e.peerId == bId; };
    a->waitFor<ev::NetworkEvent_PeerConnected>(isB);
    b->waitFor<ev::NetworkEvent_PeerConnected>([&](const auto& e) { return e.peerId == aId; });

    auto before = mark(*a);
    const auto stopped = Clock::now();
    b->call<ops::StopNode>({});
    waitAfter<ev::NetworkEvent_PeerDisconnected>(*a, before, isB, 5000);
    std::cout << "disconnect after an orderly stop: "
              << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stopped).count()
              << " ms\n";

    before = mark(*a);
    b->restart();
    b->startOnLoopback({a->port()});
    waitAfter<ev::NetworkEvent_PeerConnected>(*a, before, isB, 20000);

    before = mark(*a);
    const auto crashed = Clock::now();
    b->restart(Installation::End::crash);
    waitAfter<ev::NetworkEvent_PeerDisconnected>(
        *a, before, isB, static_cast<int>(corelib::node::PeerNode::kPeerExpiresAfterMs) + 10000);
    std::cout << "disconnect after a crash: "
              << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - crashed).count()
              << " ms\n";

    EXPECT_EQ(count<ev::NetworkEvent_PeerConnected>(*a, bId), 2u);
    EXPECT_EQ(count<ev::NetworkEvent_PeerDisconnected>(*a, bId), 2u);
}

// B, a plain member, sees A come and go in a voice channel B has not joined, and reads who is
// there; a channel for moderators is not followed until B becomes one.
TEST_F(SessionsTest, AMemberSeesWhoJoinsAndLeavesVoiceChannelsItCanSee) {
    const auto [serverId, lounge] = shareVoiceChannel(*a, {{b.get(), bId}});
    const auto staff = a->call<ops::CreateChannel>({serverId, "staff", std::nullopt, "voice"});
    a->call<ops::SetChannelVisibility>({serverId, staff, "moderator"});
    b->waitFor<ev::NetworkEvent_ChannelAdded>([&](const auto& e) { return e.channelId == staff; });
    // The channel may reach B before its visibility does: until then B may follow it as any other.
    const auto refusesStaff = [&] {
        try {
            b->call<ops::VoiceChannelMembers>({serverId, staff});
            return false;
        } catch (const DriverCallError&) {
            return true;
        }
    };
    for (auto seen = mark(*b); !refusesStaff(); seen = mark(*b))
        waitAfter<ev::NetworkEvent_ServerUpdated>(
            *b, seen, [&](const auto& e) { return e.serverId == serverId; }, 20000);
    const auto byA = [&](const std::string& channel) {
        return [&, channel](const auto& e) { return !e.isSelf && e.peerId == aId && e.channelId == channel; };
    };

    a->call<ops::VoiceChannelJoin>({serverId, staff});
    auto before = mark(*b);
    a->call<ops::VoiceChannelJoin>({serverId, lounge});
    waitAfter<ev::NetworkEvent_VoiceChannelJoined>(*b, before, byA(lounge), 2000);
    EXPECT_EQ(b->call<ops::VoiceChannelMembers>({serverId, lounge}).items(), std::vector<std::string>{aId});
    EXPECT_THROW(b->call<ops::VoiceChannelMembers>({serverId, staff}), DriverCallError);

    before = mark(*b);
    a->call<ops::VoiceChannelLeave>({serverId, lounge});
    waitAfter<ev::NetworkEvent_VoiceChannelLeft>(*b, before, byA(lounge), 2000);
    EXPECT_TRUE(b->call<ops::VoiceChannelMembers>({serverId, lounge}).items().empty());
    for (const auto& e : b->events()) {
        if (const auto* joined = e->as<ev::NetworkEvent_VoiceChannelJoined>()) {
            EXPECT_NE(joined->channelId, staff) << "a channel B cannot see was followed";
        }
    }

    a->call<ops::ChangeMemberRole>({serverId, bId, "moderator"});
    waitAfter<ev::NetworkEvent_VoiceChannelJoined>(*b, before, byA(staff), 20000);
    EXPECT_EQ(b->call<ops::VoiceChannelMembers>({serverId, staff}).items(), std::vector<std::string>{aId});
}

}  // namespace sessions_test
}  // namespace tarvex::testing
