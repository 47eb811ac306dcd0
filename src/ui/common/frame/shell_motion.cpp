/*
 * Runs the shell's motions from animation clocks. A sliding panel turns one progress value into
 * its width, visibility and opacity, all set in a single place, while its child keeps its full
 * width and is clipped. The start-up reveal offers one clock whose listeners ask for their own
 * part of it on each change. The content switch needs two steps in order: take a snapshot while
 * the old content is still shown, then pass it with the new content to the cross-fade.
 */
#include "ui/common/frame/shell_motion.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>
#include "app/reduce_motion_controller.h"
#include "ui/animations/kit_curves.h"
#include "ui/components/tarvex_ui_scale.h"

namespace tarvex {

namespace {

// The outgoing picture, faded from opaque to clear as the switch runs.
class FadingPicture : public QWidget {
  public:
    FadingPicture(const QPixmap& picture, QWidget* parent) : QWidget(parent), _picture(picture) {
        // The picture lies within the live host for the length of the fade, so it must not catch
        // its clicks.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setOpacity(double opacity) {
        _opacity = opacity;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setOpacity(_opacity);
        p.drawPixmap(0, 0, _picture);
    }

  private:
    QPixmap _picture;
    double _opacity = 1;
};

}  // namespace

// Takes the child as its own and starts closed, with no width. Calling setShown(false) on a new
// panel therefore changes nothing and emits no settled().
SlidingPanel::SlidingPanel(QWidget* child, bool anchorRight, QWidget* parent)
    : QWidget(parent), _child(child), _anchorRight(anchorRight) {
    _child->setParent(this);
    _animation = new QVariantAnimation(this);
    connect(_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { apply(v.toDouble()); });
    connect(_animation, &QVariantAnimation::finished, this, [this] { emit settled(_shown); });
    apply(0);
}

void SlidingPanel::setShown(bool shown, bool animated) {
    if (shown == _shown) return;
    _shown = shown;
    _animation->stop();
    const double target = shown ? 1.0 : 0.0;
    const int full = animated ? ReduceMotionController::duration(kSwitchMs) : 0;
    // The time shrinks with the distance left, so a reversal keeps its pace: closing from 0.6
    // takes 0.6 * 250 = 150 ms.
    const int ms = static_cast<int>(std::lround(full * std::abs(target - _value)));
    if (ms <= 0) {
        apply(target);
        // Without an animation settled() is emitted before this call returns; otherwise it follows
        // when the clock ends. Stopping midway does not emit it.
        emit settled(shown);
        return;
    }
    // Ease-out cubic on the way in, ease-in cubic on the way out.
    _animation->setEasingCurve(shown ? KitCurves::easeOutCubic() : KitCurves::easeInCubic());
    _animation->setStartValue(_value);
    _animation->setEndValue(target);
    _animation->setDuration(ms);
    _animation->start();
}

bool SlidingPanel::isClosing() const {
    return !_shown && _value > 0;
}

QSize SlidingPanel::sizeHint() const {
    const int full = _child->minimumWidth() > 0 ? _child->minimumWidth() : _child->sizeHint().width();
    return {static_cast<int>(std::lround(full * _value)), _child->sizeHint().height()};
}

void SlidingPanel::apply(double value) {
    _value = value;
    const int full = _child->minimumWidth() > 0 ? _child->minimumWidth() : _child->sizeHint().width();
    const int shown = static_cast<int>(std::lround(full * value));
    // The child is zoomed already.
    ZoomedMetrics::setMeasuredFixedWidth(this, shown);
    // A hidden panel takes no room and is not laid out at all.
    setVisible(shown > 0);
    // The opacity effect exists only between the ends, so a settled panel paints directly and not
    // through an offscreen picture.
    if (value > 0 && value < 1) {
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect());
        if (!effect) {
            effect = new QGraphicsOpacityEffect(this);
            setGraphicsEffect(effect);
        }
        effect->setOpacity(value);
    } else if (graphicsEffect()) {
        setGraphicsEffect(nullptr);
    }
    // Called by hand because Qt sends no resize event when the width stays the same, as in
    // refresh(). The handler does not read its event, so null is fine.
    resizeEvent(nullptr);
}

