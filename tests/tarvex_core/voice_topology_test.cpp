#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "node/voice_topology.h"

namespace tarvex::corelib {
namespace voice_topology_test {

std::vector<std::string> members(std::size_t count) {
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < count; ++i)
        ids.push_back("12D3KooW" + std::string(1, char('A' + i % 26)) + std::to_string(i));
    return ids;
}

TEST(VoiceTopologyTest, UpToTheMeshLimitEveryoneMeetsEveryone) {
    const auto ids = members(kMeshLimit);
    const std::vector<std::string> others(ids.begin() + 1, ids.end());
    EXPECT_EQ(chooseVoiceTopology(ids[0], others), VoiceTopology{});
    // Repeats and the own id among the others change nothing.
    auto repeated = others;
    repeated.push_back(others[0]);
    repeated.push_back(ids[0]);
    EXPECT_EQ(chooseVoiceTopology(ids[0], repeated).mode, "mesh");
}

// The media side forwards the own audio of each neighbour to its other neighbours, one hop: a
// member hears another it is connected to, or one that a neighbour of its is connected to.
bool hearsThroughOneHop(std::map<std::string, std::set<std::string>>& picks, const std::string& at,
                        const std::string& from) {
    if (picks[at].count(from)) return true;
    for (const auto& via : picks[at])
        if (picks[via].count(from)) return true;
    return false;
}

void expectEveryoneHearsEveryone(std::map<std::string, std::set<std::string>>& picks,
                                 const std::vector<std::string>& ids) {
    for (const auto& at : ids)
        for (const auto& from : ids) {
            if (at == from) continue;
            EXPECT_TRUE(hearsThroughOneHop(picks, at, from)) << ids.size() << ": " << at << " <- " << from;
        }
}

std::map<std::string, std::set<std::string>> everyonesPicks(const std::vector<std::string>& ids,
                                                            std::size_t meshLimit) {
    std::map<std::string, std::set<std::string>> picks;
    for (const auto& self : ids) {
        std::vector<std::string> others;
        std::copy_if(ids.begin(), ids.end(), std::back_inserter(others),
                     [&](const std::string& id) { return id != self; });
        const auto t = chooseVoiceTopology(self, others, meshLimit);
        EXPECT_EQ(t.mode, "gossip") << ids.size();
        EXPECT_TRUE(std::is_sorted(t.neighbours.begin(), t.neighbours.end()));
        picks[self] = {t.neighbours.begin(), t.neighbours.end()};
    }
    return picks;
}

// Past the limit: neighbours are mutual, never the member itself, within the media side's 15
// connections, and one hop of forwarding reaches every member from every member.
TEST(VoiceTopologyTest, PastTheLimitEveryMemberHearsEveryOtherWithinOneHop) {
    for (const std::size_t count : {std::size_t(17), std::size_t(24), std::size_t(40), kGossipReachLimit}) {
        const auto ids = members(count);
        auto picks = everyonesPicks(ids, kMeshLimit);
        for (const auto& [self, chosen] : picks) {
            EXPECT_FALSE(chosen.count(self));
            EXPECT_LE(chosen.size(), 15u) << count;
            for (const auto& n : chosen) EXPECT_TRUE(picks[n].count(self)) << self << " / " << n;
        }
        expectEveryoneHearsEveryone(picks, ids);
    }
}

// A lower limit (the tests' seam) lays out the smallest channels the same way: four members form a
// square, each hearing the opposite corner through either of its two neighbours.
TEST(VoiceTopologyTest, ALowerLimitLaysOutSmallChannelsAlike) {
    for (const std::size_t count : {std::size_t(2), std::size_t(3), std::size_t(4), std::size_t(5)}) {
        const auto ids = members(count);
        auto picks = everyonesPicks(ids, 1);
        expectEveryoneHearsEveryone(picks, ids);
    }
    const auto square = members(4);
    EXPECT_EQ(chooseVoiceTopology(square[0], {square[1], square[2], square[3]}, 3).neighbours,
              (std::vector<std::string>{square[1], square[2]}));
    EXPECT_EQ(chooseVoiceTopology(square[0], {square[1], square[2]}, 3), VoiceTopology{});
}

}  // namespace voice_topology_test
}  // namespace tarvex::corelib
