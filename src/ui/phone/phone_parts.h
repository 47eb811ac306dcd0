#pragma once
// Small pieces the phone screens share: labels in a type style, the unread pill and a tappable
// row that also answers a long press (a held press or a secondary click).

#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <functional>
#include "theme/text_style.h"

namespace tarvex {

QLabel* phoneLabel(const QString& text, const TextStyle& style, const QColor& color, QWidget* parent);

// The unread count in a pill of the danger colour, "99+" from 100; hidden at 0.
class CountPill : public QLabel {
  public:
    explicit CountPill(int radius, QWidget* parent = nullptr);
    void setCount(int count);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    int _radius;
};

class PhoneRow : public QWidget {
  public:
    explicit PhoneRow(QWidget* parent = nullptr);
    std::function<void()> onTap;
    std::function<void()> onLongPress;

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent*) override;

  private:
    QTimer _hold;
    bool _pressed = false;
    bool _held = false;
};

}  // namespace tarvex
