#pragma once
// The incoming-call ringtone: an optional file, its volume and the section of it that loops.
// No range is enforced here; the incoming-call overlay falls back to the built-in ringtone when
// the section is empty or the file is gone.

#include <functional>

#include "app/providers/base/preference_notifier.h"

namespace tarvex {

class RingtonePathNotifier : public OptionalTextPreferenceNotifier {
  public:
    explicit RingtonePathNotifier(QObject* parent = nullptr)
        : OptionalTextPreferenceNotifier("ringtone_path", parent) {}
    // None chooses the built-in ringtone again.
    QCoro::Task<void> setPath(std::optional<std::string> path) { return setText(std::move(path)); }
};

// Also hands its value to the ringback player, which cannot reach the state container, on every
// load and set.
class RingtoneVolumeNotifier : public RealPreferenceNotifier {
  public:
    static constexpr double kDefault = 0.5;
    using Sink = std::function<void(double)>;

    explicit RingtoneVolumeNotifier(QObject* parent = nullptr)
        : RealPreferenceNotifier("ringtone_volume", kDefault, std::nullopt, 2, parent) {}

    void setRingbackVolumeSink(Sink sink) { _sink = std::move(sink); }
    QCoro::Task<void> setVolume(double volume);

  protected:
    QCoro::Task<double> loadFromStore() override;

  private:
    Sink _sink;
};

class RingtoneStartNotifier : public RealPreferenceNotifier {
  public:
    explicit RingtoneStartNotifier(QObject* parent = nullptr)
        : RealPreferenceNotifier("ringtone_start", 0.0, std::nullopt, 1, parent) {}
    QCoro::Task<void> setStart(double seconds) { return setReal(seconds); }
};

class RingtoneEndNotifier : public RealPreferenceNotifier {
  public:
    explicit RingtoneEndNotifier(QObject* parent = nullptr)
        : RealPreferenceNotifier("ringtone_end", 30.0, std::nullopt, 1, parent) {}
    QCoro::Task<void> setEnd(double seconds) { return setReal(seconds); }
};

// The length of the chosen file in seconds; 0 until it has been measured.
class RingtoneDurationNotifier : public RealPreferenceNotifier {
  public:
    explicit RingtoneDurationNotifier(QObject* parent = nullptr)
        : RealPreferenceNotifier("ringtone_duration", 0.0, std::nullopt, 1, parent) {}
    QCoro::Task<void> setDuration(double seconds) { return setReal(seconds); }
};

}  // namespace tarvex
