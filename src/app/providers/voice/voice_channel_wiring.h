#pragma once
// Connects the voice channel holder to the rest of the application state: the media session it
// makes per join, the identity, the one-to-one call it excludes, the channel list, the user's
// audio settings and the sound effects.

namespace tarvex {

class AppState;

void wireVoiceChannel(AppState& app);

}  // namespace tarvex
