#pragma once
// Closes a picker that lives in an overlay entry rather than a dialog route: input stops at once,
// the animator plays its exit, and the owner's `finish` removes the entry, all exactly once.

#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

namespace tarvex {

class PopupAnimator;

class PopupAnimationController : public QObject {
    Q_OBJECT
  public:
    explicit PopupAnimationController(QObject* parent = nullptr);

    bool isDismissed() const { return _dismissed; }
    PopupAnimator* animator() const { return _animator; }

    // A view showing `child` that ignores all pointer input once the controller is dismissed.
    QWidget* wrapEntry(QWidget* child);
    // Later calls do nothing: a popup closes once however often it is asked.
    void dismiss(std::function<void()> finish);

    // Called by the animator; unregistering only clears the animator that is still named.
    void registerAnimator(PopupAnimator* animator);
    void unregisterAnimator(PopupAnimator* animator);

  signals:
    void dismissedChanged(bool dismissed);

  private:
    QPointer<PopupAnimator> _animator;
    bool _dismissed = false;
};

}  // namespace tarvex
