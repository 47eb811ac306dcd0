/*
 * Keeps at most one toast on screen through the pointer `gCurrent`, which show() fills and which
 * withdraw(), a replacement or the card's own exit clears. A card is a child of the overlay: its
 * constructor sizes it from its message and starts both the entrance and the timer, and when the
 * timer fires the entrance plays backwards and the card deletes itself. The overlay owns the card
 * and `gCurrent` only watches it, so the pointer turns null when the overlay is destroyed with the
 * card.
 */
#include "tarvex_toast.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "kit_icon.h"
#include "overlay_anchor.h"
#include "theme/emoji_text.h"
#include "theme/kit_scale.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/animations/animation_controller.h"
#include "ui/animations/kit_curves.h"

namespace tarvex {

namespace {

class ToastView;
// Declared ahead of the class because the card's own exit handler compares itself with it.
QPointer<ToastView> gCurrent;

class ToastView : public QWidget {
  public:
    ToastView(QWidget* overlay, const QString& message, TarvexToastType type, int durationMs)
        : QWidget(overlay),
          _message(message),
          _type(type),
          _controller(new AnimationController(TarvexToast::kEntranceMs, TarvexToast::kExitMs, this)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        // withdraw() recognises the card by this name, so it must stay the exact message.
        setAccessibleName(message);
        overlay->installEventFilter(this);
        connect(_controller, &AnimationController::valueChanged, this, qOverload<>(&QWidget::update));
        // The end of the entrance is reported here too, so only a finished reverse after the stay
        // removes the card.
        connect(_controller, &AnimationController::completed, this, [this](AnimationController::Direction d) {
            if (d != AnimationController::Direction::reverse || !_exiting) return;
            // A card that was already replaced must not clear the pointer to its successor.
            if (gCurrent == this) gCurrent = nullptr;
            hide();
            deleteLater();
        });
        // The stay is counted from the start of the entrance.
        auto* timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this] {
            _exiting = true;
            _controller->reverse();
        });
        relayout();
        show();
        raise();
        _controller->forward();
        timer->start(durationMs);
    }

    TarvexToastType type() const { return _type; }

  protected:
    // Keeps the card in place while the overlay is resized; returning false lets the overlay
    // handle the event as well.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent() && event->type() == QEvent::Resize) relayout();
        return false;
    }

    void paintEvent(QPaintEvent*) override {
        const TarvexTheme& t = TarvexTheme::of(this);
        const double v = _controller->value();
        const bool exiting = _exiting;
        // The exit runs the entrance curves backwards.
        const double fade = KitCurves::easeOut().valueForProgress(v);
        // At progress 0 the card is drawn 30 % of its height too low: a 50 px card starts 15 px
        // down and rises to 0.
        const double slide = (1.0 - KitCurves::easeOutCubic().valueForProgress(v)) * 0.3 * height();
        Q_UNUSED(exiting);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(fade);
        p.translate(0, slide);
        const double r = KitScale::px(t.radiusMd);
        p.setPen(QPen(t.border, 1));
        p.setBrush(t.surfaceAlt);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
        const double padH = KitScale::px(16), padV = KitScale::px(12), icon = KitScale::px(18);
        const QFontMetricsF fm(TarvexTypography::body().font());
        const double firstLine = fm.height();
        // The icon is centred on the first line of text, not on the card, so it stays at the top
        // of a wrapped message.
        paintKitIcon(p, iconFor(_type), QRectF(padH, padV + (firstLine - icon) / 2.0, icon, icon),
                     colorFor(t));
        p.setFont(TarvexTypography::body().font());
        p.setPen(t.textPrimary);
        // Uses the same padding, icon size and gap as relayout(); if the two differ, the text
        // wraps otherwise than it was measured.
        drawEmojiText(p,
                      QRectF(padH + icon + KitScale::px(10), padV,
                             width() - 2 * padH - icon - KitScale::px(10), height() - 2 * padV),
                      Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, _message);
    }

  private:
    static KitIcon iconFor(TarvexToastType type) {
        switch (type) {
            case TarvexToastType::success:
                return KitIcon::successMark;
            case TarvexToastType::error:
                return KitIcon::errorMark;
            case TarvexToastType::info:
                return KitIcon::info;
        }
        return KitIcon::info;
    }

    QColor colorFor(const TarvexTheme& t) const {
        switch (_type) {
            case TarvexToastType::success:
                return t.success;
            case TarvexToastType::error:
                return t.danger;
            case TarvexToastType::info:
                return t.accent;
        }
        return t.accent;
    }

    void relayout() {
        auto* overlay = parentWidget();
        const double padH = KitScale::px(16), padV = KitScale::px(12), icon = KitScale::px(18);
        const double gap = KitScale::px(10);
        // At zoom 1 an overlay 360 px wide gives min(400, 344) = 344 px, of which 344 - 32 - 18 -
        // 10 = 284 px are left for the text.
        const double maxW = std::min(KitScale::px(TarvexToast::kMaxWidth), overlay->width() - 16.0);
        const double textMax = std::max(1.0, maxW - 2 * padH - icon - gap);
        const QSizeF text = emojiWrappedTextSize(TarvexTypography::body().font(), _message, textMax);
        const double w = std::min(maxW, std::ceil(text.width() + 2 * padH + icon + gap) + 1);
        const double h = std::ceil(std::max(text.height(), icon) + 2 * padV) + 1;
        // bottomGap() works in logical pixels: an overlay 660 px wide at zoom 1.25 is 528 logical,
        // so the gap is 88 logical, or 110 px.
        const double bottom =
            overlay->height() - KitScale::px(TarvexToast::bottomGap(overlay->width() / KitScale::factor()));
        setGeometry(QRectF((overlay->width() - w) / 2.0, bottom - h, w, h).toRect());
    }

    QString _message;
    TarvexToastType _type;
    AnimationController* _controller;
    bool _exiting = false;
};

}  // namespace

// The safe area counts only in the narrow layout: width 500 with an inset of 10 gives 98, while
// width 600 gives 32.
double TarvexToast::bottomGap(double overlayWidth, double bottomSafeArea) {
    // The phone layout's bottom bar sits below 600 logical pixels of width.
    return overlayWidth < 600 ? 32 + 56 + bottomSafeArea : 32;
}

// The old card goes before a host is looked up, so it disappears even when there is nowhere to
// show the new one.
void TarvexToast::show(QWidget* context, const QString& message, TarvexToastType type, int durationMs,
                       QWidget* overlay) {
    if (gCurrent) {
        // Replaced toasts go at once, without their exit.
        gCurrent->hide();
        // Deletion waits for the event loop, so a handler of the old card that is still running
        // can finish.
        gCurrent->deleteLater();
        gCurrent = nullptr;
    }
    QWidget* host = overlay ? overlay : overlayOf(context);
    if (!host) return;
    gCurrent = new ToastView(host, message, type, durationMs);
}

QWidget* TarvexToast::current() {
    return gCurrent.data();
}

void TarvexToast::withdraw(const QString& message) {
    if (!gCurrent || gCurrent->accessibleName() != message) return;
    gCurrent->hide();
    gCurrent->deleteLater();
    gCurrent = nullptr;
}

}  // namespace tarvex
