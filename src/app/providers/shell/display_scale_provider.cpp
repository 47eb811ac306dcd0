#include "app/providers/shell/display_scale_provider.h"

#include <cmath>

namespace tarvex {

QCoro::Task<void> ScaleNotifier::load() {
    return loadStored(
        [spec = _spec](const prefs::StoredText& text) {
            return prefs::isBlank(text)
                       ? std::nullopt
                       : std::optional<double>(prefs::readReal(text, 1.0, spec.low, spec.high));
        },
        _spec.loadFailure);
}

QCoro::Task<void> ScaleNotifier::setScale(double factor) {
    if (!std::isfinite(factor)) co_return;
    const double next = std::clamp(factor, _spec.low, _spec.high);
    const bool unchanged =
        _spec.tolerance > 0 ? std::fabs(next - state()) < _spec.tolerance : next == state();
    if (unchanged) co_return;
    const char* saveFailure = _spec.saveFailure;
    publish(next);
    try {
        co_await save(prefs::fixedText(next, 2));
    } catch (const std::exception& e) {
        logPreferenceFailure(saveFailure, e);
    }
}

QCoro::Task<void> UiScaleNotifier::nudge(int steps) {
    const double snapped = double(std::lround(state() / kStep)) * kStep;
    // Rounded to the grid's two decimals so repeated nudges do not gather binary dust.
    const double target = std::round((snapped + steps * kStep) * 100.0) / 100.0;
    return setScale(target);
}

std::string scalePercentLabel(double factor) {
    return std::to_string(std::lround(factor * 100.0)) + "%";
}

int scaleDivisions(double low, double high) {
    return int(std::lround((high - low) / 0.05));
}

}  // namespace tarvex
