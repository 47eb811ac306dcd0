#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "node/voice_topology.h"

namespace tarvex::corelib {
namespace {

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

// Past the limit: a few neighbours each, every choice returned, and the ring reaches everyone.
TEST(VoiceTopologyTest, PastTheLimitNeighboursAreMutualAndReachEveryMember) {
    for (const std::size_t count : {kMeshLimit + 1, std::size_t(40)}) {
        const auto ids = members(count);
        std::map<std::string, std::set<std::string>> picks;
        for (const auto& self : ids) {
            std::vector<std::string> others;
            std::copy_if(ids.begin(), ids.end(), std::back_inserter(others),
                         [&](const std::string& id) { return id != self; });
            const auto t = chooseVoiceTopology(self, others);
            ASSERT_EQ(t.mode, "gossip");
            EXPECT_EQ(t.neighbours.size(), 2 * kRingReach);
            EXPECT_FALSE(std::count(t.neighbours.begin(), t.neighbours.end(), self));
            picks[self] = {t.neighbours.begin(), t.neighbours.end()};
        }
        for (const auto& [self, chosen] : picks)
            for (const auto& n : chosen) EXPECT_TRUE(picks[n].count(self)) << self << " / " << n;
        std::set<std::string> reached{ids[0]};
        std::vector<std::string> frontier{ids[0]};
        while (!frontier.empty()) {
            const auto at = frontier.back();
            frontier.pop_back();
            for (const auto& n : picks[at])
                if (reached.insert(n).second) frontier.push_back(n);
        }
        EXPECT_EQ(reached.size(), count);
    }
}

}  // namespace
}  // namespace tarvex::corelib
