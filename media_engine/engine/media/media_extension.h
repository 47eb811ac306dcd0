#pragma once
// The engine's media methods (video renderers, camera and desktop capture, devices, desktop
// sources, frame encryption, audio controls) and its hooks into the peer connections' chains,
// installed on every engine host created afterwards. Call once before the first host is made.

namespace tarvex::media {

void installMediaExtension();

// Loads what the first call would otherwise wait for: the plugins of a call's elements
// (webrtcbin, ICE, DTLS and SRTP, Opus, VP8, the voice processing, the sound server's source and
// sink) and the connection's DTLS certificate. Takes a few hundred milliseconds on a first run:
// for a thread of its own, once the engine is up.
void preloadCallMedia();

}  // namespace tarvex::media
