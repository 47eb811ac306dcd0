#pragma once
// The mesh negotiation of a voice channel's audio and camera connections as typed records, read
// and written only through the strict signal reader and writer. Members travel in the order peers
// have always written them (by name).

#include <QString>
#include <optional>
#include <tuple>

#include "app/models/signal_record.h"

namespace tarvex {

// "sdp_offer", "sdp_answer", "reneg_answer": {sdp}
struct MeshSdpSignal {
    QString sdp;
    static constexpr auto fields() { return std::tuple{signal::field("sdp", &MeshSdpSignal::sdp)}; }
};

// "reneg_offer": {ice_restart, sdp}; a peer that leaves out the flag asks for no ICE restart.
struct MeshRenegOfferSignal {
    bool iceRestart = false;
    QString sdp;
    static constexpr auto fields() {
        return std::tuple{signal::fieldOr("ice_restart", &MeshRenegOfferSignal::iceRestart),
                          signal::field("sdp", &MeshRenegOfferSignal::sdp)};
    }
};

// "reneg_request" (the higher id asks the lower for a turn to offer) and "reneg_grant" (the lower
// id gives it): {}.
struct MeshTurnSignal {
    static constexpr auto fields() { return std::tuple{}; }
};

// "ice": {candidate, sdpMLineIndex, sdpMid, usernameFragment}, the two middle ones null when
// unknown; the last, the ICE username fragment of the sender's description the candidate belongs
// to, is left out by peers that do not send it.
struct MeshIceSignal {
    QString candidate;
    std::optional<qint64> sdpMLineIndex;
    std::optional<QString> sdpMid;
    std::optional<QString> usernameFragment;
    static constexpr auto fields() {
        return std::tuple{signal::field("candidate", &MeshIceSignal::candidate),
                          signal::field("sdpMLineIndex", &MeshIceSignal::sdpMLineIndex, signal::Absent::null),
                          signal::field("sdpMid", &MeshIceSignal::sdpMid, signal::Absent::null),
                          signal::field("usernameFragment", &MeshIceSignal::usernameFragment)};
    }
};

}  // namespace tarvex
