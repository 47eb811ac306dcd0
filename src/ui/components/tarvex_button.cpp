/*
 * Setters and input handlers change plain flags and then call sync(), which turns that state into
 * colour targets, the focus ring, the cursor and the spinner's colour. The colour transitions and
 * the press animation ask for repaints as they run, and paintEvent gathers their current values
 * into a ButtonFace for paintButtonFace. Views without a widget reach the same painting through
 * restingButtonFace, so both kinds of button look alike. isInteractive() gates hover, press and
 * action alike: it needs an action, an idle state and an enabled widget.
 */
#include "tarvex_button.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "tarvex_focus_ring.h"
#include "tarvex_spinner.h"
#include "theme/kit_scale.h"
#include "theme/contrast.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/animations/implicit_transition.h"
#include "ui/animations/kit_curves.h"
#include "ui/animations/press_animation.h"

namespace tarvex {

TarvexButton::TarvexButton(const QString& label, TarvexButtonVariant variant, std::function<void()> onPress,
                           QWidget* parent)
    : QWidget(parent),
      _label(label),
      _variant(variant),
      _onPress(std::move(onPress)),
      _press(new PressAnimation(this)),
      _fill(new ColorTransition(QColor(0, 0, 0, 0), kFillMs, KitCurves::easeInOut(), this)),
      _border(new ColorTransition(QColor(0, 0, 0, 0), kFillMs, KitCurves::easeInOut(), this)) {
    setAttribute(Qt::WA_Hover);
    setAccessibleName(label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(_press, &PressAnimation::changed, this, qOverload<>(&QWidget::update));
    connect(_fill, &ColorTransition::changed, this, qOverload<>(&QWidget::update));
    connect(_border, &ColorTransition::changed, this, qOverload<>(&QWidget::update));
    // The ring's callback checks isInteractive() because press() calls the action unchecked, and
    // calling an empty std::function throws.
    _ring = new TarvexFocusRing(this, TarvexTheme::of(this).radiusMd, [this] {
        if (isInteractive()) press();
    });
    // Must come after the ring is made: sync() uses _ring without a null check.
    sync();
}

// An empty function ends the hover and any press under way. Setting an action again under a
// resting pointer does not bring the hover back; that waits for the next enterEvent.
void TarvexButton::setOnPress(std::function<void()> onPress) {
    _onPress = std::move(onPress);
    if (!_onPress) {
        _hovered = false;
        releasePress();
    }
    sync();
}

// The spinner moves too, since its place depends on the label's width. A label set while busy
// lasts only until the button is idle, when setBusy restores the one it saved.
void TarvexButton::setLabel(const QString& label) {
    _label = label;
    setAccessibleName(label);
    updateGeometry();
    placeSpinner();
    update();
}

void TarvexButton::setBusy(bool busy, const QString& busyLabel) {
    // A repeated busy call may change the label but must not reach the save below, which would
    // store the busy label as the idle one.
    if (busy == _busy) {
        if (busy && !busyLabel.isEmpty()) setLabel(busyLabel);
        return;
    }
    _busy = busy;
    if (busy) {
        // Saved before setLabel replaces it: "Send" shown as "Sending" comes back as "Send".
        _idleLabel = _label;
        // Made on the first busy call and then kept, hidden while idle, as a child of the button.
        if (!_spinner) _spinner = new TarvexSpinner(14, 2, this);
        _hovered = false;
        // Clears _pressed, so a mouse release that arrives after the button went busy runs no
        // action.
        releasePress();
        if (!busyLabel.isEmpty()) setLabel(busyLabel);
        _spinner->show();
    } else {
        if (_spinner) _spinner->hide();
        setLabel(_idleLabel);
    }
    // Needed even when the label stays the same: being busy reserves the icon slot, which widens a
    // button that has no icon.
    updateGeometry();
    placeSpinner();
    sync();
}

void TarvexButton::setIcon(std::optional<KitIcon> icon) {
    _icon = icon;
    updateGeometry();
    placeSpinner();
    update();
}

void TarvexButton::setExpand(bool expand) {
    _expand = expand;
    setSizePolicy(expand ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    updateGeometry();
}

void TarvexButton::setCompact(bool compact) {
    _compact = compact;
    updateGeometry();
}

void TarvexButton::setDestructive(bool destructive) {
    _destructive = destructive;
    sync();
}

void TarvexButton::setQuiet(bool quiet) {
    _quiet = quiet;
    sync();
}

// `destructive` affects ghost and outline only; filled and danger keep their colours.
QColor buttonForeground(TarvexButtonVariant variant, bool destructive, const TarvexTheme& t) {
    switch (variant) {
        case TarvexButtonVariant::filled:
            return t.onAccent;
        case TarvexButtonVariant::ghost:
        case TarvexButtonVariant::outline:
            // The accent made for text: the raw accent reads at about 2.2 to 1 on white.
            return destructive ? t.danger : t.accentText;
        case TarvexButtonVariant::danger:
            return Qt::white;
    }
    return t.textPrimary;
}

// Ghost and outline rest on a fully transparent colour rather than none. For ghost it is the hover
// fill's own hue, so rest and hover differ in alpha alone.
QColor buttonRestFill(TarvexButtonVariant variant, const TarvexTheme& t) {
    switch (variant) {
        case TarvexButtonVariant::filled:
            return t.accent;
        case TarvexButtonVariant::ghost:
            return withAlpha(t.accentMuted, 0);
        case TarvexButtonVariant::outline:
            return withAlpha(buttonForeground(variant, false, t), 0);
        case TarvexButtonVariant::danger:
            // Deep enough for its white label (the dark theme's red alone is not).
            return Contrast::ensureContrast(t.danger, Qt::white, Contrast::kTextRatio);
    }
    return {};
}

// The border's 0.4 matches the unhovered value in sync(), and the radius stays unscaled because
// paintButtonFace applies the zoom.
ButtonFace restingButtonFace(TarvexButtonVariant variant, const TarvexTheme& theme, const QString& label,
                             std::optional<KitIcon> icon, bool enabled) {
    ButtonFace face;
    face.label = label;
    face.icon = icon;
    face.iconSlot = icon.has_value();
    face.fill = buttonRestFill(variant, theme);
    face.foreground = buttonForeground(variant, false, theme);
    face.border =
        variant == TarvexButtonVariant::outline ? withAlpha(face.foreground, 0.4) : QColor(0, 0, 0, 0);
    face.opacity = enabled ? 1.0 : TarvexButton::kDisabledOpacity;
    face.radius = theme.radiusMd;
    return face;
}

// Counts a 16-pixel icon whether or not there is one, so rows with and without icons get equal
// heights. Without zoom a 15-pixel font gives 16 + 20 = 36, or 32 when compact.
double buttonFaceHeight(bool compact) {
    const QFontMetricsF fm(TarvexTypography::label().font());
    return std::ceil(std::max(fm.height(), KitScale::px(16)) + 2 * KitScale::px(compact ? 8 : 10));
}

void paintButtonFace(QPainter& p, const QRectF& area, const ButtonFace& face) {
    p.save();
    // Multiplied rather than set, so a fade the caller already put on the painter survives: the
    // button's own paintEvent relies on this and leaves the face's opacity at 1.
    p.setOpacity(p.opacity() * face.opacity);
    const double r = KitScale::px(face.radius);
    // Half a pixel inwards, so the 1-pixel border lies on whole pixels inside the area.
    const QRectF box = area.adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, r, r);
    p.fillPath(path, face.fill);
    if (face.border.alpha() > 0) {
        p.setPen(QPen(face.border, 1));
        p.drawPath(path);
    }
    const QFont font = TarvexTypography::label().font();
    const QFontMetricsF fm(font);
    const double slot = face.iconSlot ? KitScale::px(24) : 0;
    // Slot and label are centred as one group: in an area 100 wide, a label of 40 with a slot of
    // 24 starts at 18, its text at 42, leaving 18 on the right.
    double x = area.left() + (area.width() - fm.horizontalAdvance(face.label) - slot) / 2.0;
    if (face.icon) {
        // The 14-pixel icon sits in a 16-pixel box; the other 8 of the slot's 24 are the gap
        // before the label.
        const double box16 = KitScale::px(16), icon14 = KitScale::px(14);
        paintKitIcon(
            p, *face.icon,
            QRectF(x + (box16 - icon14) / 2, area.top() + (area.height() - icon14) / 2.0, icon14, icon14),
            face.foreground);
    }
    x += slot;
    p.setFont(font);
    p.setPen(face.foreground);
    p.drawText(QRectF(x, area.top(), area.right() - x, area.height()), Qt::AlignVCenter | Qt::AlignLeft,
               face.label);
    p.restore();
}

// Quiet applies only to a ghost button that is not destructive; otherwise the danger colour wins.
QColor TarvexButton::foreground() const {
    const TarvexTheme& t = TarvexTheme::of(this);
    if (_quiet && _variant == TarvexButtonVariant::ghost && !_destructive) return t.textSecondary;
    return buttonForeground(_variant, _destructive, t);
}

QColor TarvexButton::restFill() const {
    return buttonRestFill(_variant, TarvexTheme::of(this));
}

QColor TarvexButton::hoverFill() const {
    const TarvexTheme& t = TarvexTheme::of(this);
    switch (_variant) {
        case TarvexButtonVariant::filled:
            return t.accentHover;
        case TarvexButtonVariant::ghost:
        case TarvexButtonVariant::outline:
            return _destructive ? withAlpha(t.danger, 0.12) : t.accentMuted;
        case TarvexButtonVariant::danger:
            return withAlpha(buttonRestFill(_variant, t), 0.85);
    }
    return {};
}

// Called after each change that affects colour or interactivity; it is safe to repeat, as it
// derives everything from current state.
void TarvexButton::sync() {
    const bool hot = _hovered && isInteractive();
    _fill->setTarget(hot ? hoverFill() : restFill());
    _border->setTarget(_variant == TarvexButtonVariant::outline ? withAlpha(foreground(), hot ? 0.6 : 0.4)
                                                                : QColor(0, 0, 0, 0));
    _ring->setRingEnabled(isInteractive());
    _ring->setCornerRadius(TarvexTheme::of(this).radiusMd);
    setCursor(isInteractive() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (_spinner) {
        // The spinner is a child widget and paints itself, so the opacity paintEvent sets does not
        // reach it. The fade goes into its colour instead: a busy button is not interactive, so an
        // opaque foreground gets alpha 0.4.
        QColor arc = foreground();
        arc.setAlphaF(arc.alphaF() * currentOpacity());
        _spinner->setColor(arc);
    }
    update();
}

// A button that stops being interactive in mid-press is drawn at full size at once, whatever the
// press animation still does.
double TarvexButton::currentScale() const {
    return isInteractive() ? _press->scale() : 1.0;
}

double TarvexButton::currentOpacity() const {
    return isInteractive() ? _press->opacity() : kDisabledOpacity;
}

QColor TarvexButton::currentFill() const {
    return _fill->value();
}

// The 16 + 8 here must match the 24-pixel slot in paintButtonFace. Without zoom, a 40-pixel label
// with an icon needs 40 + 24 + 2 * 16 = 96.
QSize TarvexButton::sizeHint() const {
    const QFont font = TarvexTypography::label().font();
    const QFontMetricsF fm(font);
    const double padH = KitScale::px(_compact ? 12 : 16), padV = KitScale::px(_compact ? 8 : 10);
    double w = fm.horizontalAdvance(_label);
    if (hasIconSlot()) w += KitScale::px(16 + 8);
    const double h = std::max(fm.height(), hasIconSlot() ? KitScale::px(16) : 0.0);
    return QSize(static_cast<int>(std::ceil(w + 2 * padH)), static_cast<int>(std::ceil(h + 2 * padV)));
}

void TarvexButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(currentOpacity());
    const QPointF c = QRectF(rect()).center();
    const double s = currentScale();
    // Moves the origin to the centre and back, so that a press shrinks the button evenly instead
    // of towards its top left corner.
    p.translate(c);
    p.scale(s, s);
    p.translate(-c);
    ButtonFace face;
    face.label = _label;
    // A busy face has no icon but keeps the slot, over which the spinner lies.
    if (!_busy) face.icon = _icon;
    face.iconSlot = hasIconSlot();
    face.fill = _fill->value();
    face.border = _border->value();
    face.foreground = foreground();
    face.radius = TarvexTheme::of(this).radiusMd;
    paintButtonFace(p, QRectF(rect()), face);
}

// Repeats paintButtonFace's arithmetic, so the spinner's centre falls where the icon would be;
// change the two together.
QRectF TarvexButton::iconBox() const {
    const QFontMetricsF fm(TarvexTypography::label().font());
    const double x = (width() - fm.horizontalAdvance(_label) - KitScale::px(24)) / 2.0;
    const double box16 = KitScale::px(16), icon14 = KitScale::px(14);
    return QRectF(x + (box16 - icon14) / 2, (height() - icon14) / 2.0, icon14, icon14);
}

void TarvexButton::placeSpinner() {
    if (!_spinner) return;
    const QRectF box = iconBox();
    _spinner->move(int(std::round(box.center().x() - _spinner->width() / 2.0)),
                   int(std::round(box.center().y() - _spinner->height() / 2.0)));
}

void TarvexButton::resizeEvent(QResizeEvent* event) {
    placeSpinner();
    QWidget::resizeEvent(event);
}

void TarvexButton::enterEvent(QEnterEvent* event) {
    if (isInteractive()) {
        _hovered = true;
        sync();
    }
    QWidget::enterEvent(event);
}

void TarvexButton::leaveEvent(QEvent* event) {
    _hovered = false;
    sync();
    QWidget::leaveEvent(event);
}

// Accepted even when not interactive, so a click on a disabled-looking or busy button does not
// pass to the widget beneath.
void TarvexButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && isInteractive()) {
        _pressed = true;
        _press->press();
    }
    event->accept();
}

