#pragma once
// The kit's on/off switch. It shows the value it is given and reports a tap as a request for
// the opposite; the owner stores the new value and sets it back.

#include <QWidget>
#include <functional>

namespace tarvex {

class AnimationController;
class TarvexFocusRing;

class TarvexToggle : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kSlideMs = 200;
    static constexpr double kDisabledOpacity = 0.4;

    explicit TarvexToggle(bool value, std::function<void(bool)> onChanged = {}, QWidget* parent = nullptr);

    bool value() const { return _value; }
    void setValue(bool value);
    void setOnChanged(std::function<void(bool)> onChanged);
    bool isInteractive() const { return static_cast<bool>(_onChanged); }
    // Thumb travel from 0 (off) to 1 (on); overshoots while it springs.
    double thumbPosition() const;
    QColor trackColor() const;
    TarvexFocusRing* focusRing() const { return _ring; }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    void requestToggle();

    bool _value;
    std::function<void(bool)> _onChanged;
    AnimationController* _controller;
    TarvexFocusRing* _ring;
};

}  // namespace tarvex
