#pragma once
// The accent hue, the user's saved hues, and the colours the theme builds from a hue.

#include <QColor>
#include <vector>

#include "app/providers/base/preference_notifier.h"
#include "theme/accent_hue.h"

namespace tarvex {

class AccentHueNotifier : public SyncPreferenceNotifier<double> {
  public:
    static constexpr double kDefaultHue = 168.0;
    explicit AccentHueNotifier(QObject* parent = nullptr)
        : SyncPreferenceNotifier<double>("accent_hue", kDefaultHue, parent) {}

    // A missing or empty text keeps the value; the stored number is taken as it is.
    QCoro::Task<void> load();
    // Publishes the hue brought into 0..<360, then saves it (a failed save is logged).
    QCoro::Task<void> setHue(double hue);
};

class AccentPresetsNotifier : public SyncPreferenceNotifier<std::vector<double>> {
  public:
    explicit AccentPresetsNotifier(QObject* parent = nullptr)
        : SyncPreferenceNotifier<std::vector<double>>("accent_presets", {}, parent) {}

    // Two hues less than one degree apart are the same preset (no wrap-around at 360).
    static bool samePreset(double a, double b);

    QCoro::Task<void> load();
    // Appends the hue unless a same preset exists (then nothing is saved).
    QCoro::Task<void> addPreset(double hue);
    // Drops every same preset and saves, also when none was found.
    QCoro::Task<void> removePreset(double hue);

  private:
    QCoro::Task<void> saveList(std::vector<double> presets);
};

}  // namespace tarvex