// The action runs from a copy: an action may replace or clear the button's own action, which
// would otherwise destroy the function while it runs.
void TarvexButton::press() {
    const std::function<void()> action = _onPress;
    action();
}

// Does nothing without a press, so each path that may end one can call it freely.
void TarvexButton::releasePress() {
    if (!_pressed) return;
    _pressed = false;
    _press->release();
}

void TarvexButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // Read first, because releasePress() clears the flag.
    const bool wasPressed = _pressed;
    releasePress();
    // Releasing outside the button cancels the action; the spring-back still plays.
    if (wasPressed && isInteractive() && rect().contains(event->position().toPoint())) press();
    event->accept();
}

// A press that loses the mouse grab or is hidden may get no release event; it is let go here,
// without running the action.
bool TarvexButton::event(QEvent* event) {
    if (event->type() == QEvent::UngrabMouse || event->type() == QEvent::Hide) releasePress();
    return QWidget::event(event);
}

// Theme colours are read afresh in sync(), and EnabledChange also arrives when a parent is enabled
// or disabled.
void TarvexButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::EnabledChange) {
        if (!isEnabled()) {
            _hovered = false;
            releasePress();
        }
        sync();
    }
    QWidget::changeEvent(event);
}

// Neither button may be null. `dismiss` is blocked through its enabled state, `action` through its
// busy state.
void setDialogBusy(TarvexButton* dismiss, TarvexButton* action, bool busy, const QString& busyLabel) {
    dismiss->setEnabled(!busy);
    action->setBusy(busy, busyLabel);
}

}  // namespace tarvex

#include "moc_tarvex_button.cpp"
