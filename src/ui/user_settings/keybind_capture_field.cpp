/*
 * Turns a key press into a stored hotkey string. A click, Space or Return arms the field, which
 * raises the shared _captureActive flag; keyPressEvent() then converts the next usable
 * combination, disarms and hands the serialized text to the owner. The flag belongs to someone
 * else and must outlive the field, because the destructor may still write to it.
 */
#include "keybind_capture_field.h"

#include <QKeyEvent>
#include <QPainter>

#include "app/providers/base/preference_notifier.h"
#include "app/services/hotkeys/hotkey_binding.h"
#include "theme/kit_scale.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"

namespace tarvex {

KeybindCaptureField::KeybindCaptureField(QString binding, std::function<void(const QString&)> onCaptured,
                                         QString semanticLabel, SettableValue<bool>& captureActive,
                                         QWidget* parent)
    : QWidget(parent),
      _binding(std::move(binding)),
      _onCaptured(std::move(onCaptured)),
      _captureActive(captureActive) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(semanticLabel);
    setObjectName(QStringLiteral("keybind:") + semanticLabel);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// A field destroyed while armed would otherwise leave the shared flag raised with nobody to lower
// it.
KeybindCaptureField::~KeybindCaptureField() {
    if (_capturing) _captureActive.set(false);
}

// Does not call _onCaptured, so an owner can push a value in without getting it back. While armed
// the prompt stays visible until disarm().
void KeybindCaptureField::setBinding(const QString& binding) {
    _binding = binding;
    updateGeometry();
    update();
}

QString KeybindCaptureField::shownText() const {
    if (_capturing) return QStringLiteral("Press a key combo (Esc cancels)");
    const auto parsed = HotkeyBinding::parse(_binding);
    return parsed ? parsed->display() : QStringLiteral("Not set");
}

void KeybindCaptureField::arm() {
    _capturing = true;
    _captureActive.set(true);
    // Keys reach only the focused widget, and losing that focus is what disarms the field.
    setFocus(Qt::OtherFocusReason);
    // The prompt and the binding differ in width and the size policy is fixed, so the layout must
    // ask sizeHint() again.
    updateGeometry();
    update();
}

void KeybindCaptureField::disarm() {
    // An idle field also gets here on focus loss; returning early keeps it from lowering a flag it
    // did not raise.
    if (!_capturing) return;
    _capturing = false;
    _captureActive.set(false);
    updateGeometry();
    update();
}

QSize KeybindCaptureField::sizeHint() const {
    QFont font = TarvexTypography::caption().withSize(11).font();
    const int w = QFontMetrics(font).horizontalAdvance(shownText());
    return QSize(w + KitScale::ipx(20), KitScale::ipx(28));
}

void KeybindCaptureField::paintEvent(QPaintEvent*) {
    const TarvexTheme& t = TarvexTheme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(_capturing || hasFocus() ? t.accent : t.border, 1));
    p.setBrush(withAlpha(t.surface, 0.6));
    const double r = KitScale::px(t.radiusSm);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
    p.setFont(TarvexTypography::caption().withSize(11).font());
    p.setPen(_capturing ? t.accentText : t.textPrimary);
    p.drawText(rect(), Qt::AlignCenter, shownText());
}

void KeybindCaptureField::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    if (_capturing) {
        disarm();
    } else {
        arm();
    }
}

void KeybindCaptureField::keyPressEvent(QKeyEvent* event) {
    if (!_capturing) {
        if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return) {
            arm();
            return;
        }
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    // Holding the Space that armed the field sends repeats, which would otherwise be recorded as
    // the binding.
    if (event->isAutoRepeat()) return;
    if (event->key() == Qt::Key_Escape) {
        disarm();
        return;
    }
    const auto binding = bindingFromCapture(event->key(), KeyboardState::fromEvent(*event));
    // No binding yet, so the field stays armed and waits for the next key.
    if (!binding) return;
    // Disarming first lowers the shared flag before the owner's callback runs.
    disarm();
    _binding = binding->serialize();
    if (_onCaptured) _onCaptured(_binding);
    updateGeometry();
    update();
}

void KeybindCaptureField::focusOutEvent(QFocusEvent* event) {
    disarm();
    QWidget::focusOutEvent(event);
}

}  // namespace tarvex

#include "moc_keybind_capture_field.cpp"
