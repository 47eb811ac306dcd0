#pragma once
// How a connection between two peers gets a new route: a call's and a voice-channel member's
// alike. webrtcbin cannot restart ICE on a connection, so a new route is a new connection of the
// same call or leg, negotiated while the old one still carries the sound and switched to once it
// connects. Exactly one side offers it (the lower peer id, as for the relayed-route repair);
// the other answers. A route counts as dropped when the connection heard nothing from the other
// side for a while (its receipts stand still), which ICE itself reports late or never.

#include <QString>

#include "binding/ice_route.h"

namespace tarvex::route_repair {

// A connection that received nothing from the other side this long lost its route: a live side
// sends its audio 50 times a second, muted or not.
constexpr int kQuietMs = 1500;
// New connections one side offers for a dropped route before it gives up; a connection that
// comes up starts the count again.
constexpr int kMaxAttempts = 3;

enum class Step {
    offerNewConnection,  // this side offers the new connection
    awaitPeer,           // the other side offers it; this side answers
    giveUp,              // this side offered kMaxAttempts already
};

inline Step stepFor(const QString& selfId, const QString& peerId, int attemptsMade) {
    if (!media::shouldInitiateIceRepair(selfId, peerId)) return Step::awaitPeer;
    return attemptsMade >= kMaxAttempts ? Step::giveUp : Step::offerNewConnection;
}

}  // namespace tarvex::route_repair
