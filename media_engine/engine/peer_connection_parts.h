#pragma once
// What the parts of the peer connection share and nothing else includes: the codecs' payload types
// and RTP caps, the wait for a webrtcbin promise and the making of an element, both of which fail
// with an EngineFailure. The parts: peer_connection.cpp (building, events, objects and their maps,
// data channels, closing), peer_connection_negotiation.cpp (offers, answers, descriptions,
// candidates), peer_connection_senders.cpp (tracks, transceivers and the sending chains),
// peer_connection_receivers.cpp (incoming media and remote streams) and peer_connection_stats.cpp.

#include <QString>

#include <gst/gst.h>

namespace tarvex::media::peer_connection_parts {

inline constexpr int kOpusPayload = 111;
inline constexpr int kVp8Payload = 96;

// The RTP caps of this engine's codec of a kind ("audio": Opus, else VP8); the caller owns them.
GstCaps* rtpCapsFor(const QString& kind);

// Waits for a webrtcbin promise; throws with webrtcbin's own error text.
GstStructure* awaitPromise(GstPromise* promise, const QString& what);

// A new element of `factory`; throws when GStreamer has none.
GstElement* makeElement(const char* factory);

}  // namespace tarvex::media::peer_connection_parts
