#pragma once
// Gives the voice channel's screen share what it needs from the rest of the application: legs on
// the media engine, desktop capture, the forwarder protocol and rooms of the core, the advertised
// forwarder, the channel session's routes and frame cryptors, the voice redirect, the data channel
// for the share's sound and the user's settings.

namespace tarvex {

class AppState;

void wireVoiceChannelScreenShare(AppState& app);

}  // namespace tarvex
