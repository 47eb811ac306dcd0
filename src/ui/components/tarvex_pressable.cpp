/*
 * Turns mouse, hover and theme events on a widget into a fill colour, an opacity and tap or
 * long-press callbacks. The event handlers keep the hovered and pressed flags; syncFill and
 * syncOpacity work out the values that those flags and the options call for, and the transitions
 * repaint as they run. Exactly one of the press animation and the opacity fade exists, chosen at
 * construction. Whether the surface reacts at all is settled there too, and it needs an onTap even
 * when onLongPress is given.
 */
#include "tarvex_pressable.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "hover_scope.h"
#include "tarvex_focus_ring.h"
#include "theme/contrast.h"
#include "theme/kit_scale.h"
#include "theme/tarvex_theme.h"
#include "ui/animations/implicit_transition.h"
#include "ui/animations/kit_curves.h"
#include "ui/animations/press_animation.h"

namespace tarvex {

// Both blend targets take the colour's own alpha, so a translucent fill keeps its translucency.
// White, blended 8 % towards black, comes out near 235 in each channel; black, blended 15 %
// towards white, near 38.
QColor TarvexPressable::hoverLift(const QColor& color) {
    if (Contrast::relativeLuminance(color) > 0.5)
        return lerpColor(color, QColor(0, 0, 0, color.alpha()), 0.08);
    return lerpColor(color, QColor(255, 255, 255, color.alpha()), 0.15);
}

TarvexPressable::TarvexPressable(QWidget* content, Options options, QWidget* parent)
    : QWidget(parent),
      _options(std::move(options)),
      _content(content),
      _hoverScope(new HoverScope(this)),
      _fill(new ColorTransition(QColor(0, 0, 0, 0), kFillMs, KitCurves::easeInOut(), this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(_options.padding);
    layout->setSpacing(0);
    if (_content) layout->addWidget(_content);
    setAttribute(Qt::WA_Hover);
    if (!_options.noPressAnimation) {
        _press = new PressAnimation(this);
        connect(_press, &PressAnimation::changed, this, [this] {
            syncOpacity();
            update();
        });
    } else {
        _fadeOpacity = new ValueTransition(_options.disabled ? kDisabledOpacity : 1.0, kFillMs,
                                           KitCurves::linear(), this);
        connect(_fadeOpacity, &ValueTransition::changed, this, &TarvexPressable::syncOpacity);
    }
    connect(_fill, &ColorTransition::changed, this, qOverload<>(&QWidget::update));
    _longPress.setSingleShot(true);
    _longPress.setInterval(kLongPressMs);
    connect(&_longPress, &QTimer::timeout, this, [this] {
        // The state is checked again when the timer fires. The flag is set before the callback
        // runs, so a release that arrives during or after it ends a long press and does not tap.
        if (!_pressed || !_options.onLongPress || !isInteractive()) return;
        _longPressFired = true;
        _options.onLongPress();
    });
    if (isInteractive()) _ring = new TarvexFocusRing(this, _options.cornerRadius, _options.onTap);
    setCursor(isInteractive() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setAccessibleName(_options.semanticLabel);
    // Fills given as a theme's colours are the theme's: they are read from the theme in force
    // whenever the fill is worked out, not kept as they were at construction.
    const TarvexTheme& theme = TarvexTheme::of(this);
    // Finds the theme slot that holds exactly this colour and returns a pointer to that member, so
    // syncFill can read it afresh. The first match in the list wins when two slots share a value;
    // a colour that matches none stays fixed.
    const auto slotOf = [&theme](const std::optional<QColor>& color) -> std::optional<QColor TarvexTheme::*> {
        if (!color) return std::nullopt;
        for (QColor TarvexTheme::*slot :
             {&TarvexTheme::background, &TarvexTheme::surface, &TarvexTheme::surfaceAlt, &TarvexTheme::border,
              &TarvexTheme::accentMuted, &TarvexTheme::accent})
            if (theme.*slot == *color) return slot;
        return std::nullopt;
    };
    _hoverSlot = slotOf(_options.hoverColor);
    _restSlot = slotOf(_options.restColor);
    syncFill();
    syncOpacity();
}

double TarvexPressable::currentScale() const {
    return _press && isInteractive() ? _press->scale() : 1.0;
}

double TarvexPressable::currentOpacity() const {
    if (_fadeOpacity) return _fadeOpacity->value();
    if (_options.disabled) return kDisabledOpacity;
    return _press ? _press->opacity() : 1.0;
}

QColor TarvexPressable::currentFill() const {
    return _fill->value();
}

// A given restColor takes precedence: hovering then shows its lifted shade, and hoverColor is not
// used. Without one the rest state is the hover colour at zero alpha, not transparent black, so
// the fade changes only the alpha and does not darken on the way.
void TarvexPressable::syncFill() {
    const TarvexTheme& theme = TarvexTheme::of(this);
    if (_hoverSlot) _options.hoverColor = theme.**_hoverSlot;
    if (_restSlot) _options.restColor = theme.**_restSlot;
    const QColor hover = _options.hoverColor.value_or(theme.surfaceAlt);
    QColor target;
    if (_hovered && isInteractive()) {
        target = _options.restColor ? hoverLift(*_options.restColor) : hover;
    } else {
        target = _options.restColor ? *_options.restColor : withAlpha(hover, 0);
    }
    _fill->setTarget(target);
}

void TarvexPressable::syncOpacity() {
    const double opacity = currentOpacity();
    // The effect exists only while the surface is translucent, because a graphics effect makes Qt
    // draw the widget and its children through an offscreen image. The pointer has to be cleared
    // with it, or the next call would use a destroyed object.
    if (opacity >= 0.999) {
        if (_opacityEffect) {
            setGraphicsEffect(nullptr);  // deletes the effect
            _opacityEffect = nullptr;
        }
        return;
    }
    if (!_opacityEffect) {
        _opacityEffect = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(_opacityEffect);
    }
    _opacityEffect->setOpacity(opacity);
}

void TarvexPressable::paintEvent(QPaintEvent*) {
    const QColor fill = _fill->value();
    if (fill.alpha() == 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = currentScale();
    const QPointF c = QRectF(rect()).center();
    // Moves the origin to the centre, scales and moves back, so the fill shrinks evenly from all
    // sides. Only this painter is scaled; child widgets keep their size.
    p.translate(c);
    p.scale(s, s);
    p.translate(-c);
    const double r = KitScale::px(_options.cornerRadius);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), r, r);
    p.fillPath(path, fill);
}

void TarvexPressable::enterEvent(QEnterEvent* event) {
    // Content sees the hover even when the pressable itself is inert.
    _hoverScope->setHovered(true);
    if (isInteractive()) {
        _hovered = true;
        syncFill();
    }
    QWidget::enterEvent(event);
}

void TarvexPressable::leaveEvent(QEvent* event) {
    _hoverScope->setHovered(false);
    _hovered = false;
    syncFill();
    QWidget::leaveEvent(event);
}

void TarvexPressable::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !isInteractive()) {
        QWidget::mousePressEvent(event);
        return;
    }
    _pressed = true;
    _longPressFired = false;
    if (_options.onLongPress) _longPress.start();
    if (_press) _press->press();
    event->accept();
}

// May run several times for one press, from a release, a lost grab or a hide; only the first call
// reaches the animation.
void TarvexPressable::releasePress() {
    _longPress.stop();
    if (!_pressed) return;
    _pressed = false;
    if (_press) _press->release();
}

void TarvexPressable::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // Both flags are read before releasePress clears the pressed one. A tap needs a press that
    // began here, no long press fired since, and the pointer still inside on release, so dragging
    // off cancels it.
    const bool wasPressed = _pressed;
    const bool longPressed = _longPressFired;
    releasePress();
    if (wasPressed && !longPressed && isInteractive() && rect().contains(event->position().toPoint())) {
        _options.onTap();
    }
    event->accept();
}

bool TarvexPressable::event(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) syncFill();
    // A lost grab or a hidden window cancels the press.
    if (event->type() == QEvent::UngrabMouse || event->type() == QEvent::Hide) releasePress();
    return QWidget::event(event);
}

}  // namespace tarvex

#include "moc_tarvex_pressable.cpp"
