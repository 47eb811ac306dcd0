#include "tarvex_ui_scale.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "core/providers/shell/display_scale_provider.h"
#include "theme/kit_scale.h"
#include "theme/text_style.h"

namespace tarvex {

namespace {

constexpr double kMinZoomedWidth = 410;
constexpr double kMinZoomedHeight = 470;
constexpr char kUiScaleProperty[] = "tarvexUiScale";
constexpr char kPanelScaleProperty[] = "tarvexPanelScale";
constexpr char kBaseWidth[] = "tarvexPanelBaseWidth";
constexpr char kBaseHeight[] = "tarvexPanelBaseHeight";
constexpr char kBaseFontPx[] = "tarvexPanelBaseFontPx";
// The size a widget's own font has at zoom 1, in pixels or points as the font was set.
constexpr char kZoomBasePx[] = "tarvexZoomBasePx";
constexpr char kZoomBasePt[] = "tarvexZoomBasePt";

}  // namespace

double effectiveUiScale(QSizeF available, double requested) {
    if (requested <= 1 || available.width() <= 0 || available.height() <= 0) return requested;
    const double fit = std::min(available.width() / kMinZoomedWidth, available.height() / kMinZoomedHeight);
    return std::min(requested, std::max(1.0, fit));
}

double chatTextScaleFactor(double preference) {
    return std::fabs(preference - 1) < 0.001 ? 1.0 : preference;
}

ScaleFollower::ScaleFollower(ScaleNotifier& preference, QWidget* widget, const char* property)
    : QObject(widget), _preference(preference), _widget(widget) {
    widget->setProperty(property, QVariant::fromValue(static_cast<QObject*>(this)));
    widget->installEventFilter(this);
    connect(&preference, &StateHolder::changed, this, [this] { apply(); });
}

QObject* ScaleFollower::nearest(const QWidget* widget, const char* property) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* follower = w->property(property).value<QObject*>()) return follower;
    }
    return nullptr;
}

bool ScaleFollower::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _widget && event->type() == QEvent::Resize) apply();
    return QObject::eventFilter(watched, event);
}

UiScale::UiScale(ScaleNotifier& zoom, QWidget* area) : ScaleFollower(zoom, area, kUiScaleProperty) {
    // Fonts are mostly set before a widget joins the area, so every explicit font is noted.
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
    apply();
}

bool UiScale::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FontChange && !_rescaling && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->testAttribute(Qt::WA_SetFont)) {
            // A font set now was sized for the zoom in force now.
            const QFont f = widget->font();
            const double zoom = KitScale::factor();
            widget->setProperty(kZoomBasePx, f.pixelSize() > 0 ? QVariant(f.pixelSize() / zoom) : QVariant());
            widget->setProperty(kZoomBasePt,
                                f.pixelSize() > 0 ? QVariant() : QVariant(f.pointSizeF() / zoom));
        }
    }
    return ScaleFollower::eventFilter(watched, event);
}

void UiScale::rescaleFonts(double before) {
    if (!_widget) return;
    const double after = KitScale::factor();
    _rescaling = true;
    for (QWidget* w : _widget->findChildren<QWidget*>()) {
        if (!w->testAttribute(Qt::WA_SetFont)) continue;  // inherits a font rescaled above it
        QFont f = w->font();
        if (f.pixelSize() > 0) {
            const QVariant base = w->property(kZoomBasePx);
            const double logical = base.isValid() ? base.toDouble() : f.pixelSize() / before;
            f.setPixelSize(std::max(1, static_cast<int>(std::lround(logical * after))));
        } else {
            const QVariant base = w->property(kZoomBasePt);
            const double logical = base.isValid() ? base.toDouble() : f.pointSizeF() / before;
            f.setPointSizeF(std::max(1.0, logical * after));
        }
        w->setFont(f);
        // A side panel's own sizes start from the zoomed size too.
        if (const QVariant px = w->property(kBaseFontPx); px.isValid())
            w->setProperty(kBaseFontPx, static_cast<int>(std::lround(px.toDouble() * after / before)));
        w->updateGeometry();
    }
    _rescaling = false;
}

