#pragma once
// How the members of a voice channel connect. Up to the mesh limit (16) every member connects to
// every other ("mesh": at most 15 links each, the media side's own cap). Past it each member
// connects only to its neighbours ("gossip") and the media side passes the own audio of each
// neighbour on to its other neighbours, one hop. So that one hop reaches everyone, the members,
// sorted by peer id, fill the rows of a grid of about the root of their number of columns (the
// last row may stay short), and each member's neighbours are the others of its row and of its
// column: two members in neither share a neighbour (the one in the first's row and the second's
// column, which exists as only the last row is short). Whom a member picks also picks it. Up to
// 72 members (8 rows of 9) no member has more than 15 neighbours.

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
// The most members for which no one needs more than the media side's 15 connections.
inline constexpr std::size_t kGossipReachLimit = 72;

// `others` are the other members' peer ids (the own one left out; repeats count once). Past
// `meshLimit` members the channel runs in gossip.
VoiceTopology chooseVoiceTopology(const std::string& self, std::vector<std::string> others,
                                  std::size_t meshLimit = kMeshLimit);

// Raises `voiceChannelModeChanged` for the joined channel whenever its topology changes.
void watchVoiceTopology();

// Test seam, reached only by the test programs that link the core's code directly (no operation
// or payload leads here): the mesh limit the watcher applies from now on, so a handful of
// installations can cross it.
void setVoiceMeshLimitForTesting(std::size_t limit);

}  // namespace tarvex::corelib
