#pragma once
// The engine's media methods (video renderers, camera and desktop capture, devices, desktop
// sources, frame encryption, audio controls) and its hooks into the peer connections' chains,
// installed on every engine host created afterwards. Call once before the first host is made.

namespace tarvex::media {

void installMediaExtension();

}  // namespace tarvex::media
