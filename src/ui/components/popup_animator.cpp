/*
 * Turns one animation value into the scale and opacity of a popup's surface, applied by a graphics
 * effect. The constructor registers with the controller and plays the entrance; the controller's
 * dismiss then leads to playExit, which runs the same animation backwards. The exit callback waits
 * in `_exitDone` until the animation ends or the animator is destroyed, whichever comes first.
 */
#include "popup_animator.h"

#include <QGraphicsEffect>
#include <QPainter>
#include <QVBoxLayout>

#include "popup_animation_controller.h"
#include "ui/animations/animation_controller.h"
#include "ui/animations/kit_curves.h"

namespace tarvex {

namespace {

// Paints the child's rendering scaled about an aligned origin and faded; the child itself stays
// shown, so assistive technology still finds it while it is transparent.
class ScaleFadeEffect : public QGraphicsEffect {
  public:
    ScaleFadeEffect(PopupAnimator* animator, Qt::Alignment alignment)
        : QGraphicsEffect(animator), _animator(animator), _alignment(alignment) {}

  protected:
    void draw(QPainter* painter) override {
        const double opacity = _animator->currentOpacity();
        const double scale = _animator->currentScale();
        // At full size and opacity the source is painted directly, without a detour through a
        // pixmap.
        if (opacity >= 1.0 && scale >= 1.0) {
            drawSource(painter);
            return;
        }
        QPoint offset;
        const QPixmap pixmap =
            sourcePixmap(Qt::DeviceCoordinates, &offset, QGraphicsEffect::PadToEffectiveBoundingRect);
        const QRectF box = sourceBoundingRect(Qt::DeviceCoordinates);
        // Each axis is settled on its own, and one without an alignment flag keeps the centre:
        // AlignTop alone scales from the middle of the top edge.
        QPointF origin = box.center();
        if (_alignment & Qt::AlignLeft) origin.setX(box.left());
        if (_alignment & Qt::AlignRight) origin.setX(box.right());
        if (_alignment & Qt::AlignTop) origin.setY(box.top());
        if (_alignment & Qt::AlignBottom) origin.setY(box.bottom());
        painter->save();
        // The pixmap and its offset are already in device coordinates, so the painter's own
        // transform has to go or it would be applied twice.
        painter->setWorldTransform(QTransform());
        painter->setOpacity(painter->opacity() * opacity);
        // Moving the origin to zero, scaling and moving back keeps the origin in place: with the
        // origin at x = 100 and a scale of 0.94, a point at x = 200 lands on 194.
        painter->translate(origin);
        painter->scale(scale, scale);
        painter->translate(-origin);
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawPixmap(offset, pixmap);
        painter->restore();
    }

  private:
    PopupAnimator* _animator;
    Qt::Alignment _alignment;
};

}  // namespace

PopupAnimator::PopupAnimator(QWidget* child, Qt::Alignment alignment, PopupAnimationController* controller,
                             QWidget* parent)
    : QWidget(parent),
      _child(child),
      _alignment(alignment),
      _animation(new AnimationController(kDurationMs, this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_child);
    setGraphicsEffect(new ScaleFadeEffect(this, alignment));
    connect(_animation, &AnimationController::valueChanged, this, [this] {
        // The effect is gone once the entrance has completed, hence the check.
        if (graphicsEffect()) graphicsEffect()->update();
        update();
    });
    // At rest the child is drawn as it is: an effect of its own (a shadow) inside this one was
    // painted while scaling and left blank once the entrance ended. The exit puts it back.
    connect(_animation, &AnimationController::completed, this, [this](AnimationController::Direction d) {
        // setGraphicsEffect(nullptr) deletes the effect. During an exit it must stay, since the
        // exit is drawn through it.
        if (d == AnimationController::Direction::forward && !_exiting) setGraphicsEffect(nullptr);
    });
    setController(controller);
    _animation->forward(0);
}

PopupAnimator::~PopupAnimator() {
    if (_controller) _controller->unregisterAnimator(this);
    // Going away mid-exit counts as a stopped exit: the owner still gets its callback.
    if (_exitDone) std::exchange(_exitDone, {})();
}

void PopupAnimator::setController(PopupAnimationController* controller) {
    if (controller == _controller) return;
    // The old controller lets go first, so it no longer plays an exit on this animator.
    if (_controller) _controller->unregisterAnimator(this);
    _controller = controller;
    if (_controller) _controller->registerAnimator(this);
}

double PopupAnimator::currentScale() const {
    const double v = _animation->value();
    const double eased = _exiting ? KitCurves::easeInCubic().valueForProgress(v)
                                  : KitCurves::easeOutCubic().valueForProgress(v);
    // Maps eased progress from 0..1 onto 0.94..1: an eased value of 0.5 gives 0.97.
    return kStartScale + (1.0 - kStartScale) * eased;
}

double PopupAnimator::currentOpacity() const {
    const double v = _animation->value();
    return _exiting ? KitCurves::easeIn().valueForProgress(v) : KitCurves::easeOut().valueForProgress(v);
}

void PopupAnimator::playExit(std::function<void()> done) {
    // The `done` of a second call is dropped without being run.
    if (_exiting) return;
    _exiting = true;
    _exitDone = std::move(done);
    // A popup dismissed at rest has no effect and needs a new one; one dismissed during its
    // entrance still has its own.
    if (!graphicsEffect()) setGraphicsEffect(new ScaleFadeEffect(this, _alignment));
    // Connected before the animation reverses, so an end reported from within reverse() is not
    // missed.
    connect(_animation, &AnimationController::ended, this, [this] {
        // The callback is moved out into a temporary, so it stays valid while it runs even if it
        // destroys this animator.
        if (_exitDone) std::exchange(_exitDone, {})();
    });
    _animation->reverse();
}

}  // namespace tarvex

#include "moc_popup_animator.cpp"
