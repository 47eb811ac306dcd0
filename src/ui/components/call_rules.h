#pragma once
// The rules of the one-to-one call views that need no widget, shared by the desktop's call panel
// and call bar and the phone's call page: the status line, which controls work in which phase,
// and which picture fills the call's video area (the video gate) with its diagnostic line.

#include <QString>
#include <optional>

#include "app/providers/calls/call_state.h"

namespace tarvex {

// "Ended" when idle, "Calling..." or "Incoming..." while ringing, "Connecting..." while connecting;
// empty for an active call (which shows its running time instead).
QString callStatusText(const CallState& call);

// Which call controls act in a phase of the call. Hanging up always does.
struct CallControlsEnabled {
    bool mute = false;
    bool deafen = false;
    bool audioRoute = false;
    bool camera = false;
    bool screenShare = false;
    bool flipCamera = false;
    bool hangUp = true;
    bool operator==(const CallControlsEnabled&) const = default;
};
CallControlsEnabled callControlsEnabled(CallStatus status);

// Which pictures of the call have a renderer with a stream and the flag that allows them.
struct CallVideoReadiness {
    bool screen = false;     // the peer shares and the watched share's renderer has a stream
    bool remoteCam = false;  // the peer's camera is on and its renderer has a stream
    bool localCam = false;   // the own camera is on and its renderer has a stream
    bool any() const { return screen || remoteCam || localCam; }
};

enum class VideoGateChoice { none, screen, remoteCam, localCam };

// Video only shows in an active call with at least one ready picture.
bool callShowsVideo(const CallState& call, const CallVideoReadiness& ready);

// The focused source when it is ready (the peer's screen or camera, the own camera), else the
// first ready picture of screen, peer's camera, own camera; none when nothing is ready.
VideoGateChoice videoGateChoice(const DmFocusedSource& focused, const QString& ownPeerId,
                                const CallVideoReadiness& ready);

// The own camera shows as a small picture over the peer's screen or camera when it is ready.
bool videoGateShowsOwnPicture(VideoGateChoice choice, const CallVideoReadiness& ready);

// What the gate saw, for the log: "screen=false remoteFull=true localFull=false pip=true ...".
struct VideoGateFacts {
    VideoGateChoice choice = VideoGateChoice::none;
    bool ownPicture = false;
    bool remoteVideoEnabled = false;
    bool remoteRenderer = false;
    bool srcObject = false;
    // The remote camera's current value in its own text form; none prints "null".
    std::optional<QString> rendererValue;
    CallStatus status = CallStatus::idle;
    int seq = 0;
};
QString videoGateLine(const VideoGateFacts& facts);

// A renderer's value as the gate line writes it: "VideoValue(width: 640, height: 480, rotation: 0)".
QString videoValueText(double width, double height, int rotation);

}  // namespace tarvex
