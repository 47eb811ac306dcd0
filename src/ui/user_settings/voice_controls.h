#pragma once
// The rules of the voice, ringtone and sound effect settings that both the settings window's Audio
// & Video section and the phone's Audio & Video page follow: what the gain and strength show and
// when they can be moved, how a new ringtone is chosen and named, and the samples the sound
// effect controls play. Each reads and writes the preference holders, so both layouts show one
// value.

#include <qcoro/qcorotask.h>
#include <QString>
#include <optional>
#include <string>

#include "app/providers/media/voice_settings_provider.h"

class QWidget;

namespace tarvex {

class AppState;
class SettingsToggleRow;

// The voice processing controls for the holders' values (their defaults while they load).
struct VoiceProcessingView {
    bool enhance = true;
    // Shown on only while enhancement is on.
    bool dynamic = true;
    // Enhancement and its dynamic mode both on: the gain and the strength are set for the user.
    bool automaticGain = true;
    double gain = 1.0;
    double strength = 30;
    // "Auto", or the gain over 2 as a percentage (1.0 is "50%").
    QString gainText;
    // "Auto", or the strength as a percentage.
    QString strengthText;
    bool gainMovable() const { return !automaticGain; }
    bool strengthMovable() const { return enhance && !dynamic; }
};
VoiceProcessingView voiceProcessingView(AppState& state);

// The AI noise suppression row of both layouts: a switch that says why it cannot be turned on
// where no neural suppressor is there, and turns it on and off where one is.
SettingsToggleRow* aiNoiseSuppressionRow(AppState& state);
inline const char* const kAiNoiseSuppressionMissing =
    "Not available in this version: no neural noise suppressor is packaged for this system.";

// A fraction as a whole percentage: 0.5 is "50%".
QString wholePercent(double fraction);

// The caption of a quality preset ("32 kbps mono, speech", ...).
QString audioQualityCaption(AudioQualityPreset preset);

// The open-file dialog for a ringtone (mp3, wav, ogg, flac, m4a); none when cancelled.
std::optional<QString> chooseRingtoneFile(QWidget* context);
// Makes `path` the ringtone as the clip from 0 s to the lesser of its length and 30 s: the path,
// start 0 and end 30 first, then the measured length and the end clamped to it.
QCoro::Task<void> useRingtone(AppState* state, QString path);
// The ringtone's name on a narrow page: "Default" without a path, else the file's name, cut to
// 27 characters and "..." when it is longer than 30.
QString shortRingtoneName(const std::optional<std::string>& path);

// Sound effects on or off; turning them on plays the notification sound as a sample.
void setSoundEffectsEnabled(AppState& state, bool on);
// The sample played when the effects volume slider is let go.
void playEffectsVolumeSample();

}  // namespace tarvex
