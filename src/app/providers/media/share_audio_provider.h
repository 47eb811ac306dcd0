#pragma once
// Playback of received screen-share sound: its volume in percent and whether it is lowered while
// the user speaks. The call state applies both; while loading it uses 100 percent and ducking on.

#include "app/providers/base/preference_notifier.h"

namespace tarvex {

class ShareAudioVolumeNotifier : public RealPreferenceNotifier {
  public:
    static constexpr double kDefault = 100.0;
    explicit ShareAudioVolumeNotifier(QObject* parent = nullptr)
        : RealPreferenceNotifier("share_audio_volume", kDefault, Range{0.0, 200.0}, 0, parent) {}
    QCoro::Task<void> setVolume(double percent) { return setReal(percent); }
};

class ShareAudioDuckNotifier : public SwitchPreferenceNotifier {
  public:
    explicit ShareAudioDuckNotifier(QObject* parent = nullptr)
        : SwitchPreferenceNotifier("share_audio_duck", Default::on, parent) {}
};

}  // namespace tarvex
