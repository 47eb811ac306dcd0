#pragma once
// The signals of a voice channel's members (sound and camera state), of its screen shares and of
// its forwarders as typed records, read and
// written only through the strict signal reader and writer. Members that peers may leave out keep
// their defaults (false, empty, 0); a member of the wrong type refuses the whole signal.

#include <QString>
#include <optional>
#include <tuple>

#include "app/models/signal_record.h"

namespace tarvex {

// "audio_state": {muted, deafened}, each false when left out.
struct MemberAudioSignal {
    bool muted = false;
    bool deafened = false;
    static constexpr auto fields() {
        return std::tuple{signal::fieldOr("muted", &MemberAudioSignal::muted),
                          signal::fieldOr("deafened", &MemberAudioSignal::deafened)};
    }
};

// "camera_state": {enabled}
struct MemberCameraSignal {
    bool enabled = false;
    static constexpr auto fields() {
        return std::tuple{signal::fieldOr("enabled", &MemberCameraSignal::enabled)};
    }
};

// Whose share a signal is about: {peer, kind, stream}; the kind is "screen" when left empty.
struct SignalOrigin {
    QString peer;
    QString kind;
    QString stream;
    bool operator==(const SignalOrigin&) const = default;
    QString kindOrScreen() const { return kind.isEmpty() ? QStringLiteral("screen") : kind; }
    static constexpr auto fields() {
        return std::tuple{signal::fieldOr("peer", &SignalOrigin::peer),
                          signal::fieldOr("kind", &SignalOrigin::kind),
                          signal::fieldOr("stream", &SignalOrigin::stream)};
    }
};

// "screen_state": {enabled, quality?}
struct VcScreenStateSignal {
    bool enabled = false;
    std::optional<QString> quality;
    static constexpr auto fields() {
        return std::tuple{signal::fieldOr("enabled", &VcScreenStateSignal::enabled),
                          signal::field("quality", &VcScreenStateSignal::quality)};
    }
};

// "screen_watch": {want, viewer_width, viewer_height, route, fwd_capable, relay_private,
// fwd_simulcast, fwd_feed}; a viewer that stops sends {want: false} alone.
struct VcScreenWatchSignal {
    bool want = false;
    std::optional<qint64> viewerWidth;
    std::optional<qint64> viewerHeight;
    std::optional<QString> route;
    std::optional<bool> fwdCapable;
    std::optional<bool> relayPrivate;
    std::optional<bool> fwdSimulcast;
    std::optional<bool> fwdFeed;
    static constexpr auto fields() {
        return std::tuple{signal::fieldOr("want", &VcScreenWatchSignal::want),
                          signal::field("viewer_width", &VcScreenWatchSignal::viewerWidth),
                          signal::field("viewer_height", &VcScreenWatchSignal::viewerHeight),
                          signal::field("route", &VcScreenWatchSignal::route),
                          signal::field("fwd_capable", &VcScreenWatchSignal::fwdCapable),
                          signal::field("relay_private", &VcScreenWatchSignal::relayPrivate),
                          signal::field("fwd_simulcast", &VcScreenWatchSignal::fwdSimulcast),
                          signal::field("fwd_feed", &VcScreenWatchSignal::fwdFeed)};
    }
};

// "screen_offer", "screen_answer": {sdp, origin?}
struct VcScreenSdpSignal {
    QString sdp;
    std::optional<SignalOrigin> origin;
    static constexpr auto fields() {
        return std::tuple{signal::fieldOr("sdp", &VcScreenSdpSignal::sdp),
                          signal::field("origin", &VcScreenSdpSignal::origin)};
    }
};

// "screen_ice": {candidate, sdpMid, sdpMLineIndex, role, origin?}; the role is "outgoing" for
// the sharer's leg and "incoming" for the viewer's.
struct VcScreenIceSignal {
    QString candidate;
    std::optional<QString> sdpMid;
    std::optional<qint64> sdpMLineIndex;
    QString role;
    std::optional<SignalOrigin> origin;
    static constexpr auto fields() {
        return std::tuple{
            signal::fieldOr("candidate", &VcScreenIceSignal::candidate),
            signal::field("sdpMid", &VcScreenIceSignal::sdpMid, signal::Absent::null),
            signal::field("sdpMLineIndex", &VcScreenIceSignal::sdpMLineIndex, signal::Absent::null),
            signal::fieldOr("role", &VcScreenIceSignal::role),
            signal::field("origin", &VcScreenIceSignal::origin)};
    }
};

// "screen_assign": {origin, forwarder, feed_target?}; an empty forwarder means "served directly",
// a feed target asks a peer forwarder to feed that forwarder.
struct ScreenAssignSignal {
    SignalOrigin origin;
    QString forwarder;
    std::optional<QString> feedTarget;
    static constexpr auto fields() {
        return std::tuple{signal::fieldOr("origin", &ScreenAssignSignal::origin),
                          signal::fieldOr("forwarder", &ScreenAssignSignal::forwarder),
                          signal::field("feed_target", &ScreenAssignSignal::feedTarget)};
    }
};

// "screen_feed_state": {origin, forwarder, up}
struct ScreenFeedStateSignal {
    SignalOrigin origin;
    QString forwarder;
    bool up = false;
    static constexpr auto fields() {
        return std::tuple{signal::fieldOr("origin", &ScreenFeedStateSignal::origin),
                          signal::fieldOr("forwarder", &ScreenFeedStateSignal::forwarder),
                          signal::fieldOr("up", &ScreenFeedStateSignal::up)};
    }
};

// What forwarders send: "fwd_ingest_answer" {sdp}, "fwd_egress_offer" {origin, sdp},
// "fwd_error" {origin, code}, "fwd_feed_up" {origin}.
struct ForwarderSignal {
    std::optional<SignalOrigin> origin;
    QString sdp;
    QString code;
    static constexpr auto fields() {
        return std::tuple{signal::field("origin", &ForwarderSignal::origin),
                          signal::fieldOr("sdp", &ForwarderSignal::sdp),
                          signal::fieldOr("code", &ForwarderSignal::code)};
    }
};

// "fwd_attach", "fwd_detach": {origin}
struct ForwarderAttachSignal {
    SignalOrigin origin;
    static constexpr auto fields() {
        return std::tuple{signal::field("origin", &ForwarderAttachSignal::origin)};
    }
};

// "fwd_egress_answer": {origin (null when unknown), sdp}
struct ForwarderEgressAnswerSignal {
    std::optional<SignalOrigin> origin;
    QString sdp;
    static constexpr auto fields() {
        return std::tuple{signal::field("origin", &ForwarderEgressAnswerSignal::origin, signal::Absent::null),
                          signal::field("sdp", &ForwarderEgressAnswerSignal::sdp)};
    }
};

// What the sharer tells a forwarder about its stream.
// "fwd_stream_register": {origin, allowed_viewers, low_viewers?, feeder?}
struct FwdStreamRegisterSignal {
    SignalOrigin origin;
    QStringList allowedViewers;
    std::optional<QStringList> lowViewers;
    std::optional<QString> feeder;
    static constexpr auto fields() {
        return std::tuple{signal::field("origin", &FwdStreamRegisterSignal::origin),
                          signal::field("allowed_viewers", &FwdStreamRegisterSignal::allowedViewers),
                          signal::field("low_viewers", &FwdStreamRegisterSignal::lowViewers),
                          signal::field("feeder", &FwdStreamRegisterSignal::feeder)};
    }
};

// "fwd_stream_auth": {origin, add, remove}
struct FwdStreamAuthSignal {
    SignalOrigin origin;
    QStringList add;
    QStringList remove;
    static constexpr auto fields() {
        return std::tuple{signal::field("origin", &FwdStreamAuthSignal::origin),
                          signal::field("add", &FwdStreamAuthSignal::add),
                          signal::field("remove", &FwdStreamAuthSignal::remove)};
    }
};

// "fwd_ingest_offer": {origin, sdp}
struct FwdIngestOfferSignal {
    SignalOrigin origin;
    QString sdp;
    static constexpr auto fields() {
        return std::tuple{signal::field("origin", &FwdIngestOfferSignal::origin),
                          signal::field("sdp", &FwdIngestOfferSignal::sdp)};
    }
};

}  // namespace tarvex
