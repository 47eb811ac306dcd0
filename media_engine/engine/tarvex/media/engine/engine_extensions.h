#pragma once
// How code outside the built-in areas extends every engine host.
//
//   static const bool registered = tarvex::media::addEngineExtension([](MediaEngineHost& host) {
//       host.methods().add("createVideoRenderer", [](EngineCall& call) -> QVariant { ... });
//       host.hooks().remoteVideoSink = [](const ReceiverInfo& info) { return makeAppSink(info); };
//   });
//
// An extension runs in each new host's constructor, after the built-in areas registered, so it
// may replace a built-in method. Method handlers run on the host's engine thread and reach the
// host's objects through call.objects(); video and desktop tracks derive from LocalTrack
// (local_track.h) and are entered with EngineObjects::addLocalTrack, after which "addTrack",
// "addTransceiver", "mediaStreamAddTrack" and "mediaStreamTrackSetEnable" serve them like the
// microphone's tracks.

#include <functional>

namespace tarvex::media {

class MediaEngineHost;

using EngineExtension = std::function<void(MediaEngineHost& host)>;

// Adds an extension for hosts created afterwards; returns true (for static registration).
bool addEngineExtension(EngineExtension extension);

}  // namespace tarvex::media
