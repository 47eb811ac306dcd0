#pragma once
// A tab chip of the pickers: an outlined caption, filled with the accent while it is the current
// tab. A press on a chip that is not current emits `tapped`; a secondary click (the menu of a
// chip) emits `secondaryClicked` when the button is let go over the chip.

#include <QAbstractButton>

namespace tarvex {

class PickerChip : public QAbstractButton {
    Q_OBJECT
  public:
    explicit PickerChip(const QString& text, QWidget* parent = nullptr);

    void setCurrent(bool current);
    bool isCurrent() const { return _current; }
    QSize sizeHint() const override;

  signals:
    void tapped();
    void secondaryClicked(QPoint globalPos);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    bool _current = false;
};

}  // namespace tarvex
