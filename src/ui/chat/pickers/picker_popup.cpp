/*
 * Shows a picker's body in a floating card over a view and takes it away again. The constructor
 * builds the card and its animator, sets the geometry, closes the popup that was open before and
 * becomes an event filter on the whole application, which is how it sees presses on other widgets
 * and resizes of the overlay. An outside press, Escape and a newer popup all go through close(),
 * which plays the exit before it emits closed and deletes the popup.
 */
#include "picker_popup.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>

#include "theme/kit_scale.h"
#include "theme/tarvex_theme.h"
#include "ui/components/popup_animation_controller.h"
#include "ui/components/popup_animator.h"

namespace tarvex {

namespace {

// The QPointer empties itself when the popup is destroyed, so nothing has to clear it. Until then
// it still gives a popup that is playing its exit.
QPointer<PickerPopup>& currentPopup() {
    static QPointer<PickerPopup> popup;
    return popup;
}

// Surface, medium corners and a thin border; the content is clipped to the corners.
class PickerCard : public QWidget {
  public:
    explicit PickerCard(QWidget* body) {
        setObjectName(QStringLiteral("pickerCard"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(1, 1, 1, 1);
        column->addWidget(body);
        auto* shadow = new QGraphicsDropShadowEffect(this);
        shadow->setColor(QColor(0, 0, 0, 64));
        shadow->setOffset(0, 4);
        shadow->setBlurRadius(12);
        setGraphicsEffect(shadow);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const TarvexTheme& theme = TarvexTheme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double r = KitScale::px(theme.radiusMd);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
        p.fillPath(path, theme.surface);
        p.setPen(QPen(theme.border, 1));
        p.drawPath(path);
    }
    void resizeEvent(QResizeEvent*) override {
        const double r = KitScale::px(TarvexTheme::of(this).radiusMd);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), r, r);
        // The mask cuts the square body to the radius of the painted card. It depends on the size,
        // so it is rebuilt on each resize.
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
};

}  // namespace

// In an 800 by 600 window the card is 360 by 440. Anchor (700, 550) puts it at left 370, top 102,
// above the button. With anchor y 100 the top would be -348, so it opens below at 130.
PickerCardPlacement placePickerCard(QSize window, QPoint anchor) {
    const int w = window.width(), h = window.height();
    const int cardW = w >= 400 ? 360 : w - 16;
    const int cardH = h >= 520 ? 440 : h - 32;
    int left = std::max(8, anchor.x() - cardW + 30);
    if (left + cardW > w - 8) left = w - cardW - 8;
    int top = anchor.y() - cardH - 8;
    bool below = false;
    if (top < 8) {
        below = true;
        // The inner max keeps the upper bound from dropping under 8, since std::clamp needs its
        // bounds in order.
        top = std::clamp(anchor.y() + 30, 8, std::max(8, h - cardH - 8));
    }
    return {QRect(left, top, cardW, cardH), below};
}

PickerPopup::PickerPopup(QWidget* overlay, QPoint anchor, QWidget* body)
    : QWidget(overlay), _overlay(overlay), _anchor(anchor), _body(body) {
    setObjectName(QStringLiteral("pickerPopup"));
    setFocusPolicy(Qt::StrongFocus);
    _card = new PickerCard(body);
    _controller = new PopupAnimationController(this);
    const PickerCardPlacement placement = placePickerCard(overlay->size(), anchor);
    _animator = new PopupAnimator(
        _card, Qt::AlignRight | (placement.opensBelow ? Qt::AlignTop : Qt::AlignBottom), _controller, this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_animator);
    place();
    // The old popup has to be closed before the pointer is overwritten, or it could no longer be
    // reached from here.
    if (PickerPopup* previous = currentPopup()) previous->close();
    currentPopup() = this;
    qApp->installEventFilter(this);
    show();
    raise();
}

PickerPopup::~PickerPopup() {
    qApp->removeEventFilter(this);
}

PickerPopup* PickerPopup::current() {
    return currentPopup();
}

void PickerPopup::place() {
    if (!_overlay) return;
    setGeometry(placePickerCard(_overlay->size(), _anchor).rect);
}

void PickerPopup::close() {
    if (_closing) return;
    _closing = true;
    // A disabled card takes no more clicks while the exit plays.
    _card->setEnabled(false);
    qApp->removeEventFilter(this);
    // The overlay may be destroyed during the animation and take the popup with it, so the
    // callback checks that it still exists.
    QPointer<PickerPopup> self(this);
    _controller->dismiss([self] {
        if (!self) return;
        emit self->closed();
        self->hide();
        self->deleteLater();
    });
}

bool PickerPopup::eventFilter(QObject* watched, QEvent* event) {
    if (_closing) return false;
    if (event->type() == QEvent::MouseButtonPress) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || !_overlay) return false;
        // Inside the card, or in a window of its own (a file dialog the picker opened).
        if (widget == this || isAncestorOf(widget) || widget->window() != window()) return false;
        // In a layer stacked above the card (a menu or dialog the picker opened).
        QWidget* layer = widget;
        while (layer && layer->parentWidget() != _overlay) layer = layer->parentWidget();
        // Child widgets are listed in stacking order, so a higher index lies above the card. A
        // press on the overlay itself, or outside it, leaves layer null and closes the popup.
        if (layer && _overlay->children().indexOf(layer) > _overlay->children().indexOf(this)) return false;
        close();
        return false;
    }
    if (event->type() == QEvent::Resize && watched == _overlay) place();
    return false;
}

void PickerPopup::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace tarvex

#include "moc_picker_popup.cpp"