const UiScale* UiScale::maybeOf(const QWidget* widget) {
    return qobject_cast<UiScale*>(nearest(widget, kUiScaleProperty));
}

void UiScale::apply() {
    if (!_widget) return;
    const double requested = _preference.state();
    // A window not laid out yet has no size; the zoom is settled at its first resize.
    const UiScaleInfo next{requested, effectiveUiScale(QSizeF(_widget->size()), requested)};
    const double before = KitScale::factor();
    KitScale::instance().setFactor(next.effectiveScale);
    if (KitScale::factor() != before) rescaleFonts(before);
    if (next == _info) return;
    _info = next;
    emit changed();
}

double effectivePanelScale(double preference, double availableHeight, double minimumHeight) {
    if (std::fabs(preference - 1) < 0.001) return 1.0;
    double s = preference;
    if (minimumHeight > 0 && availableHeight > 0)
        s = std::min(preference, std::max(1.0, availableHeight / minimumHeight));
    return std::fabs(s - 1) < 0.001 ? 1.0 : s;
}

PanelScale::PanelScale(ScaleNotifier& preference, QWidget* panel, double minimumHeight)
    : ScaleFollower(preference, panel, kPanelScaleProperty), _minimumHeight(minimumHeight) {
    apply();
}

double PanelScale::of(const QWidget* widget) {
    auto* scale = qobject_cast<PanelScale*>(nearest(widget, kPanelScaleProperty));
    return scale ? scale->_factor : 1.0;
}

int PanelScale::ipx(const QWidget* widget, double logical) {
    return static_cast<int>(std::lround(px(widget, logical)));
}

void PanelScale::setFixedSize(QWidget* widget, double width, double height) {
    widget->setProperty(kBaseWidth, width >= 0 ? QVariant(width) : QVariant());
    widget->setProperty(kBaseHeight, height >= 0 ? QVariant(height) : QVariant());
    applyTo(widget, of(widget));
}

QFont PanelScale::font(const QWidget* widget, const TextStyle& style) {
    return style.withSize(style.size * of(widget)).font();
}

void PanelScale::setFont(QWidget* widget, const TextStyle& style) {
    const QFont base = style.font();
    widget->setFont(base);
    widget->setProperty(kBaseFontPx, base.pixelSize());
    applyTo(widget, of(widget));
}

QRectF PanelScale::scalePainter(QPainter& painter, const QWidget* widget) {
    const double s = of(widget);
    painter.scale(s, s);
    return QRectF(0, 0, widget->width() / s, widget->height() / s);
}

void PanelScale::applyTo(QWidget* widget, double factor) {
    const QVariant width = widget->property(kBaseWidth);
    const QVariant height = widget->property(kBaseHeight);
    const auto scaled = [factor](const QVariant& v) {
        return static_cast<int>(std::lround(v.toDouble() * factor));
    };
    if (width.isValid()) widget->setFixedWidth(scaled(width));
    if (height.isValid()) widget->setFixedHeight(scaled(height));
    if (const QVariant px = widget->property(kBaseFontPx); px.isValid()) {
        QFont f = widget->font();
        f.setPixelSize(std::max(1, scaled(px)));
        widget->setFont(f);
    }
}

void PanelScale::apply() {
    if (!_widget) return;
    const double next = effectivePanelScale(_preference.state(), _widget->height(), _minimumHeight);
    if (std::fabs(next - _factor) < 1e-9) return;
    _factor = next;
    applyTo(_widget, _factor);
    for (QWidget* child : _widget->findChildren<QWidget*>()) {
        applyTo(child, _factor);
        child->updateGeometry();
        child->update();
    }
    _widget->update();
    emit changed();
}

}  // namespace tarvex
