/*
 * Works out which members of a voice channel link to one another and announces when that changes.
 * Each join or leave event leads to a recheck, which builds the topology from the running node's
 * current member list and compares it with the one last announced for that channel. Only a
 * difference is stored and published, so repeated events for an unchanged grid stay silent.
 */
#include "voice_topology.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <utility>

#include "events/event_hub.h"
#include "node_service.h"
#include "peer_node.h"

namespace tarvex::corelib {

// Depends only on the set of ids and the limit: sorting and removing repeats gives members that
// see the same set the same grid, so their links match from both ends.
VoiceTopology chooseVoiceTopology(const std::string& self, std::vector<std::string> others,
                                  std::size_t meshLimit) {
    std::vector<std::string> members = std::move(others);
    members.push_back(self);
    std::sort(members.begin(), members.end());
    members.erase(std::unique(members.begin(), members.end()), members.end());
    if (members.size() <= meshLimit) return {};
    const std::size_t n = members.size();
    // The smallest width whose square holds all: 17 members give 5 columns, in rows of 5, 5, 5 and
    // 2. The member at index 16 (row 3, column 1) then gets those at 1, 6, 11 and 15.
    std::size_t columns = 1;
    while (columns * columns < n) ++columns;
    const std::size_t at =
        static_cast<std::size_t>(std::find(members.begin(), members.end(), self) - members.begin());
    VoiceTopology gossip{"gossip", {}};
    for (std::size_t i = 0; i < n; ++i) {
        const bool sameRow = i / columns == at / columns;
        const bool sameColumn = i % columns == at % columns;
        if (i != at && (sameRow || sameColumn)) gossip.neighbours.push_back(members[i]);
    }
    return gossip;
}

namespace {

using Channel = std::pair<std::string, std::string>;

std::mutex gTopologyMutex;
std::map<Channel, VoiceTopology> gAnnounced;  // per joined channel; mesh until told otherwise
std::atomic<std::size_t> gMeshLimit{kMeshLimit};

void recheck(const std::string& serverId, const std::string& channelId) {
    const auto node = runningPeerNode();
    if (!node) return;
    const Channel channel{serverId, channelId};
    if (!node->voiceJoined(serverId, channelId)) {
        std::lock_guard lock(gTopologyMutex);
        // Dropping the entry makes a later join start from mesh again, so a grid that is still
        // needed is announced anew.
        gAnnounced.erase(channel);
        return;
    }
    const auto topology =
        chooseVoiceTopology(node->peerId(), node->voiceMembers(serverId, channelId), gMeshLimit);
    {
        std::lock_guard lock(gTopologyMutex);
        // A channel seen for the first time gets a default entry, which is mesh, so a small
        // channel raises no event on joining.
        auto& announced = gAnnounced[channel];
        if (announced == topology) return;
        announced = topology;
    }
    // Published after the lock is released: an observer that led back into this function would
    // otherwise lock the same non-recursive mutex twice.
    publishEvent(wire::network_event::voiceChannelModeChanged(serverId, channelId, topology.mode,
                                                              wire::List<std::string>(topology.neighbours)));
}

}  // namespace

void watchVoiceTopology() {
    EventHub::instance().observe([](const wire::NetworkEventRef& event) {
        if (const auto* e = dynamic_cast<const wire::NetworkEvent_VoiceChannelJoined*>(event.get()))
            recheck(e->serverId, e->channelId);
        else if (const auto* e = dynamic_cast<const wire::NetworkEvent_VoiceChannelLeft*>(event.get()))
            recheck(e->serverId, e->channelId);
    });
}

void setVoiceMeshLimitForTesting(std::size_t limit) {
    gMeshLimit = limit;
}

}  // namespace tarvex::corelib
