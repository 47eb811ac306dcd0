/*
 * Holds the zoom in one instance that is never destroyed; setFactor() stores a new value before
 * announcing it, so directly connected slots already measure with it.
 */
#include "kit_scale.h"

#include "ui/components/tarvex_ui_scale.h"

#include <algorithm>
#include <cmath>

namespace tarvex {

KitScale& KitScale::instance() {
    static KitScale* scale = new KitScale();
    return *scale;
}

int KitScale::ipx(double logical) {
    // At factor 1.25, 10 logical pixels are 12.5 and round to 13.
    return static_cast<int>(std::lround(px(logical)));
}

void KitScale::setFactor(double factor) {
    const double clamped = std::clamp(factor, kMinFactor, kMaxFactor);
    if (std::abs(clamped - _factor) < 1e-9) return;
    _factor = clamped;
    // Fixed sizes, margins and spacings follow the factor (`ZoomedMetrics`).
    ZoomedMetrics::instance();
    emit changed(_factor);
}

}  // namespace tarvex

#include "moc_kit_scale.cpp"
