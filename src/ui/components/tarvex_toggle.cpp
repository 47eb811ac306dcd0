/*
 * Draws a switch whose thumb and track colour follow one animated progress value, and turns a
 * click or the focus ring's activation into a call of the owner's callback. That call leaves the
 * stored value alone: the switch moves only when setValue() is called, which runs the animation
 * forward or back. An empty callback makes the switch inert and dims it.
 */
#include "tarvex_toggle.h"

#include <QMouseEvent>
#include <QPainter>

#include "tarvex_focus_ring.h"
#include "theme/kit_scale.h"
#include "theme/tarvex_theme.h"
#include "ui/animations/animation_controller.h"
#include "ui/animations/kit_curves.h"

namespace tarvex {

TarvexToggle::TarvexToggle(bool value, std::function<void(bool)> onChanged, QWidget* parent)
    : QWidget(parent),
      _value(value),
      _onChanged(std::move(onChanged)),
      _controller(new AnimationController(kSlideMs, this)) {
    // Set directly, so a switch created as on does not slide there first.
    _controller->setValue(value ? 1.0 : 0.0);
    connect(_controller, &AnimationController::valueChanged, this, qOverload<>(&QWidget::update));
    // The ring must exist before setOnChanged(), which enables or disables it.
    _ring = new TarvexFocusRing(this, 10, [this] { requestToggle(); });
    setOnChanged(_onChanged);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TarvexToggle::setOnChanged(std::function<void(bool)> onChanged) {
    _onChanged = std::move(onChanged);
    _ring->setRingEnabled(isInteractive());
    setCursor(isInteractive() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

// Does not call the callback, so the owner can call this from inside it.
void TarvexToggle::setValue(bool value) {
    if (value == _value) return;
    _value = value;
    if (value) {
        _controller->forward();
    } else {
        _controller->reverse();
    }
    setAccessibleDescription(value ? QStringLiteral("on") : QStringLiteral("off"));
}

double TarvexToggle::thumbPosition() const {
    return KitCurves::elasticOut().valueForProgress(_controller->value());
}

QColor TarvexToggle::trackColor() const {
    const TarvexTheme& t = TarvexTheme::of(this);
    // thumbPosition() overshoots while it springs; the colour mix is held between its two ends.
    return lerpColor(t.border, t.accent, std::clamp(thumbPosition(), 0.0, 1.0));
}

QSize TarvexToggle::sizeHint() const {
    return QSize(KitScale::ipx(36), KitScale::ipx(20));
}

void TarvexToggle::requestToggle() {
    if (_onChanged) _onChanged(!_value);
}

void TarvexToggle::mousePressEvent(QMouseEvent* event) {
    // Accepting the press keeps it from the parent and brings the release here.
    event->accept();
}

void TarvexToggle::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) requestToggle();
    event->accept();
}

void TarvexToggle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isInteractive()) p.setOpacity(kDisabledOpacity);
    const double z = KitScale::factor();
    const QRectF track(0, (height() - 20 * z) / 2.0, 36 * z, 20 * z);
    p.setPen(Qt::NoPen);
    p.setBrush(trackColor());
    p.drawRoundedRect(track, 10 * z, 10 * z);
    // The left inset is 2 when off and 18 when on, where 18 + 16 leaves 2 of the 36 free on the
    // right.
    const QRectF thumb(track.left() + (2 + 16 * thumbPosition()) * z, track.top() + 2 * z, 16 * z, 16 * z);
    p.setBrush(QColor(0, 0, 0, 38));
    p.drawEllipse(thumb.translated(0, 1 * z).adjusted(-0.5, -0.5, 0.5, 0.5));
    p.setBrush(Qt::white);
    p.drawEllipse(thumb);
}

}  // namespace tarvex

#include "moc_tarvex_toggle.cpp"
