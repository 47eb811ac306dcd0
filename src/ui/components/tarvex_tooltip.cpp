/*
 * Watches a control through an event filter and, once the pointer has stayed for the delay, puts a
 * bubble into the control's overlay. The path runs from Enter through the single-shot timer to
 * showTooltip(), which measures the bubble, places it and starts the entrance; every way of ending
 * goes through dismiss(). The tooltip is a child of its target, while the bubble is a child of the
 * overlay and is only watched by the tooltip. One entrance animation is kept by the tooltip and
 * rewound for each bubble.
 */
#include "tarvex_tooltip.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QWidget>
#include <algorithm>

#include "overlay_anchor.h"
#include "theme/emoji_text.h"
#include "theme/kit_scale.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/animations/animation_controller.h"
#include "ui/animations/kit_curves.h"

namespace tarvex {

// Paints the message at the progress of an animation it does not own. It has to be given its
// geometry from layoutSize() before it is shown.
class TooltipBubble : public QWidget {
  public:
    TooltipBubble(QWidget* overlay, const QString& message, AnimationController* entrance)
        : QWidget(overlay), _message(message), _entrance(entrance) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        connect(entrance, &AnimationController::valueChanged, this, qOverload<>(&QWidget::update));
    }

    // The maximum covers padding and text: at zoom 1, 200 px leave 180 for the text. A text 80.3
    // px wide gives ceil(100.3) + 1 = 102, the extra pixel being room for rounding.
    QSizeF layoutSize(double maxWidth) const {
        const double padH = KitScale::px(10), padV = KitScale::px(6);
        const double textMax = std::max(0.0, maxWidth - 2 * padH);
        const QSizeF text = emojiWrappedTextSize(TarvexTypography::caption().font(), _message, textMax);
        return QSizeF(std::ceil(text.width() + 2 * padH) + 1, std::ceil(text.height() + 2 * padV) + 1);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const TarvexTheme& t = TarvexTheme::of(this);
        const double v = _entrance->value();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(KitCurves::easeOut().valueForProgress(v));
        // Slides up from 15 % of its height below its place.
        const double slide = (1.0 - KitCurves::easeOut().valueForProgress(v)) * 0.15 * height();
        p.translate(0, slide);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const double r = KitScale::px(t.radiusSm);
        p.setPen(QPen(t.border, 1));
        p.setBrush(t.surfaceAlt);
        p.drawRoundedRect(box, r, r);
        p.setFont(TarvexTypography::caption().font());
        p.setPen(t.textPrimary);
        // The insets repeat the padding of layoutSize(); change both together, or the text wraps
        // otherwise than it was measured.
        drawEmojiText(
            p,
            QRectF(rect()).adjusted(KitScale::px(10), KitScale::px(6), -KitScale::px(10), -KitScale::px(6)),
            Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, _message);
    }

  private:
    QString _message;
    AnimationController* _entrance;
};

TarvexTooltip::TarvexTooltip(QWidget* target, const QString& message)
    : QObject(target),
      _target(target),
      _message(message),
      _entrance(new AnimationController(kEntranceMs, this)) {
    _delay.setSingleShot(true);
    _delay.setInterval(kHoverDelayMs);
    connect(&_delay, &QTimer::timeout, this, [this] {
        if (_hovering) showTooltip();
    });
    target->setAttribute(Qt::WA_Hover);
    target->installEventFilter(this);
    // Lets of() find the tooltip from the control alone. It is stored as a plain QObject pointer,
    // the type of() reads back before it casts.
    target->setProperty("tarvexTooltip", QVariant::fromValue(static_cast<QObject*>(this)));
}

// Null when the control has no tooltip; `target` itself must not be null.
TarvexTooltip* TarvexTooltip::of(const QWidget* target) {
    return qobject_cast<TarvexTooltip*>(target->property("tarvexTooltip").value<QObject*>());
}

QWidget* TarvexTooltip::bubble() const {
    return _bubble.data();
}

// The hover ends as well, so under a resting pointer the new text shows only after the pointer has
// left and come back. An unchanged text leaves the bubble up.
void TarvexTooltip::setMessage(const QString& message) {
    if (message == _message) return;
    _message = message;
    dismiss();
}

bool TarvexTooltip::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _target) {
        switch (event->type()) {
            case QEvent::Enter:
                onHoverStart();
                break;
            case QEvent::Leave:
            case QEvent::Hide:
            case QEvent::EnabledChange:
            // A press acts on the control: what it opens (a tab, a search bar) may lie where the
            // bubble is, so the bubble goes and comes back only at the next hover.
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
                // A control that is hidden, enabled or disabled under the pointer loses its bubble
                // here too, without waiting for a Leave.
                dismiss();
                break;
            default:
                break;
        }
    }
    return false;
}

void TarvexTooltip::onHoverStart() {
    _hovering = true;
    _delay.start();
}

// Also cancels a hover still in its delay, so it is right to call with no bubble up.
void TarvexTooltip::dismiss() {
    _hovering = false;
    _delay.stop();
    _entrance->stop();
    if (_bubble) {
        // No exit animation: the bubble goes at once.
        _bubble->hide();
        _bubble->deleteLater();
        // Cleared now because deletion is deferred: showTooltip() refuses to run while this
        // pointer is set.
        _bubble = nullptr;
    }
}

// In an 800 x 600 overlay, a 100 x 30 bubble with offset 20 for a target at (400, 300) lands at
// (350, 320). For a target at y 580 its bottom would be 630, past 592, so it goes above, to y 530.
QPointF TarvexTooltip::place(const QSizeF& overlay, const QSizeF& bubble, const QPointF& target, double v) {
    const double W = overlay.width(), H = overlay.height(), w = bubble.width(), h = bubble.height();
    const double tx = target.x(), ty = target.y();
    const bool fitsBelow = ty + v + h <= H - kMargin;
    const bool fitsAbove = ty - v - h >= kMargin;
    const bool below = fitsBelow || !fitsAbove;
    const double y = below ? std::min(ty + v, H - kMargin) : std::max(ty - v - h, kMargin);
    double x;
    // Without this branch the clamp below could get a lower bound above its upper one, which
    // std::clamp does not allow.
    if (W - w <= 2 * kMargin) {
        x = (W - w) / 2.0;
    } else {
        x = std::clamp(tx - w / 2.0, kMargin, W - w - kMargin);
    }
    return QPointF(x, y);
}

void TarvexTooltip::showTooltip() {
    if (_bubble) return;
    QWidget* overlay = overlayOf(_target);
    if (!overlay || overlay == _target) return;
    const QPoint topLeft = overlayAnchorOf(_target);
    const QPointF centre(topLeft.x() + _target->width() / 2.0, topLeft.y() + _target->height() / 2.0);
    // Measured from the centre: a control 40 px high at zoom 1 gives 26, so the bubble starts 6 px
    // beyond its edge.
    const double offset = _target->height() / 2.0 + KitScale::px(6);
    auto* bubble = new TooltipBubble(overlay, _message, _entrance);
    const QSizeF size = bubble->layoutSize(std::max(0.0, overlay->width() - 16.0));
    const QPointF at = place(overlay->size(), size, centre, offset);
    bubble->setGeometry(QRectF(at, size).toRect());
    _bubble = bubble;
    // Rewound before the bubble is shown, so its first frame is transparent instead of at the
    // progress of the last one.
    _entrance->setValue(0);
    bubble->show();
    bubble->raise();
    _entrance->forward();
}

}  // namespace tarvex

#include "moc_tarvex_tooltip.cpp"
