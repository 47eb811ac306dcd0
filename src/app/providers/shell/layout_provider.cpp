#include "app/providers/shell/layout_provider.h"

namespace tarvex {

QCoro::Task<void> LayoutModeNotifier::load() {
    return loadStored(
        [](const prefs::StoredText& text) {
            return std::optional(text && *text == "classic" ? LayoutMode::classic : LayoutMode::dock);
        },
        "layoutMode.load() failed: ");
}

QCoro::Task<void> LayoutModeNotifier::setMode(LayoutMode mode) {
    publish(mode);
    return save(mode == LayoutMode::classic ? "classic" : "dock");
}

}  // namespace tarvex
