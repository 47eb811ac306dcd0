#pragma once
// A presence or state dot: a disc, or a ring when not filled, in a theme ink worked out each time
// it paints.

#include <QColor>
#include <QWidget>

#include "theme/theme_ink.h"

namespace tarvex {

class StatusDot : public QWidget {
    Q_OBJECT
  public:
    StatusDot(ThemeInk ink, double diameter, bool filled = true, const QString& label = QString(),
              QWidget* parent = nullptr);
    // A colour that is the same in every theme (a status's own colour).
    StatusDot(const QColor& color, double diameter, bool filled = true, const QString& label = QString(),
              QWidget* parent = nullptr);

    void setColor(ThemeInk ink);
    void setColor(const QColor& color);
    // The colour it paints in now.
    QColor color() const;
    // Rings are thicker on larger dots.
    static double ringWidth(double diameter) { return diameter > 8 ? 2.0 : 1.5; }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    ThemeInk _ink;
    double _diameter;
    bool _filled;
};

}  // namespace tarvex
