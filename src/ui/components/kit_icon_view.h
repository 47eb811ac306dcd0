#pragma once
// One kit icon at a fixed size, transparent to the mouse; the content of icon controls.

#include <QPainter>
#include <QWidget>

#include "kit_icon.h"
#include "theme/kit_scale.h"

namespace tarvex {

class KitIconView : public QWidget {
  public:
    KitIconView(KitIcon icon, QColor color, double size, QWidget* parent = nullptr)
        : QWidget(parent), _icon(icon), _color(color) {
        setFixedSize(size, size);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    KitIcon icon() const { return _icon; }
    QColor color() const { return _color; }
    void set(KitIcon icon, QColor color) {
        _icon = icon;
        _color = color;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintKitIcon(p, _icon, QRectF(rect()), _color);
    }

  private:
    KitIcon _icon;
    QColor _color;
};

}  // namespace tarvex
