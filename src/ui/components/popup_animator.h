#pragma once
// Scales and fades a picker's surface in from the corner nearest its opener, and out again when
// its controller is dismissed; between the two the surface is drawn without an effect.

#include <QPointer>
#include <QWidget>
#include <functional>

namespace tarvex {

class AnimationController;
class PopupAnimationController;

class PopupAnimator : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kDurationMs = 140;
    static constexpr double kStartScale = 0.94;

    // `alignment` is the origin of the scale. Plays the entrance at once.
    PopupAnimator(QWidget* child, Qt::Alignment alignment, PopupAnimationController* controller,
                  QWidget* parent = nullptr);
    ~PopupAnimator() override;

    void setController(PopupAnimationController* controller);
    PopupAnimationController* controller() const { return _controller; }
    // Plays the exit once; `done` runs when it ends, completed or stopped. Later calls do nothing.
    void playExit(std::function<void()> done);

    bool isExiting() const { return _exiting; }
    double currentScale() const;
    double currentOpacity() const;
    QWidget* child() const { return _child; }

  private:
    QWidget* _child;
    Qt::Alignment _alignment;
    QPointer<PopupAnimationController> _controller;
    AnimationController* _animation;
    bool _exiting = false;
    std::function<void()> _exitDone;
};

}  // namespace tarvex
