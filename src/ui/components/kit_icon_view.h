#pragma once
// One kit icon at a fixed size, transparent to the mouse; the content of icon controls. Its colour
// is a theme ink, worked out from the theme in force each time it paints, so a switch of theme
// repaints it in the new theme's colour.

#include <QPainter>
#include <QWidget>

#include "kit_icon.h"
#include "theme/kit_scale.h"
#include "theme/tarvex_theme.h"
#include "theme/theme_ink.h"

namespace tarvex {

class KitIconView : public QWidget {
  public:
    KitIconView(KitIcon icon, ThemeInk ink, double size, QWidget* parent = nullptr)
        : QWidget(parent), _icon(icon), _ink(std::move(ink)) {
        setFixedSize(size, size);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // A colour that is the same in every theme (white on a coloured button, a label's own colour).
    KitIconView(KitIcon icon, const QColor& color, double size, QWidget* parent = nullptr)
        : KitIconView(icon, ThemeInk::fixed(color), size, parent) {}
    KitIcon icon() const { return _icon; }
    // The colour it paints in now.
    QColor color() const { return _ink.resolve(TarvexTheme::of(this)); }
    void set(KitIcon icon, ThemeInk ink) {
        _icon = icon;
        _ink = std::move(ink);
        update();
    }
    void set(KitIcon icon, const QColor& color) { set(icon, ThemeInk::fixed(color)); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintKitIcon(p, _icon, QRectF(rect()), color());
    }

  private:
    KitIcon _icon;
    ThemeInk _ink;
};

}  // namespace tarvex
