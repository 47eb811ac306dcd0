#pragma once
// The JSON signals of a one-to-one call as typed records, read and written only through the
// strict signal reader and writer; members travel in the order listed. "reject", "end" and "busy"
// carry the bare call id and have no record; the screen signals are in call_share_signals.h.

#include <QString>
#include <optional>
#include <tuple>

#include "app/models/signal_record.h"

namespace tarvex {

// "invite": {call_id, video, sframe_key}; a peer that leaves out the flag rings a voice call, one
// that leaves out the key a call without frame encryption.
struct CallInviteSignal {
    QString callId;
    bool video = false;
    QString sframeKey;
    static constexpr auto fields() {
        return std::tuple{signal::field("call_id", &CallInviteSignal::callId),
                          signal::fieldOr("video", &CallInviteSignal::video),
                          signal::fieldOr("sframe_key", &CallInviteSignal::sframeKey)};
    }
};

// "accept": {call_id, sframe_key}; the key is the one the callee holds and is not read.
struct CallAcceptSignal {
    QString callId;
    QString sframeKey;
    static constexpr auto fields() {
        return std::tuple{signal::field("call_id", &CallAcceptSignal::callId),
                          signal::fieldOr("sframe_key", &CallAcceptSignal::sframeKey)};
    }
};

// "sdp_offer" and "sdp_answer": {call_id, sdp}
struct CallSdpSignal {
    QString callId;
    QString sdp;
    // An offer made on a new connection (two offers crossed): it is answered on a new connection.
    std::optional<bool> fresh;
    static constexpr auto fields() {
        return std::tuple{signal::field("call_id", &CallSdpSignal::callId),
                          signal::field("sdp", &CallSdpSignal::sdp),
                          signal::field("fresh", &CallSdpSignal::fresh)};
    }
};

// "ice": {call_id, candidate, sdpMid, sdpMLineIndex}, the last two null when unknown.
struct CallIceSignal {
    QString callId;
    QString candidate;
    std::optional<QString> sdpMid;
    std::optional<qint64> sdpMLineIndex;
    // The ICE username fragment of the sender's description the candidate belongs to (left out
    // by peers that do not send it): after crossed offers a new connection replaces the old one.
    std::optional<QString> usernameFragment;
    static constexpr auto fields() {
        return std::tuple{signal::field("call_id", &CallIceSignal::callId),
                          signal::field("candidate", &CallIceSignal::candidate),
                          signal::field("sdpMid", &CallIceSignal::sdpMid, signal::Absent::null),
                          signal::field("sdpMLineIndex", &CallIceSignal::sdpMLineIndex, signal::Absent::null),
                          signal::field("usernameFragment", &CallIceSignal::usernameFragment)};
    }
};

// "audio_state": {call_id, muted, deafened}; without a call id it speaks for the running call, and
// a flag left out is false.
struct CallAudioStateSignal {
    std::optional<QString> callId;
    bool muted = false;
    bool deafened = false;
    static constexpr auto fields() {
        return std::tuple{signal::field("call_id", &CallAudioStateSignal::callId),
                          signal::fieldOr("muted", &CallAudioStateSignal::muted),
                          signal::fieldOr("deafened", &CallAudioStateSignal::deafened)};
    }
};

// "video_state": {call_id, enabled}
struct CallVideoStateSignal {
    QString callId;
    bool enabled = false;
    static constexpr auto fields() {
        return std::tuple{signal::field("call_id", &CallVideoStateSignal::callId),
                          signal::field("enabled", &CallVideoStateSignal::enabled)};
    }
};

}  // namespace tarvex
