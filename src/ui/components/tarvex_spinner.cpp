/*
 * Draws a three-quarter arc and turns it with a timer that runs only while the widget is shown and
 * motion is not reduced. The choice between starting and stopping is made in follow, both on show
 * and when the reduce-motion setting changes; each tick advances the angle and asks for a repaint.
 */
#include "tarvex_spinner.h"

#include <QHBoxLayout>
#include <QPainter>

#include "app/reduce_motion_controller.h"
#include "theme/kit_scale.h"
#include "theme/tarvex_theme.h"

namespace tarvex {

namespace {
constexpr int kStepMs = 50;
// 360 * 50 / 1000 gives 18 degrees a tick, so 20 ticks make a turn. Multiplying first matters in
// integers: 50 / 1000 alone would be 0.
constexpr int kStepDegrees = 360 * kStepMs / TarvexSpinner::kTurnMs;
}  // namespace

TarvexSpinner::TarvexSpinner(double size, double stroke, QWidget* parent) : QWidget(parent), _stroke(stroke) {
    setObjectName(QStringLiteral("tarvexSpinner"));
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QStringLiteral("Loading"));
    _timer.setInterval(kStepMs);
    connect(&_timer, &QTimer::timeout, this, [this] {
        _angle = (_angle + kStepDegrees) % 360;
        update();
    });
    connect(&ReduceMotionController::instance(), &StateHolder::changed, this, &TarvexSpinner::follow);
}

void TarvexSpinner::follow() {
    if (isVisible() && !ReduceMotionController::instance().isReduced())
        _timer.start();
    else
        _timer.stop();
}

void TarvexSpinner::setColor(const QColor& color) {
    if (color == _color) return;
    _color = color;
    update();
}

void TarvexSpinner::showEvent(QShowEvent*) {
    follow();
}

void TarvexSpinner::hideEvent(QHideEvent*) {
    // Stops directly instead of through follow, because isVisible() stays true while a window is
    // minimised.
    _timer.stop();
}

void TarvexSpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double inset = _stroke;
    p.setPen(
        QPen(_color.isValid() ? _color : TarvexTheme::of(this).accent, _stroke, Qt::SolidLine, Qt::RoundCap));
    // Angles are in sixteenths of a degree and grow anticlockwise, hence the minus sign for a
    // clockwise turn.
    p.drawArc(QRectF(rect()).adjusted(inset, inset, -inset, -inset), -_angle * 16, 270 * 16);
}

QWidget* centredSpinner(double size, int height) {
    auto* strip = new QWidget();
    strip->setObjectName(QStringLiteral("loadingSpinner"));
    auto* line = new QHBoxLayout(strip);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(new TarvexSpinner(size, size >= 20 ? 3 : 2), 0, Qt::AlignCenter);
    if (height > 0) strip->setMinimumHeight(height);
    return strip;
}

}  // namespace tarvex
