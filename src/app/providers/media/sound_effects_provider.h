#pragma once
// Whether sound effects play and at what volume. Both are readable at once with their built-in
// values and loaded by the start-up sequence; each also hands its value to the sound-effect
// service, which reads no holders, after every load and set.

#include <functional>

#include "app/providers/base/preference_notifier.h"

namespace tarvex {

class SoundEffectsEnabledNotifier : public SyncPreferenceNotifier<bool> {
  public:
    using Sink = std::function<void(bool)>;
    explicit SoundEffectsEnabledNotifier(QObject* parent = nullptr)
        : SyncPreferenceNotifier<bool>("sound_effects_enabled", true, parent) {}

    void setEffectsEnabledSink(Sink sink) { _sink = std::move(sink); }
    // Never fails: a failed read keeps the current value.
    QCoro::Task<void> load();
    QCoro::Task<void> setEnabled(bool on);

  private:
    void copyToSink();
    Sink _sink;
};

class SoundEffectsVolumeNotifier : public SyncPreferenceNotifier<double> {
  public:
    static constexpr double kDefault = 0.5;
    using Sink = std::function<void(double)>;
    explicit SoundEffectsVolumeNotifier(QObject* parent = nullptr)
        : SyncPreferenceNotifier<double>("sound_effects_volume", kDefault, parent) {}

    void setEffectsVolumeSink(Sink sink) { _sink = std::move(sink); }
    // Never fails; a missing or empty text keeps the current value.
    QCoro::Task<void> load();
    QCoro::Task<void> setVolume(double volume);

  private:
    void copyToSink();
    Sink _sink;
};

}  // namespace tarvex
