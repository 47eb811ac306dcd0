/*
 * Draws an outline over a host control and turns Enter, Return and Space on that host into a
 * callback. The overlay takes neither focus nor mouse input: it filters the host's events, and
 * setShown turns them into a forward or reverse run of one animation, whose value paintEvent uses
 * as stroke opacity. Changing the callback or the enabled flag also rewrites the host's focus
 * policy. A filter on the whole application remembers whether the last press came from pointer or
 * keyboard, and is consulted when focus arrives.
 */
#include "tarvex_focus_ring.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include "theme/kit_scale.h"
#include "theme/tarvex_theme.h"
#include "ui/animations/animation_controller.h"

namespace tarvex {

namespace {

// Whether the user's latest input was the pointer rather than the keyboard, watched for the whole
// application: focus that moves on its own after a click (a closed dialog hands it to the next
// control in the chain with a tab reason) is not keyboard focus and shows no ring.
class InputModality : public QObject {
  public:
    // The set-up lambda runs once, so the application object must exist by the first call for
    // input to be watched.
    static bool pointerLast() {
        static InputModality* watcher = [] {
            auto* w = new InputModality;
            if (QCoreApplication* app = QCoreApplication::instance()) {
                w->setParent(app);
                app->installEventFilter(w);
            }
            return w;
        }();
        return watcher->_pointer;
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
            case QEvent::TouchBegin:
            case QEvent::TabletPress:
                _pointer = true;
                break;
            case QEvent::KeyPress:
                _pointer = false;
                break;
            default:
                break;
        }
        return false;
    }

  private:
    bool _pointer = false;
};

}  // namespace

TarvexFocusRing::TarvexFocusRing(QWidget* host, double cornerRadius, std::function<void()> activate)
    : QWidget(host),
      _host(host),
      _radius(cornerRadius),
      _activate(std::move(activate)),
      _fade(new AnimationController(kFadeMs, this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(host->rect());
    host->installEventFilter(this);
    // Called for its side effect: the watcher must already be running when the click before the
    // first focus change comes in.
    InputModality::pointerLast();
    connect(_fade, &AnimationController::valueChanged, this, qOverload<>(&QWidget::update));
    syncFocusPolicy();
    raise();
}

void TarvexFocusRing::setActivate(std::function<void()> activate) {
    _activate = std::move(activate);
    syncFocusPolicy();
}

void TarvexFocusRing::setRingEnabled(bool enabled) {
    _enabled = enabled;
    syncFocusPolicy();
}

void TarvexFocusRing::setCornerRadius(double radius) {
    _radius = radius;
    update();
}

double TarvexFocusRing::fadeValue() const {
    return _fade->value();
}

void TarvexFocusRing::syncFocusPolicy() {
    _host->setFocusPolicy(isActive() ? Qt::StrongFocus : Qt::NoFocus);
    // A new policy does not take focus from a host that already has it, so the ring is hidden
    // explicitly.
    if (!isActive()) setShown(false);
}

void TarvexFocusRing::setShown(bool shown) {
    if (shown == _shown) return;
    _shown = shown;
    if (shown) {
        // Children added to the host since the last raise would otherwise cover the ring.
        raise();
        _fade->forward();
    } else {
        _fade->reverse();
    }
}

bool TarvexFocusRing::eventFilter(QObject* watched, QEvent* event) {
    if (watched != _host) return false;
    switch (event->type()) {
        case QEvent::Resize:
            setGeometry(_host->rect());
            break;
        case QEvent::FocusIn: {
            // Pointer focus never shows the ring, nor focus that moved on its own after a click;
            // every keyboard way of arriving does.
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            // A Tab press clears the pointer flag before its FocusIn arrives, so the ring shows; a
            // tab reason that follows a click finds the flag set and shows none.
            setShown(isActive() && reason != Qt::MouseFocusReason && reason != Qt::PopupFocusReason &&
                     !InputModality::pointerLast());
            break;
        }
        case QEvent::FocusOut:
            setShown(false);
            break;
        case QEvent::MouseButtonPress:
            // Clicking a host that already has focus brings no FocusIn, so the ring is hidden
            // here.
            setShown(false);
            break;
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            const int k = key->key();
            // Keypad Enter carries KeypadModifier, which is masked out; Ctrl+Enter still falls
            // through to the host.
            if (isActive() && (k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Space) &&
                (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
                setShown(true);
                _activate();
                return true;
            }
            break;
        }
        default:
            break;
    }
    return false;
}

void TarvexFocusRing::paintEvent(QPaintEvent*) {
    const double fade = _fade->value();
    if (fade <= 0) return;
    const double inset = KitScale::px(kInset);
    const QRectF r = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    if (r.width() <= 0 || r.height() <= 0) return;
    // Less the inset, the curve stays concentric with the host's corner: 8 becomes 5.75 at scale
    // 1, and 2 becomes 0.
    const double radius = std::max(0.0, KitScale::px(_radius) - inset);
    const TarvexTheme& theme = TarvexTheme::of(this);
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    // The wider background stroke leaves 0.75 showing on each side of the 2 wide accent stroke.
    p.setPen(QPen(withAlpha(theme.background, fade * theme.background.alphaF()), KitScale::px(3.5)));
    p.drawPath(path);
    p.setPen(QPen(withAlpha(theme.accentUi, fade * theme.accentUi.alphaF()), KitScale::px(2)));
    p.drawPath(path);
}

}  // namespace tarvex

#include "moc_tarvex_focus_ring.cpp"
