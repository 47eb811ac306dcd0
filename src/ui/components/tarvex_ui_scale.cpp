#include "tarvex_ui_scale.h"

#include <QEvent>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "core/providers/shell/display_scale_provider.h"
#include "theme/kit_scale.h"

namespace tarvex {

namespace {

constexpr double kMinZoomedWidth = 410;
constexpr double kMinZoomedHeight = 470;
constexpr char kUiScaleProperty[] = "tarvexUiScale";

}  // namespace

double effectiveUiScale(QSizeF available, double requested) {
    if (requested <= 1 || available.width() <= 0 || available.height() <= 0) return requested;
    const double fit = std::min(available.width() / kMinZoomedWidth, available.height() / kMinZoomedHeight);
    return std::min(requested, std::max(1.0, fit));
}

double chatTextScaleFactor(double preference) {
    return std::fabs(preference - 1) < 0.001 ? 1.0 : preference;
}

UiScale::UiScale(ScaleNotifier& zoom, QWidget* area) : QObject(area), _zoom(zoom), _area(area) {
    area->setProperty(kUiScaleProperty, QVariant::fromValue(static_cast<QObject*>(this)));
    area->installEventFilter(this);
    connect(&zoom, &StateHolder::changed, this, &UiScale::apply);
    apply();
}

const UiScale* UiScale::maybeOf(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* scale = qobject_cast<UiScale*>(w->property(kUiScaleProperty).value<QObject*>()))
            return scale;
    }
    return nullptr;
}

bool UiScale::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _area && event->type() == QEvent::Resize) apply();
    return QObject::eventFilter(watched, event);
}

void UiScale::apply() {
    if (!_area) return;
    const double requested = _zoom.state();
    // A window not laid out yet has no size; the zoom is settled at its first resize.
    const UiScaleInfo next{requested, effectiveUiScale(QSizeF(_area->size()), requested)};
    KitScale::instance().setFactor(next.effectiveScale);
    if (next == _info) return;
    _info = next;
    emit changed();
}

}  // namespace tarvex
