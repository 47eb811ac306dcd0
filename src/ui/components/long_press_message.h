#pragma once
// The long-press wrapper of a message row on the phone layout: the row tints while held and
// calls its owner once the press is recognised.

#include <QTimer>
#include <QWidget>
#include <functional>

namespace tarvex {

class ColorTransition;

class LongPressMessage : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kLongPressMs = 500;
    static constexpr int kTintMs = 150;

    LongPressMessage(QWidget* child, std::function<void()> onLongPress, QWidget* parent = nullptr);

    bool isPressed() const { return _pressed; }
    QColor currentFill() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void setPressed(bool pressed);

    std::function<void()> _onLongPress;
    QTimer _timer;
    QPoint _start;
    bool _pressed = false;
    ColorTransition* _fill;
};

}  // namespace tarvex
