#pragma once
// The phone's Audio & Video page: the call quality, microphone gain and voice processing, a note
// on what is always processed, the ringtone with its volume, and the sound effects. It has no
// device choice and no microphone test. Every control shows its preference holder's value and
// writes through it, following the same rules as the settings window's section.

class QWidget;

namespace tarvex {

class AppState;

QWidget* buildPhoneAudioPage(AppState& state);

}  // namespace tarvex
