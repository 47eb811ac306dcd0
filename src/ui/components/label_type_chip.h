#pragma once
// A chip for choosing the kind of a label ("Cosmetic", "Access"): an icon and a text, accent
// tinted while chosen.

#include <QWidget>
#include <functional>

#include "kit_icon.h"

namespace tarvex {

class TarvexFocusRing;

class LabelTypeChip : public QWidget {
    Q_OBJECT
  public:
    LabelTypeChip(KitIcon icon, const QString& text, bool selected, std::function<void()> onTap,
                  QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return _selected; }
    QColor fillColor() const;
    QColor borderColor() const;
    QColor iconColor() const;
    QColor textColor() const;
    TarvexFocusRing* focusRing() const { return _ring; }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    KitIcon _icon;
    QString _text;
    bool _selected;
    std::function<void()> _onTap;
    TarvexFocusRing* _ring;
};

}  // namespace tarvex
