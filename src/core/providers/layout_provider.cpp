/*
 * Keeps the layout mode as one stored word: only the exact text "classic" gives classic, and a
 * missing or different value gives dock. A failed read publishes nothing.
 */
#include "layout_provider.h"

namespace tarvex {

QCoro::Task<void> LayoutModeNotifier::load() {
    QPointer<LayoutModeNotifier> self(this);
    try {
        const prefs::StoredText text = co_await readStored();
        if (self) self->publish(text && *text == "classic" ? LayoutMode::classic : LayoutMode::dock);
    } catch (const std::exception& e) {
        logPreferenceFailure("[TARVEX] layoutMode.load() failed: ", e);
    }
}

QCoro::Task<void> LayoutModeNotifier::setMode(LayoutMode mode) {
    // Published before saving starts.
    publish(mode);
    return save(mode == LayoutMode::classic ? "classic" : "dock");
}

}  // namespace tarvex