void SlidingPanel::resizeEvent(QResizeEvent*) {
    const int full = _child->minimumWidth() > 0 ? _child->minimumWidth() : _child->sizeHint().width();
    // A child 240 wide in a panel 96 wide sits at -144 when anchored right, which shows its right
    // 96 units.
    const int x = _anchorRight ? width() - full : 0;
    _child->setGeometry(x, 0, full, height());
}

StartupReveal::StartupReveal(QObject* parent) : QObject(parent), _clock(new QVariantAnimation(this)) {
    _clock->setStartValue(0.0);
    _clock->setEndValue(1.0);
    _clock->setDuration(kDurationMs);
    connect(_clock, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        if (_done) return;
        _value = v.toDouble();
        emit changed();
    });
    connect(_clock, &QVariantAnimation::finished, this, &StartupReveal::finish);
}

void StartupReveal::start() {
    if (_started || _done) return;
    _started = true;
    _clock->start();
}

// Both the clock's natural end and an early jump come here. _done is set before the signal so that
// listeners asking for their interval already get 1.
void StartupReveal::finish() {
    if (_done) return;
    _clock->stop();
    _value = 1;
    _done = true;
    emit changed();
}

double StartupReveal::interval(double begin, double end) const {
    return _done ? 1.0 : interval(_value, begin, end);
}

double StartupReveal::interval(double value, double begin, double end) {
    // An empty interval acts as a step, which also avoids dividing by zero.
    if (end <= begin) return value >= end ? 1.0 : 0.0;
    const double t = std::clamp((value - begin) / (end - begin), 0.0, 1.0);
    // For the interval 0.4 to 0.6, a clock at 0.5 gives t = 0.5, which the ease-out cubic turns
    // into 0.875.
    return KitCurves::easeOutCubic().valueForProgress(t);
}

QPixmap snapshot(QWidget* host) {
    // The null picture tells crossFade to switch without a fade.
    if (!host->isVisible() || host->size().isEmpty()) return {};
    return host->grab();
}

void crossFade(QWidget* host, const QPixmap& before, QWidget* incoming) {
    const int ms = ReduceMotionController::duration(kSwitchMs);
    if (ms <= 0 || before.isNull() || !incoming) return;
    auto* picture = new FadingPicture(before, host);
    // A pixmap counts device pixels: 600 pixels at a ratio of 2 cover 300 units.
    picture->setGeometry(0, 0, before.width() / before.devicePixelRatio(),
                         before.height() / before.devicePixelRatio());
    picture->show();
    picture->lower();
    auto* effect = new QGraphicsOpacityEffect(incoming);
    effect->setOpacity(0);
    incoming->setGraphicsEffect(effect);
    // A widget shown again (the main pane after the split view) may start a new fade before this
    // one ends, which replaces this effect.
    QPointer<QGraphicsOpacityEffect> fx(effect);
    auto* run = new QVariantAnimation(incoming);
    run->setStartValue(0.0);
    run->setEndValue(1.0);
    run->setDuration(ms);
    const QEasingCurve in = KitCurves::easeOutCubic();
    const QEasingCurve out = KitCurves::easeInCubic();
    QPointer<FadingPicture> guard(picture);
    QObject::connect(run, &QVariantAnimation::valueChanged, incoming, [=](const QVariant& v) {
        const double t = v.toDouble();
        if (fx) fx->setOpacity(in.valueForProgress(t));
        if (guard) guard->setOpacity(1 - out.valueForProgress(t));
    });
    QObject::connect(run, &QVariantAnimation::finished, incoming, [=] {
        // Removes the effect only if it is still this fade's own, so a newer fade on the same
        // widget keeps its effect.
        if (fx && incoming->graphicsEffect() == fx) incoming->setGraphicsEffect(nullptr);
        delete guard.data();
        run->deleteLater();
    });
    // The picture goes with its host's next content if that comes first.
    QObject::connect(incoming, &QObject::destroyed, picture, [guard] { delete guard.data(); });
    run->start();
}

void setRevealOpacity(QWidget* widget, double opacity) {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (opacity >= 1) {
        if (effect) widget->setGraphicsEffect(nullptr);
        return;
    }
    // Reuses the effect across calls, since a widget holds one graphics effect and setting another
    // deletes the first.
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

}  // namespace tarvex

#include "moc_shell_motion.cpp"
