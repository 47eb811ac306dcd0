/*
 * Keeps the theme mode as one stored word: only "light" gives light, and missing or other text
 * gives dark. A failed read leaves the mode unchanged.
 */
#include "theme_provider.h"

namespace tarvex {

QCoro::Task<void> ThemeModeNotifier::load() {
    QPointer<ThemeModeNotifier> self(this);
    try {
        const prefs::StoredText text = co_await readStored();
        if (self) self->publish(text && *text == "light" ? ThemeMode::light : ThemeMode::dark);
    } catch (const std::exception& e) {
        logPreferenceFailure("[TARVEX] themeMode.load() failed: ", e);
    }
}

QCoro::Task<void> ThemeModeNotifier::setMode(ThemeMode mode) {
    // Published before saving starts.
    publish(mode);
    return save(mode == ThemeMode::light ? "light" : "dark");
}

}  // namespace tarvex
