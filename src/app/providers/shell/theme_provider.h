#pragma once
// Light or dark. Readable at once (dark until loaded); the start-up sequence loads it. Until the
// user chooses a theme, the desktop's preference (light or dark, when it states one) is followed,
// also when it changes while the application runs; the user's choice is stored and wins from then
// on.

#include <optional>

#include "app/providers/base/preference_notifier.h"

namespace tarvex {

enum class ThemeMode { light, dark };

class ThemeModeNotifier : public SyncPreferenceNotifier<ThemeMode> {
  public:
    explicit ThemeModeNotifier(QObject* parent = nullptr)
        : SyncPreferenceNotifier<ThemeMode>("theme_mode", ThemeMode::dark, parent) {}

    // Exactly "light" gives light, "dark" (or any other stored text) dark; nothing stored
    // follows the desktop. A failed read keeps the value.
    QCoro::Task<void> load();
    // Publishes at once; a failed save reaches the caller and the new mode stays.
    QCoro::Task<void> setMode(ThemeMode mode);
    // The desktop's preference; none when it states none (dark is then the default).
    void setDesktopPreference(std::optional<ThemeMode> mode);
    // Whether the user chose a theme (stored), rather than the desktop's or the default being shown.
    bool userChose() const { return _chosen; }

  private:
    void followDesktop();

    bool _loaded = false;
    bool _chosen = false;
    std::optional<ThemeMode> _desktop;
};

}  // namespace tarvex
