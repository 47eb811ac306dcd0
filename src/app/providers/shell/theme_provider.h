#pragma once
// Light or dark. Readable at once (dark until loaded); the start-up sequence loads it.

#include "app/providers/base/preference_notifier.h"

namespace tarvex {

enum class ThemeMode { light, dark };

class ThemeModeNotifier : public SyncPreferenceNotifier<ThemeMode> {
  public:
    explicit ThemeModeNotifier(QObject* parent = nullptr)
        : SyncPreferenceNotifier<ThemeMode>("theme_mode", ThemeMode::dark, parent) {}

    // Exactly "light" gives light, anything else dark; a failed read keeps the value.
    QCoro::Task<void> load();
    // Publishes at once; a failed save reaches the caller and the new mode stays.
    QCoro::Task<void> setMode(ThemeMode mode);
};

}  // namespace tarvex
