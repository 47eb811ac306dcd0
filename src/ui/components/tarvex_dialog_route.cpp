#include "tarvex_dialog_route.h"

#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>

#include "overlay_anchor.h"
#include "tarvex_dialog.h"
#include "theme/tarvex_theme.h"
#include "ui/animations/animation_controller.h"
#include "ui/animations/kit_curves.h"

namespace tarvex {

namespace {

// A cheap Gaussian-like blur: shrink and grow again with smooth scaling.
QPixmap blurred(const QPixmap& source) {
    if (source.isNull()) return source;
    const QSize small = (source.size() / 8).expandedTo(QSize(1, 1));
    const QImage down = source.toImage().scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return QPixmap::fromImage(down.scaled(source.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

}  // namespace

TarvexDialogRoute::TarvexDialogRoute(QWidget* overlay, bool barrierDismissible, bool reduceTransparency)
    : QWidget(overlay),
      _barrierDismissible(barrierDismissible),
      _reduceTransparency(reduceTransparency),
      _transition(new AnimationController(kTransitionMs, this)) {
    setAccessibleName(QStringLiteral("Dismiss"));
    setFocusPolicy(Qt::StrongFocus);
    _previousFocus = overlay->focusWidget();
    _backdrop = blurred(overlay->grab());
    setGeometry(overlay->rect());
    overlay->installEventFilter(this);
    ensureFadeEffect()->setOpacity(0);
    // The exit repaints the route's own picture at each step.
    connect(_transition, &AnimationController::valueChanged, this, [this] {
        if (_closing) update();
    });
    connect(_transition, &AnimationController::completed, this, [this](AnimationController::Direction d) {
        if (d == AnimationController::Direction::forward) {
            // A finished entrance needs no effect; it would only cost a render pass.
            if (!_closing) setGraphicsEffect(nullptr);
        } else if (_closing) {
            finish(_result);
        }
    });
    show();
    raise();
    setFocus(Qt::OtherFocusReason);
    _transition->forward();
}

TarvexDialogRoute* TarvexDialogRoute::of(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* route = qobject_cast<TarvexDialogRoute*>(const_cast<QWidget*>(w))) return route;
    }
    return nullptr;
}

void TarvexDialogRoute::setDialog(TarvexDialog* dialog) {
    _dialog = dialog;
    dialog->setParent(this);
    dialog->show();
    relayout();
    // Content that shows or hides a part (an expanding section, a second step) resizes the card
    // instead of scrolling inside it.
    if (QWidget* content = dialog->content()) content->installEventFilter(this);
    // Focus the first control of the dialog so the keyboard works at once.
    dialog->setFocus(Qt::TabFocusReason);
    if (QWidget* first = dialog->nextInFocusChain(); first && dialog->isAncestorOf(first)) {
        first->setFocus(Qt::TabFocusReason);
    }
}

void TarvexDialogRoute::setReduceTransparency(bool reduce) {
    _reduceTransparency = reduce;
    update();
}

void TarvexDialogRoute::relayout() {
    if (!_dialog) return;
    _dialog->setGeometry(_dialog->layoutIn(size()));
}

void TarvexDialogRoute::retakeBackdrop() {
    _backdropPending = false;
    if (_closing) return;  // the backdrop is the closing route's own picture now
    QWidget* overlay = parentWidget();
    if (!overlay) return;
    // The window and what lies under this route, without the route and what stands above it.
    const double dpr = overlay->devicePixelRatioF();
    QPixmap shot(overlay->size() * dpr);
    shot.setDevicePixelRatio(dpr);
    shot.fill(Qt::transparent);
    overlay->render(&shot, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    for (QObject* child : overlay->children()) {
        if (child == this) break;
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget && !widget->isWindow() && widget->isVisible())
            widget->render(&shot, widget->pos(), QRegion(),
                           QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
    _backdrop = blurred(shot);
    update();
}

// The entrance fades the route in through an opacity effect, taken away once it is in.
QGraphicsOpacityEffect* TarvexDialogRoute::ensureFadeEffect() {
    if (auto* existing = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect())) return existing;
    auto* effect = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(effect);
    connect(_transition, &AnimationController::valueChanged, effect, [this, effect](double v) {
        if (!_closing) effect->setOpacity(KitCurves::easeOutCubic().valueForProgress(v));
    });
    return effect;
}

void TarvexDialogRoute::close(const QVariant& value) {
    closeWith(value);
}

void TarvexDialogRoute::dismiss() {
    closeWith(std::nullopt);
}

void TarvexDialogRoute::closeWith(std::optional<QVariant> result) {
    if (_closing) return;
    // The exit fades a picture of the route, not the route through an opacity effect: the
    // dialog's own controls carry effects (a dimmed row), and Qt draws an effect inside a fully
    // opaque one (the fade's first frame) with a second painter on the window's surface, which
    // fails ("one painter at a time") and drops that control from the frame. While the route
    // closes, its backdrop is that picture.
    setGraphicsEffect(nullptr);
    QPixmap picture = grab();
    _closing = true;
    _result = std::move(result);
    _backdrop = std::move(picture);
    if (_dialog) _dialog->hide();
    update();
    _transition->reverse();
}

void TarvexDialogRoute::finish(std::optional<QVariant> result) {
    hide();
    // Focus goes back where it was; with that control gone, to none: the hide passed it on down
    // the window's chain, where it may land on the title bar's Minimize, which a held Space
    // (push to talk) would then press.
    if (_previousFocus)
        _previousFocus->setFocus(Qt::OtherFocusReason);
    else if (QWidget* overlay = parentWidget(); overlay && overlay->focusWidget())
        overlay->focusWidget()->clearFocus();
    emit closed(std::move(result));
    deleteLater();
}

void TarvexDialogRoute::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (_closing) {
        p.setOpacity(KitCurves::easeIn().valueForProgress(_transition->value()));
        p.drawPixmap(0, 0, _backdrop);
        return;
    }
    if (!_reduceTransparency && !_backdrop.isNull()) p.drawPixmap(rect(), _backdrop);
    p.fillRect(rect(), QColor(0, 0, 0, static_cast<int>(kBarrierAlpha * 255)));
}

void TarvexDialogRoute::mousePressEvent(QMouseEvent* event) {
    if (_barrierDismissible && (!_dialog || !_dialog->geometry().contains(event->position().toPoint())))
        dismiss();
    event->accept();
}

void TarvexDialogRoute::keyPressEvent(QKeyEvent* event) {
    // Escape is the keyboard's way of clicking the barrier, and is refused where that is.
    if (event->key() == Qt::Key_Escape) {
        if (_barrierDismissible) dismiss();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool TarvexDialogRoute::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        relayout();
        // The window behind may have switched its layout: its picture is taken again once it has
        // been laid out for the new size.
        if (!_backdropPending) {
            _backdropPending = true;
            QMetaObject::invokeMethod(this, &TarvexDialogRoute::retakeBackdrop, Qt::QueuedConnection);
        }
    } else if (watched == parent() && event->type() == QEvent::ApplicationPaletteChange) {
        // A switch of theme repaints the window behind in the new colours: so is its picture,
        // once the switch's fade has settled (a picture for each of its steps would cost a whole
        // window's render each).
        if (!_backdropTimer) {
            _backdropTimer = new QTimer(this);
            _backdropTimer->setSingleShot(true);
            _backdropTimer->setInterval(kBackdropSettleMs);
            connect(_backdropTimer, &QTimer::timeout, this, &TarvexDialogRoute::retakeBackdrop);
        }
        _backdropTimer->start();
    } else if (_dialog && watched == _dialog->content() && event->type() == QEvent::LayoutRequest) {
        // After the content's own layout has run, so its new height counts.
        QMetaObject::invokeMethod(this, &TarvexDialogRoute::relayout, Qt::QueuedConnection);
    }
    return false;
}

TarvexDialogRoute* showTarvexDialog(const std::function<TarvexDialog*(TarvexDialogRoute*)>& builder,
                                    QWidget* context, std::function<void(std::optional<QVariant>)> onClosed,
                                    bool barrierDismissible, bool reduceTransparency) {
    QWidget* overlay = overlayOf(context);
    if (!overlay) return nullptr;
    auto* route = new TarvexDialogRoute(overlay, barrierDismissible, reduceTransparency);
    if (onClosed) QObject::connect(route, &TarvexDialogRoute::closed, route, std::move(onClosed));
    route->setDialog(builder(route));
    return route;
}

}  // namespace tarvex

#include "moc_tarvex_dialog_route.cpp"
