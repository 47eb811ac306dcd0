#include "app/providers/shell/theme_provider.h"

namespace tarvex {

QCoro::Task<void> ThemeModeNotifier::load() {
    return loadStored(
        [](const prefs::StoredText& text) {
            return std::optional(text && *text == "light" ? ThemeMode::light : ThemeMode::dark);
        },
        "themeMode.load() failed: ");
}

QCoro::Task<void> ThemeModeNotifier::setMode(ThemeMode mode) {
    publish(mode);
    return save(mode == ThemeMode::light ? "light" : "dark");
}

}  // namespace tarvex
