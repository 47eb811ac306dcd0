/*
 * Carries out the single dismissal of a popup. The flag is set first, then `dismissedChanged`
 * makes the wrapped entries ignore the mouse, and last the animator plays its exit and takes over
 * `finish`. Nothing here resets the flag, so a controller serves one closing.
 */
#include "popup_animation_controller.h"

#include <QChildEvent>
#include <QVBoxLayout>
#include <QWidget>

#include "popup_animator.h"

namespace tarvex {

namespace {

// Blocks pointer input for its whole subtree, including children added after dismissal.
class EntryWrapper : public QWidget {
  public:
    EntryWrapper(QWidget* child, PopupAnimationController* controller) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(child);
        connect(controller, &PopupAnimationController::dismissedChanged, this, [this](bool d) {
            _blocked = d;
            if (d) block(this);
        });
    }

  protected:
    void childEvent(QChildEvent* event) override {
        // Qt may send this while the child is still being constructed, so only its QWidget part is
        // touched.
        if (_blocked && event->added() && event->child()->isWidgetType())
            block(static_cast<QWidget*>(event->child()));
        QWidget::childEvent(event);
    }

  private:
    static void block(QWidget* w) {
        w->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        for (QWidget* c : w->findChildren<QWidget*>())
            c->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    }
    bool _blocked = false;
};

}  // namespace

PopupAnimationController::PopupAnimationController(QObject* parent) : QObject(parent) {}

QWidget* PopupAnimationController::wrapEntry(QWidget* child) {
    return new EntryWrapper(child, this);
}

void PopupAnimationController::registerAnimator(PopupAnimator* animator) {
    _animator = animator;
}

void PopupAnimationController::unregisterAnimator(PopupAnimator* animator) {
    // When one animator has replaced another, the old one may unregister late; the comparison
    // keeps it from clearing its successor.
    if (_animator == animator) _animator = nullptr;
}

void PopupAnimationController::dismiss(std::function<void()> finish) {
    if (_dismissed) return;
    // Set before the signal, so a slot that calls dismiss again returns at once.
    _dismissed = true;
    emit dismissedChanged(true);
    // The pointer is also null when the animator was destroyed; `finish` then runs right away, so
    // the entry is still removed.
    if (!_animator) {
        if (finish) finish();
        return;
    }
    _animator->playExit(std::move(finish));
}

}  // namespace tarvex

#include "moc_popup_animation_controller.cpp"
