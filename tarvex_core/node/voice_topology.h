#pragma once
// How the members of a voice channel connect. Up to `kMeshLimit` members every member connects to
// every other ("mesh": at most 15 links each, the media side's own cap). Past that each member
// connects only to its neighbours ("gossip") and the media side passes audio on to its other
// neighbours: the members, sorted by peer id, form a ring and each takes the `kRingReach` nearest
// on either side, so whom a member picks also picks it, and every member is reached.

#include <cstddef>
#include <string>
#include <vector>

namespace tarvex::corelib {

struct VoiceTopology {
    std::string mode = "mesh";
    std::vector<std::string> neighbours;  // sorted; empty in mesh
    bool operator==(const VoiceTopology&) const = default;
};

inline constexpr std::size_t kMeshLimit = 16;
inline constexpr std::size_t kRingReach = 3;

// `others` are the other members' peer ids (the own one left out; repeats count once).
VoiceTopology chooseVoiceTopology(const std::string& self, std::vector<std::string> others);

// Raises `voiceChannelModeChanged` for the joined channel whenever its topology changes.
void watchVoiceTopology();

}  // namespace tarvex::corelib
