#include "voice_topology.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

#include "events/event_hub.h"
#include "node_service.h"
#include "peer_node.h"

namespace tarvex::corelib {

VoiceTopology chooseVoiceTopology(const std::string& self, std::vector<std::string> others) {
    std::vector<std::string> ring = std::move(others);
    ring.push_back(self);
    std::sort(ring.begin(), ring.end());
    ring.erase(std::unique(ring.begin(), ring.end()), ring.end());
    if (ring.size() <= kMeshLimit) return {};
    const std::size_t n = ring.size();
    const std::size_t at = static_cast<std::size_t>(std::find(ring.begin(), ring.end(), self) - ring.begin());
    VoiceTopology gossip{"gossip", {}};
    for (std::size_t step = 1; step <= kRingReach; ++step) {
        gossip.neighbours.push_back(ring[(at + step) % n]);
        gossip.neighbours.push_back(ring[(at + n - step) % n]);
    }
    std::sort(gossip.neighbours.begin(), gossip.neighbours.end());
    return gossip;
}

namespace {

using Channel = std::pair<std::string, std::string>;

std::mutex gMutex;
std::map<Channel, VoiceTopology> gAnnounced;  // per joined channel; mesh until told otherwise

void recheck(const std::string& serverId, const std::string& channelId) {
    const auto node = runningPeerNode();
    if (!node) return;
    const Channel channel{serverId, channelId};
    if (!node->voiceJoined(serverId, channelId)) {
        std::lock_guard lock(gMutex);
        gAnnounced.erase(channel);
        return;
    }
    const auto topology = chooseVoiceTopology(node->peerId(), node->voiceMembers(serverId, channelId));
    {
        std::lock_guard lock(gMutex);
        auto& announced = gAnnounced[channel];
        if (announced == topology) return;
        announced = topology;
    }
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

}  // namespace tarvex::corelib
