#pragma once
// A round colour swatch of a fixed palette: the colour filling a circle, a white ring while it is
// the chosen one; a click, Return or Space picks it.

#include <QColor>
#include <QWidget>
#include <functional>

namespace tarvex {

class PaletteSwatch : public QWidget {
  public:
    PaletteSwatch(const QColor& color, bool selected, std::function<void()> onTap, double diameter = 24,
                  QWidget* parent = nullptr);

    QColor color() const { return _color; }
    bool isSelected() const { return _selected; }
    void setSelected(bool selected);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    QColor _color;
    bool _selected;
    std::function<void()> _onTap;
};

}  // namespace tarvex
