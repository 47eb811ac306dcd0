#pragma once
// Lets views inside a pressable know whether the pointer is over it (avatars play their
// animation while the row they sit in is hovered).

#include <QObject>

class QWidget;

namespace tarvex {

class HoverScope : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    bool isHovered() const { return _hovered; }
    void setHovered(bool hovered);

    // The scope of the nearest enclosing pressable above `widget`, or none.
    static HoverScope* maybeOf(const QWidget* widget);

  signals:
    void changed(bool hovered);

  private:
    bool _hovered = false;
};

}  // namespace tarvex
