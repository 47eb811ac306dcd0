#pragma once
// The record of the one one-to-one call and the small view values that travel with it. The call's
// identity (peer, id, direction, video flag, frame key) is fixed when a record is made and lives
// until the call returns to the idle record; `copyWith` changes only the flags and labels.

#include <QDateTime>
#include <QString>
#include <optional>

#include "call_status.h"

namespace tarvex {

enum class CallDirection { incoming, outgoing };

struct CallState {
    CallStatus status = CallStatus::idle;
    std::optional<QString> peerId;
    std::optional<QString> callId;
    std::optional<CallDirection> direction;
    bool isMuted = false;
    std::optional<QDateTime> startedAt;
    bool isVideoEnabled = false;
    bool isFrontCamera = true;
    bool remoteVideoEnabled = false;
    bool isVideoCall = false;
    bool isScreenSharing = false;
    bool remoteScreenSharing = false;
    bool watchingRemoteShare = false;
    // 64 lower-case hexadecimal characters; empty when the call has no frame key. Never logged.
    QString sframeKey;
    bool isDeafened = false;
    bool remoteMuted = false;
    bool remoteDeafened = false;
    std::optional<QString> screenShareLabel;
    std::optional<QString> remoteScreenShareLabel;
    int remoteVideoTrackSeq = 0;

    struct Changes {
        std::optional<CallStatus> status;
        std::optional<bool> isMuted;
        std::optional<QDateTime> startedAt;
        std::optional<bool> isVideoEnabled;
        std::optional<bool> isFrontCamera;
        std::optional<bool> remoteVideoEnabled;
        std::optional<bool> isScreenSharing;
        std::optional<bool> remoteScreenSharing;
        std::optional<bool> watchingRemoteShare;
        std::optional<bool> isDeafened;
        std::optional<bool> remoteMuted;
        std::optional<bool> remoteDeafened;
        std::optional<QString> screenShareLabel;
        std::optional<QString> remoteScreenShareLabel;
        std::optional<int> remoteVideoTrackSeq;
        bool clearScreenShareLabel = false;
        bool clearRemoteScreenShareLabel = false;
    };
    CallState copyWith(const Changes& c) const;

    // A fresh record of a ringing call; every other field at its idle value.
    static CallState ringing(CallDirection direction, QString peerId, QString callId, bool isVideoCall,
                             QString sframeKey);

    bool isIncomingRing() const {
        return status == CallStatus::ringing && direction == CallDirection::incoming;
    }
    bool isOutgoingRing() const {
        return status == CallStatus::ringing && direction == CallDirection::outgoing;
    }
    bool isLive() const { return status == CallStatus::connecting || status == CallStatus::active; }
    bool operator==(const CallState&) const = default;
};

// The idle record: no call.
inline const CallState kIdleCall{};

struct CallSpeaking {
    bool local = false;
    bool remote = false;
    bool operator==(const CallSpeaking&) const = default;
};

// Which tile of the call view is shown large; both empty lets the view choose.
struct DmFocusedSource {
    std::optional<QString> peerId;
    std::optional<QString> sourceType;  // "screen" or "camera"
    bool operator==(const DmFocusedSource&) const = default;
};

inline const DmFocusedSource kNoFocusedSource{};

}  // namespace tarvex
