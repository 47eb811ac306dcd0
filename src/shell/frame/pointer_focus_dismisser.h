#pragma once
// A press of the pointer anywhere in the window takes the keyboard focus from the control that has
// it, without taking the press from the view beneath: a press on a text field first clears the old
// focus and the field then takes the focus itself, a press on empty space leaves no control focused.

#include <QObject>

class QWidget;

namespace tarvex {

class PointerFocusDismisser : public QObject {
  public:
    // Watches the presses inside `window`'s widget tree.
    explicit PointerFocusDismisser(QWidget* window);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* _window;
};

}  // namespace tarvex
