#include "app/providers/shell/theme_provider.h"

namespace tarvex {

QCoro::Task<void> ThemeModeNotifier::load() {
    return loadStored(
        [this](const prefs::StoredText& text) -> std::optional<ThemeMode> {
            _loaded = true;
            _chosen = text.has_value();
            if (!_chosen) return _desktop.value_or(ThemeMode::dark);
            return *text == "light" ? ThemeMode::light : ThemeMode::dark;
        },
        "themeMode.load() failed: ");
}

QCoro::Task<void> ThemeModeNotifier::setMode(ThemeMode mode) {
    _chosen = true;
    publish(mode);
    return save(mode == ThemeMode::light ? "light" : "dark");
}

void ThemeModeNotifier::setDesktopPreference(std::optional<ThemeMode> mode) {
    _desktop = mode;
    followDesktop();
}

void ThemeModeNotifier::followDesktop() {
    // Before the stored choice is read, the desktop's waits for it.
    if (_loaded && !_chosen) publish(_desktop.value_or(ThemeMode::dark));
}

}  // namespace tarvex
