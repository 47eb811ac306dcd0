/*
 * Pure functions that turn the state of a call into what its views show: status text, usable
 * controls and the picture that fills the video area. The gate's choice feeds the decision about
 * the small own picture, and both can be written out as one log line. Nothing is stored here, so a
 * caller asks again whenever the call, the focus or the readiness changes.
 */
#include "ui/components/call_rules.h"

namespace tarvex {

namespace {

QString gateFlag(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

}  // namespace

QString callStatusText(const CallState& call) {
    switch (call.status) {
        case CallStatus::idle:
            return QStringLiteral("Ended");
        case CallStatus::ringing:
            return call.direction == CallDirection::incoming ? QStringLiteral("Incoming...")
                                                             : QStringLiteral("Calling...");
        case CallStatus::connecting:
            return QStringLiteral("Connecting...");
        case CallStatus::active:
            return QString();
    }
    return QString();
}

// Two nested phases decide everything: `live` covers connecting and active, `active` the latter
// alone. While connecting, mute, audio route and hang up work; while idle or ringing, hang up is
// the only one.
CallControlsEnabled callControlsEnabled(CallStatus status) {
    const bool active = status == CallStatus::active;
    const bool live = active || status == CallStatus::connecting;
    return {.mute = live,
            .deafen = active,
            .audioRoute = live,
            .camera = active,
            .screenShare = active,
            .flipCamera = active,
            .hangUp = true};
}

bool callShowsVideo(const CallState& call, const CallVideoReadiness& ready) {
    return call.status == CallStatus::active && ready.any();
}

VideoGateChoice videoGateChoice(const DmFocusedSource& focused, const QString& ownPeerId,
                                const CallVideoReadiness& ready) {
    // A focus counts only if its picture is ready now, so a focus left on a stopped camera falls
    // through to the fixed order below. With the peer's camera focused but not ready and the
    // screen ready, the result is the screen. The user's own screen matches no branch and falls
    // through too.
    VideoGateChoice choice = VideoGateChoice::none;
    if (focused.peerId && focused.sourceType) {
        const bool own = *focused.peerId == ownPeerId;
        const QString& kind = *focused.sourceType;
        if (kind == QLatin1String("screen") && !own && ready.screen)
            choice = VideoGateChoice::screen;
        else if (kind == QLatin1String("camera") && !own && ready.remoteCam)
            choice = VideoGateChoice::remoteCam;
        else if (kind == QLatin1String("camera") && own && ready.localCam)
            choice = VideoGateChoice::localCam;
    }
    if (choice != VideoGateChoice::none) return choice;
    if (ready.screen) return VideoGateChoice::screen;
    if (ready.remoteCam) return VideoGateChoice::remoteCam;
    if (ready.localCam) return VideoGateChoice::localCam;
    return VideoGateChoice::none;
}

bool videoGateShowsOwnPicture(VideoGateChoice choice, const CallVideoReadiness& ready) {
    // When the own camera already fills the area, a small copy of it would show the same picture
    // twice.
    return ready.localCam && (choice == VideoGateChoice::screen || choice == VideoGateChoice::remoteCam);
}

QString videoGateLine(const VideoGateFacts& f) {
    // The nine texts are filled in by one call, which leaves %10 for the number that follows. At
    // most one of the first three flags is true, as all three compare the same choice.
    return QStringLiteral(
               "screen=%1 remoteFull=%2 localFull=%3 pip=%4 remoteVideoEnabled=%5 remoteRenderer=%6 "
               "srcObject=%7 rendererValue=%8 status=%9 seq=%10")
        .arg(gateFlag(f.choice == VideoGateChoice::screen), gateFlag(f.choice == VideoGateChoice::remoteCam),
             gateFlag(f.choice == VideoGateChoice::localCam), gateFlag(f.ownPicture),
             gateFlag(f.remoteVideoEnabled), gateFlag(f.remoteRenderer), gateFlag(f.srcObject),
             f.rendererValue.value_or(QStringLiteral("null")), QString::fromLatin1(callStatusName(f.status)))
        .arg(f.seq);
}

QString videoValueText(double width, double height, int rotation) {
    // Each arg() fills the lowest marker left, so the order of the calls matters. A double of
    // 640.0 prints as "640".
    return QStringLiteral("VideoValue(width: %1, height: %2, rotation: %3)")
        .arg(width)
        .arg(height)
        .arg(rotation);
}

}  // namespace tarvex
