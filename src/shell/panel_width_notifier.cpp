/*
 * Loads a panel width from stored text, keeps it within the notifier's bounds, and publishes and
 * then saves changes.
 */
#include "panel_width_notifier.h"

#include <QDebug>
#include <cmath>

namespace tarvex {

double PanelWidthNotifier::clamp(double width) const {
    // std::clamp cannot bring NaN into range, and stored text such as "nan" parses as a number, so
    // non-finite input becomes 240.
    if (!std::isfinite(width)) return kDefault;
    return std::clamp(width, _low, _high);
}

QCoro::Task<void> PanelWidthNotifier::load() {
    QPointer<PanelWidthNotifier> self(this);
    try {
        auto reading = readStored();
        const prefs::StoredText text = co_await reading;
        // The notifier may be gone when the read resumes, hence the guard; absent text leaves the
        // current width.
        if (!self || !text) co_return;
        bool ok = false;
        const double value = QString::fromStdString(*text).toDouble(&ok);
        if (ok) self->publish(self->clamp(value));
    } catch (const std::exception& e) {
        qWarning().noquote() << "[TARVEX] " + QString::fromStdString(key()) + " load failed: " + e.what();
    }
}

QCoro::Task<void> PanelWidthNotifier::setWidth(double width) {
    const double next = clamp(width);
    if (std::abs(next - state()) < 0.5) co_return;
    publish(next);
    // Copied before the await, so the failure log reads no member afterwards.
    const std::string name = key();
    try {
        auto saving = save(std::to_string(static_cast<long long>(std::lround(next))));
        co_await saving;
    } catch (const std::exception& e) {
        qWarning().noquote() << "[TARVEX] " + QString::fromStdString(name) + " save failed: " + e.what();
    }
}

}  // namespace tarvex
