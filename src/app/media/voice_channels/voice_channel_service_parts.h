#pragma once
// What the parts of the voice channel service have in common and nothing else includes: the engine
// types they name, the media kinds, the names a forwarded track travels under, and the small steps
// on tracks, streams and tasks. The parts: voice_channel_service.cpp (the common state, starting
// the audio, the connection reports and closing), voice_channel_service_negotiation.cpp (dialling,
// the mesh's signals and the negotiation turns), voice_channel_service_gossip.cpp (forwarding
// along the gossip mesh), voice_channel_service_encryption.cpp (the cryptors and the key) and
// voice_channel_service_controls.cpp (the member's controls and speaking) and
// voice_channel_service_camera.cpp (the camera).

#include <qcoro/qcorotask.h>
#include <QString>

#include <memory>

#include "binding/media_stream_native.h"
#include "binding/rtc_peer_connection_native.h"
#include "binding/video/rtc_video_renderer.h"

namespace tarvex::voice_channel_service_parts {

using media::MediaStreamPtr;
using media::MediaStreamTrackPtr;
using media::RTCIceCandidate;
using media::RTCPeerConnectionNative;
using media::RTCPeerConnectionState;
using media::RTCRtpReceiverNative;
using media::RTCSessionDescription;
using media::RTCTrackEvent;
using media::RTCVideoRenderer;

// Named, so that no temporary is handed to a coroutine (GCC 12 can end its life too early).
inline const QString kAudioKind = QStringLiteral("audio");
inline const QString kVideoKind = QStringLiteral("video");
// A forwarded track travels in a stream named after the member it comes from, and its cryptors
// carry that member in their kind.
inline const QString kForwardedStreamPrefix = QStringLiteral("gossip-");
inline const QString kForwardKindPrefix = QStringLiteral("gossip:");

bool isKind(const MediaStreamTrackPtr& track, const char* kind);

// Stops every track of the stream and disposes of it; nothing when there is none.
QCoro::Task<void> stopAndDispose(MediaStreamPtr stream);

// A renderer made on the engine and bound to the stream.
QCoro::Task<std::unique_ptr<RTCVideoRenderer>> boundRenderer(MediaStreamPtr stream);

// Runs the task to its end and drops whatever it throws.
void ignoreFailure(QCoro::Task<void> task);

}  // namespace tarvex::voice_channel_service_parts
