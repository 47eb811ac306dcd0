#pragma once
// A presence or state dot: a disc, or a ring when not filled.

#include <QColor>
#include <QWidget>

namespace tarvex {

class StatusDot : public QWidget {
    Q_OBJECT
  public:
    StatusDot(const QColor& color, double diameter, bool filled = true, const QString& label = QString(),
              QWidget* parent = nullptr);

    void setColor(const QColor& color);
    // Rings are thicker on larger dots.
    static double ringWidth(double diameter) { return diameter > 8 ? 2.0 : 1.5; }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor _color;
    double _diameter;
    bool _filled;
};

}  // namespace tarvex
