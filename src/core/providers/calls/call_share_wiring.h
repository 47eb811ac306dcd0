#pragma once
// Gives the call's screen share what it needs from the rest of the application: legs on the
// media engine with the main ICE configuration, desktop capture, the data channel for the share's
// sound, the call media's frame encryption and voice redirect, the share sound level fed by the
// call and the user's preferences, and the stream sounds.

namespace tarvex {

class AppState;

void wireCallScreenShare(AppState& app);

}  // namespace tarvex
