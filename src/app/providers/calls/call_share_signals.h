#pragma once
// The five screen signals of a one-to-one call as typed records, read and written only through
// the strict signal reader and writer. Every one names the call it belongs to.

#include <QString>
#include <optional>
#include <tuple>

#include "app/models/call_signals.h"
#include "app/models/signal_record.h"

namespace tarvex {

// "screen_state": {call_id, enabled, quality?}
struct ScreenStateSignal {
    QString callId;
    bool enabled = false;
    std::optional<QString> quality;
    static constexpr auto fields() {
        return std::tuple{signal::field("call_id", &ScreenStateSignal::callId),
                          signal::field("enabled", &ScreenStateSignal::enabled),
                          signal::field("quality", &ScreenStateSignal::quality)};
    }
};

// "screen_watch": {call_id, want, viewer_width?, viewer_height?}
struct ScreenWatchSignal {
    QString callId;
    bool want = false;
    std::optional<qint64> viewerWidth;
    std::optional<qint64> viewerHeight;
    static constexpr auto fields() {
        return std::tuple{signal::field("call_id", &ScreenWatchSignal::callId),
                          signal::field("want", &ScreenWatchSignal::want),
                          signal::field("viewer_width", &ScreenWatchSignal::viewerWidth),
                          signal::field("viewer_height", &ScreenWatchSignal::viewerHeight)};
    }
};

// "screen_offer" and "screen_answer": {call_id, sdp}, as the call's own descriptions.
using ScreenSdpSignal = CallSdpSignal;

// "screen_ice": {call_id, candidate, sdpMid, sdpMLineIndex, role}; the two middle ones travel as
// null when absent. The role is "offerer" for the sharer's leg, "answerer" for the viewer's.
struct ScreenIceSignal {
    QString callId;
    QString candidate;
    std::optional<QString> sdpMid;
    std::optional<qint64> sdpMLineIndex;
    QString role;
    static constexpr auto fields() {
        return std::tuple{
            signal::field("call_id", &ScreenIceSignal::callId),
            signal::field("candidate", &ScreenIceSignal::candidate),
            signal::field("sdpMid", &ScreenIceSignal::sdpMid, signal::Absent::null),
            signal::field("sdpMLineIndex", &ScreenIceSignal::sdpMLineIndex, signal::Absent::null),
            signal::field("role", &ScreenIceSignal::role)};
    }
};

}  // namespace tarvex
