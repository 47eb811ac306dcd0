// A voice channel crossing the mesh limit between real cores on loopback, each in its own process:
// with the limit lowered to three (the drivers' test seam), the fourth member's join turns every
// core to gossip with neighbours through which one hop of forwarding reaches everyone, and a leave
// turns the three who stay back to mesh.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <map>
#include <set>

#include "node_harness.h"

namespace tarvex::testing {
namespace voice_gossip_test {

namespace ev = wire;
namespace ops = wire::ops;

// The last mode the core announced for the channel (none yet: mesh, with nobody named).
std::pair<std::string, std::set<std::string>> announcedMode(const Installation& at, const std::string& server,
                                                            const std::string& channel) {
    std::pair<std::string, std::set<std::string>> mode{"mesh", {}};
    for (const auto& e : at.events())
        if (const auto* m = dynamic_cast<const ev::NetworkEvent_VoiceChannelModeChanged*>(e.get());
            m && m->serverId == server && m->channelId == channel)
            mode = {m->mode, {m->gossipNeighbors.begin(), m->gossipNeighbors.end()}};
    return mode;
}

class VoiceGossipTest : public ::testing::Test {
  protected:
    void SetUp() override { setenv("TARVEX_TEST_VOICE_MESH_LIMIT", "3", 1); }
    void TearDown() override { unsetenv("TARVEX_TEST_VOICE_MESH_LIMIT"); }
    QTemporaryDir root;
};

TEST_F(VoiceGossipTest, CrossingTheMeshLimitTurnsEveryCoreToGossipAndALeaveBackToMesh) {
    const std::filesystem::path base = root.path().toStdString();
    std::vector<std::unique_ptr<Installation>> at;
    std::vector<std::string> ids;
    for (const char* name : {"a", "b", "c", "d"}) {
        at.push_back(std::make_unique<Installation>(base / name));
        ids.push_back(ids.empty() ? at.back()->startOnLoopback()
                                  : at.back()->startOnLoopback({at[0]->port()}));
    }
    std::vector<std::pair<Installation*, std::string>> joiners;
    for (std::size_t i = 1; i < at.size(); ++i) joiners.emplace_back(at[i].get(), ids[i]);
    const auto [server, channel] = shareVoiceChannel(*at[0], joiners);

    // Three inside: mesh, nothing announced.
    for (std::size_t i = 0; i < 3; ++i) at[i]->call<ops::VoiceChannelJoin>({server, channel});
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j)
            if (i != j)
                at[i]->waitFor<ev::NetworkEvent_VoiceChannelJoined>(
                    [&](const auto& e) { return e.channelId == channel && e.peerId == ids[j] && !e.isSelf; });
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(announcedMode(*at[i], server, channel).first, "mesh");

    // The fourth: every core announces gossip, each member with two neighbours, mutual, and each
    // member hears the one it is not connected to through either neighbour.
    at[3]->call<ops::VoiceChannelJoin>({server, channel});
    std::map<std::string, std::set<std::string>> picks;
    for (std::size_t i = 0; i < at.size(); ++i) {
        ASSERT_TRUE(eventually([&] {
            const auto mode = announcedMode(*at[i], server, channel);
            return mode.first == "gossip" && mode.second.size() == 2;
        })) << ids[i];
        picks[ids[i]] = announcedMode(*at[i], server, channel).second;
    }
    for (const auto& [self, chosen] : picks) {
        EXPECT_FALSE(chosen.count(self));
        for (const auto& n : chosen) EXPECT_TRUE(picks[n].count(self)) << self << " / " << n;
        for (const auto& other : ids) {
            if (other == self || chosen.count(other)) continue;
            for (const auto& via : chosen) EXPECT_TRUE(picks[via].count(other)) << self << " <- " << other;
        }
    }

    // One leaves: the three who stay are told mesh again, with no neighbours.
    at[3]->call<ops::VoiceChannelLeave>({server, channel});
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(eventually([&] {
            const auto mode = announcedMode(*at[i], server, channel);
            return mode.first == "mesh" && mode.second.empty();
        })) << ids[i];
}

}  // namespace voice_gossip_test
}  // namespace tarvex::testing
